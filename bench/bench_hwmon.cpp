// The cost of one reading of the kernel's sensors: listing and reading the hardware monitor
// files of a whole desktop and building the sensor document, then flattening it, as every
// reader tick and every state request of the control panel does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sensors/hwmon.h"
#include "sensors/tree.h"

namespace {

namespace fs = std::filesystem;

std::string unescape(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 't')) {
            out += s[++i] == 'n' ? '\n' : '\t';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Writes a fixture's tree.txt ("path = content", "path -> target") under a fresh folder.
fs::path buildTree(const std::string& machine) {
    fs::path root = fs::temp_directory_path() / ("zh-bench-hwmon-" + machine);
    fs::remove_all(root);
    std::ifstream in(std::string(ZH_FIXTURES_DIR) + "/hwmon/" + machine + "/tree.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (size_t at = line.find(" -> "); at != std::string::npos) {
            fs::path p = root / line.substr(0, at);
            fs::create_directories(p.parent_path());
            fs::create_symlink(line.substr(at + 4), p);
        } else if (size_t eq = line.find(" = "); eq != std::string::npos) {
            fs::path p = root / line.substr(0, eq);
            fs::create_directories(p.parent_path());
            std::string content = unescape(line.substr(eq + 3));
            if (content.empty() || content.back() != '\n') content += '\n';
            std::ofstream(p) << content;
        }
    }
    return root;
}

void BM_HwmonReading(benchmark::State& state) {
    const fs::path root = buildTree("ryzen5800x-rx6800xt-b550-nct6798-nvme");
    size_t readings = 0;
    for (auto _ : state) {
        auto doc = sensors::hwmonDocument(root.string());
        auto list = sensors::readTree(*doc);
        readings = list->size();
        benchmark::DoNotOptimize(readings);
    }
    state.counters["readings"] = double(readings);
    fs::remove_all(root);
}
BENCHMARK(BM_HwmonReading)->Unit(benchmark::kMicrosecond);

}  // namespace
