#include "display/choices.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "settings/paths.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/json_read.h"

namespace display {

std::string boardsPath() { return settings::settingsFile("boards.json"); }

std::map<std::string, std::string> loadBoardChoices() {
    std::map<std::string, std::string> out;
    if (!util::decodeJSONFile(boardsPath(), out, "board choices")) return {};
    return out;
}

namespace {

// Every display worker publishes its display's choice on every pass, and the file changes only
// when someone chooses: the choices as last read serve until then.
struct readChoices {
    std::string path;
    util::FileStamp stamp;
    std::map<std::string, std::string> choices;
};
std::mutex readMu;
std::optional<readChoices> lastRead;  // guarded by readMu

}  // namespace

std::string chosenBoard(const std::string& displayId) {
    std::string path = boardsPath();
    const auto stamp = util::fileStamp(path);
    std::lock_guard lock(readMu);
    if (!lastRead || lastRead->path != path || !util::unchanged(stamp, lastRead->stamp))
        lastRead = readChoices{std::move(path), stamp, loadBoardChoices()};
    auto it = lastRead->choices.find(displayId);
    return it == lastRead->choices.end() ? std::string() : it->second;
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
