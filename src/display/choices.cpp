#include "display/choices.h"

#include <filesystem>
#include <mutex>

#include "settings/paths.h"
#include "util/fs.h"
#include "util/json.h"

namespace display {

std::string boardsPath() { return settings::settingsFile("boards.json"); }

std::map<std::string, std::string> loadBoardChoices() {
    auto text = util::readFile(boardsPath());
    if (!text) return {};
    auto j = util::parseJSON(*text);
    if (!j || !j->is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [id, board] : j->items()) {
        // One value of the wrong kind makes the whole file invalid.
        if (!board.is_string()) return {};
        out[id] = board.get<std::string>();
    }
    return out;
}

std::string chosenBoard(const std::string& displayId) {
    auto choices = loadBoardChoices();
    auto it = choices.find(displayId);
    return it == choices.end() ? std::string() : it->second;
}

util::Status setBoardChoice(const std::string& displayId, const std::string& boardId) {
    // Two requests of the control panel changing choices at once must not lose one of them.
    static std::mutex mu;
    std::lock_guard lock(mu);
    auto choices = loadBoardChoices();
    if (boardId.empty())
        choices.erase(displayId);
    else
        choices[displayId] = boardId;
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, board] : choices) j[id] = board;
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(settings::configDir()), ec);
    return util::writeFileAtomic(boardsPath(), util::toJSON(j), util::FileAccess::allUsers);
}

}  // namespace display
