#pragma once
// File access with UTF-8 paths on every target. Domain code keeps paths as UTF-8 text and
// turns them into filesystem paths only through `u8path`, so names with accents survive on
// Windows as well.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

std::filesystem::path u8path(std::string_view utf8);
std::string pathString(const std::filesystem::path& p);
// Joins two path texts with the platform's separator.
std::string joinPath(std::string_view dir, std::string_view name);

// Every file the programs read is far smaller than this; one planted in the shared folder, or
// named on the command line, must not take all memory.
inline constexpr size_t defaultReadLimit = size_t(64) << 20;

// Reads a whole file of at most `limit` bytes. The error reads "open <path>: <reason>", or
// "read <path>: larger than 64 MiB" for a longer file.
Result<std::string> readFile(const std::string& path, size_t limit = defaultReadLimit);
// The same into `into`, whose storage is reused when it is large enough.
Status readFile(const std::string& path, std::string& into, size_t limit = defaultReadLimit);
// Who may change a written file besides the account that wrote it and administrators.
enum class FileAccess {
    owner,     // files only their writer changes: the service's status and heartbeat
    allUsers,  // settings both the service and any user's control panel write
};

// Whether a written file is flushed to the disk before it takes the old one's place.
enum class Durability {
    // What a user made or chose (settings, layouts, anything that is not made again at once): a
    // power cut right after the write leaves the new content or the old one.
    durable,
    // State rewritten every few seconds and made again as soon as the writer runs (status,
    // heartbeat, fan status): renamed into place at once, written to the disk when the system
    // gets to it. Readers still see the old content or the new one whole; only a power cut
    // shortly after a write can leave the file empty, and its writer replaces it on its next
    // turn. Saves the flush, the dearest part of a write.
    replaceOnly,
};

// The one way files are written. The data goes to a temporary file with a name of its own
// next to `path`, created exclusively, flushed to the disk when `durability` asks for it, and
// then renamed over `path`: readers in other processes see the old or the new content whole, a
// kill at any moment leaves the old file, and parallel writers never share a temporary.
// Nothing is written through a link: a `path` that is a symbolic link or junction is refused,
// and the temporary is never a link. On an error the previous file stays untouched.
Status writeFileAtomic(const std::string& path, std::string_view data,
                       FileAccess access = FileAccess::owner, Durability durability = Durability::durable);
// For a file rewritten every few seconds whose size rarely changes (the service's heartbeat):
// content of the file's own size goes over the old in place when the file is the writer's own
// regular file with one name; anything else is replaced as writeFileAtomic does, `replaceOnly`.
// In place, a reader may see old and new bytes mixed for a moment.
Status overwriteFile(const std::string& path, std::string_view data, FileAccess access = FileAccess::owner);
// Flushes to the disk a file that was written `replaceOnly`, when what stands at `path` is a
// regular file (a link is never followed, nothing is written).
Status flushFile(const std::string& path);
// Whether a file name is one of the temporaries writeFileAtomic makes ("<name>.<16 hex
// digits>.tmp"): what a writer killed between writing and renaming leaves behind.
bool isWriteTemporary(std::string_view fileName);
// Removes such temporaries from `dir` itself (not its subfolders) when they were last changed
// before `changedBefore` and belong to this process's account; anything else that merely looks
// like one (another account's file, a link, a folder) stays. Returns how many were removed.
size_t removeWriteTemporaries(const std::string& dir, std::chrono::system_clock::time_point changedBefore);
// Writes a whole file in place. Only for files outside the shared settings folder that no
// other process reads while they are written: a fan header's duty in the kernel's sensor
// files, files unpacked or downloaded into a folder of their own, test fixtures.
Status writeFile(const std::string& path, std::string_view data);
// The first regular file named `name` (letter case ignored) in the folder's whole tree, each
// folder read in lexical order; empty when there is none or the folder cannot be read.
std::string findFileUnder(const std::string& dir, const std::string& name);
// As findFileUnder, the last such file of the same walk.
std::string findLastFileUnder(const std::string& dir, const std::string& name);

bool fileExists(const std::string& path);
// What `modTime` gives for a missing file: earlier than any file's time.
inline constexpr std::filesystem::file_time_type noModTime = std::filesystem::file_time_type::min();
// Modification time, or `noModTime` when the file is missing.
std::filesystem::file_time_type modTime(const std::string& path);
std::chrono::system_clock::time_point modTimeSys(const std::string& path);
// A file's time, for telling whether it changed since it was last read without reading it.
// File times step coarsely, so two saves within one step keep one time: a file younger than a
// couple of seconds is not `settled` and counts as changed.
struct FileStamp {
    std::filesystem::file_time_type at = noModTime;  // `noModTime`: missing
    bool settled = true;
};
FileStamp fileStamp(const std::string& path);
// True when a file stamped `now` holds what it held when stamped `then`.
inline bool unchanged(const FileStamp& now, const FileStamp& then) { return now.settled && now.at == then.at; }

}  // namespace util
