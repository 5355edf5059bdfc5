// The rule for programs started with rights others lack, the same on every system: each folder
// on the way down to the file is checked, since whoever can change a folder can swap the file.
#include <filesystem>

#include "platform/folder_rights.h"
#include "util/fs.h"

namespace platform {

bool safeToStart(const std::string& program, const std::string& top) {
    namespace fs = std::filesystem;
    fs::path p = util::u8path(program).lexically_normal();
    fs::path stop = util::u8path(top).lexically_normal();
    if (!stop.has_filename()) stop = stop.parent_path();
    for (int depth = 0; depth < 64; ++depth) {
        if (writableByOthers(util::pathString(p))) return false;
        if (p == stop || !p.has_parent_path() || p.parent_path() == p) return p == stop;
        p = p.parent_path();
    }
    return false;
}

}  // namespace platform
