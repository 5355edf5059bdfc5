#pragma once
// Reading the history files, which lie in the folder every user may write: a file beyond any
// size a real history reaches is treated as unreadable rather than read into memory.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history {

// An hour of either history stays far below this.
inline constexpr unsigned long long historyFileLimit = 32ull << 20;

// The file's content; nothing when it is missing, unreadable or too large.
std::optional<std::string> readHistoryFile(const std::string& path);
// The lines of a file's text (views into it), split at line feeds.
std::vector<std::string_view> fileLines(std::string_view text);
// The text before the first comma: a row's time or a sample's sequence, read before the rest
// of the row is, so a poll for the newest rows skips the others cheaply.
std::string_view firstField(std::string_view line);

}  // namespace history
