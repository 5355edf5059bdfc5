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

}  // namespace history
