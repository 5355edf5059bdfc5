#include "history/chart_watch.h"

#include <map>
#include <mutex>

#include "settings/paths.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/fs.h"

namespace history {

namespace {

using namespace std::chrono_literals;

constexpr util::Millis touchEvery{5'000};
constexpr util::Millis lookEvery{1'000};
constexpr util::Millis waitAtMost{1'500};
constexpr util::Millis waitStep{50};
// Charts a panel remembers having served; a page names its display, so this is bounded.
constexpr size_t chartsRemembered = 64;

bool within(util::SysTime a, util::SysTime b, util::Millis d) { return a - b < d && b - a < d; }

struct PanelSide {
    std::mutex mu;
    std::string touchedPath;
    util::SysTime touched{};
    std::map<std::string, util::SysTime> asked;  // by history file: when a chart last asked
};

struct ServiceSide {
    std::mutex mu;
    std::string path;  // the request looked at
    util::SysTime lookedAt{};
    util::SysTime requested{};  // its time then
};

PanelSide& panelSide() {
    static PanelSide p;
    return p;
}

ServiceSide& serviceSide() {
    static ServiceSide s;
    return s;
}

// Notes that the chart of `file` asks now; true when it had not asked lately.
bool noteAsked(const std::string& file, util::SysTime now) {
    PanelSide& p = panelSide();
    std::lock_guard lock(p.mu);
    std::string request = chartsRequestPath();
    if (request != p.touchedPath || !within(now, p.touched, touchEvery)) {
        settings::ensureSharedDir();
        (void)util::writeFileAtomic(request, settings::rfc3339NanoLocal(now), util::FileAccess::allUsers,
                                    util::Durability::replaceOnly);
        p.touched = now;
        p.touchedPath = std::move(request);
    }
    if (p.asked.size() >= chartsRemembered && !p.asked.contains(file)) p.asked.clear();
    util::SysTime& last = p.asked[file];
    const bool fresh = !within(now, last, chartsOpenFor);
    last = now;
    return fresh;
}

}  // namespace

std::string chartsRequestPath() { return settings::settingsFile("charts.request"); }

void noteChartOpen(const std::string& historyFile) {
    const util::SysTime now = util::now();
    if (!noteAsked(historyFile, now)) return;
    const util::SysTime saved = util::modTimeSys(historyFile);
    // No file yet (nothing recorded), or one saved at the rhythm of an open chart.
    if (saved == util::SysTime{} || within(now, saved, saveWhileWatched + 500ms)) return;
    for (util::Millis waited{0}; waited < waitAtMost; waited += waitStep) {
        util::sleepFor(waitStep);
        if (util::modTimeSys(historyFile) != saved) return;
    }
}

util::Millis historySaveEvery(util::SysTime now) {
    ServiceSide& s = serviceSide();
    std::lock_guard lock(s.mu);
    std::string path = chartsRequestPath();
    if (path != s.path || !within(now, s.lookedAt, lookEvery)) {
        s.lookedAt = now;
        s.requested = util::modTimeSys(path);
        s.path = std::move(path);
    }
    const bool open = s.requested != util::SysTime{} && within(now, s.requested, chartsOpenFor);
    return open ? saveWhileWatched : saveUnwatched;
}

}  // namespace history
