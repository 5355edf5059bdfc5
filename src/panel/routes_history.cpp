#include "panel/routes_history.h"

#include "history/chart_watch.h"
#include "history/hist_file.h"
#include "history/pchist_file.h"

namespace panel {

// Any method; never fails: an unreadable file gives an empty history.
Reply handleHistory(const Request& req) {
    history::noteChartOpen(history::histPath(req.query("dev")));
    return writeJSON(history::historyReplyFor(req.query("dev"), req.query("since"), req.query("session")));
}

Reply handlePCHistory(const Request& req) {
    history::noteChartOpen(history::pcHistPath(history::pcHistName));
    return writeJSON(history::pcHistoryReplyFor(req.query("since"), req.query("rev")));
}

}  // namespace panel
