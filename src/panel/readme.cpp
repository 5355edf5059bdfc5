#include "panel/readme.h"

#include "monitor/tools.h"
#include "panel/embedded.h"
#include "panel/window.h"
#include "platform/env.h"
#include "util/fs.h"

namespace panel {

void openReadme() {
    std::string path = util::joinPath(monitor::installDir(), "README.html");
    if (!util::fileExists(path)) {
        path = util::joinPath(platform::tempDir(), "Zentrova Helmsdeck README.html");
        // The temporary folder is shared with other accounts: never written through a link.
        if (!util::writeFileAtomic(path, embeddedOrEmpty("readme.html"))) return;
    }
    openInBrowser(path);
}

}  // namespace panel
