#pragma once
// "boards.json": the board model the user chose for each display (display id -> board id).
#include <map>
#include <string>

#include "util/result.h"

namespace display {

std::string boardsPath();
// The choices; a missing, unreadable or invalid file gives none.
std::map<std::string, std::string> loadBoardChoices();
// The choice for one display, or empty.
std::string chosenBoard(const std::string& displayId);
// Sets (or with an empty board, removes) the choice of one display and rewrites the file whole.
util::Status setBoardChoice(const std::string& displayId, const std::string& boardId);

}  // namespace display
