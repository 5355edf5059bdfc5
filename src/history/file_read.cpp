/*
 * Loads a history file whole after checking its size, and cuts text into lines and first fields as
 * views, so the loaded string must outlive them.
 */
#include "history/file_read.h"

#include <filesystem>
#include <system_error>

#include "util/fs.h"

namespace history {

std::optional<std::string> readHistoryFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(util::u8path(path), ec);
    if (ec || size > historyFileLimit) return std::nullopt;
    auto text = util::readFile(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Text ending in a line feed gives an empty last line, and empty text gives one empty line.
std::vector<std::string_view> fileLines(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t pos = 0;;) {
        const size_t end = text.find('\n', pos);
        out.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) return out;
        pos = end + 1;
    }
}

std::string_view firstField(std::string_view line) { return line.substr(0, line.find(',')); }

}  // namespace history
