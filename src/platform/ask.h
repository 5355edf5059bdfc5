#pragma once
// A question with Yes and No buttons, for the moments a program has no window of its own.
#include <string>

namespace platform {

// Shows a standard Yes/No box with the question-mark icon, on top of other windows and
// without an owner, and waits for the answer; true only for Yes. Where no box can be shown,
// the answer is the one ZH_YES_NO_ANSWER gives ("yes"), else No.
bool askYesNo(const std::string& caption, const std::string& text);

}  // namespace platform
