// No desktop box is shown here: the answer a session (or a test) set in advance holds, and
// without one the question counts as answered No.
#include "platform/ask.h"

#include "platform/env.h"
#include "util/text.h"

namespace platform {

bool askYesNo(const std::string&, const std::string&) {
    return util::equalFold(util::trim(getEnv("ZH_YES_NO_ANSWER")), "yes");
}

}  // namespace platform
