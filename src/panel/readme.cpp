#include "panel/readme.h"

#include "platform/console.h"

namespace panel {

void openReadme() { platform::writeStderr("read-me: not available in this build yet\n"); }

}  // namespace panel
