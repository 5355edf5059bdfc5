#pragma once
// A chart open in the control panel, as the service sees it: the time of "charts.request".
#include <chrono>
#include <filesystem>
#include <fstream>

#include "history/chart_watch.h"
#include "util/fs.h"

namespace zhtest {

inline void openChartAt(util::SysTime t) {
    const std::filesystem::path p = util::u8path(history::chartsRequestPath());
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "charts";
    std::filesystem::last_write_time(p, std::chrono::file_clock::from_sys(t));
}

}  // namespace zhtest
