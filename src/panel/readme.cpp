#include "panel/readme.h"

#include <filesystem>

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
        if (!util::writeFile(path, embeddedOrEmpty("readme.html"))) return;
        std::error_code ec;
        namespace fs = std::filesystem;
        fs::permissions(util::u8path(path),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
    }
    openInBrowser(path);
}

}  // namespace panel
