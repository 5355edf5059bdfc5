#pragma once
// Opening the read-me in the user's default browser.

namespace panel {

// Opens the read-me in the default browser; failures are silent.
void openReadme();

}  // namespace panel
