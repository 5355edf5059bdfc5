// Fuzz target for the history files, which lie in the folder every user may write: the chart
// routes' replies and the reader's start from the PC history file must take any content.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "history/hist_file.h"
#include "history/pchist_file.h"
#include "platform/env.h"
#include "util/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)history::historyReply(text, "3", "s");
    (void)history::pcHistoryReply(text, "3", "1");

    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() / "zh-fuzz-history";
        std::filesystem::create_directories(d);
        platform::setEnv("THERMAVIX_CONFIG_DIR", util::pathString(d));
        return util::pathString(d);
    }();
    (void)util::writeFile(history::pcHistPath("pc"), text);
    const auto h = history::loadPCHist("pc", util::SysTime(std::chrono::hours(500000)));
    for (const auto& row : h.rows)
        if (row.V.size() != h.Series.size()) std::abort();
    return 0;
}
