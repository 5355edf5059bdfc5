#pragma once
// Reading the history files, which lie in the folder every user may write: a file beyond any
// size a real history reaches is treated as unreadable rather than read into memory.
#include <optional>
#include <string>

namespace history {

// An hour of either history stays far below this.
inline constexpr unsigned long long historyFileLimit = 32ull << 20;

// The file's content; nothing when it is missing, unreadable or too large.
std::optional<std::string> readHistoryFile(const std::string& path);

}  // namespace history
