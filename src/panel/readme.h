#pragma once
// Opening the read-me in the user's default browser.

namespace panel {

// Opens "README.html" from the program folder, or, when it is missing, the read-me carried
// inside the program written to the temporary folder. Failures are silent.
void openReadme();

}  // namespace panel
