#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}
}  // namespace

// Unbuffered, so lines reach a pipe at once and output from several threads stays whole.
void writeStdout(std::string_view text) { writeAll(1, text); }
void writeStderr(std::string_view text) { writeAll(2, text); }
void initConsole() {}

}  // namespace platform
