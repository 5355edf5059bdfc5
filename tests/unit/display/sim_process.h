#pragma once
// The display simulator (tests/tools/display_sim.py) as a separate process on a
// pseudo-terminal, reached through a link at a known path. Tests send it run-time commands and
// read the lines it received from its record file. Needs a POSIX pseudo-terminal; tests skip
// where there is none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../settings/settings_env.h"
#include "platform/process.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace zhtest {

inline bool ptysAvailable() { return std::filesystem::exists("/dev/ptmx"); }

class SimProcess {
public:
    // Starts the simulator with extra options (e.g. "--board", "ws7b"); check ok() after.
    explicit SimProcess(std::vector<std::string> options = {}) {
        dir_ = freshTempDir();
        link_ = dir_ / "ttyVX";
        std::vector<std::string> args = {std::string(ZH_SOURCE_DIR) + "/tests/tools/display_sim.py",
                                         "--link", link_.string(),
                                         "--control", (dir_ / "control").string(),
                                         "--record", (dir_ / "record.jsonl").string(),
                                         "--exit-after", "120"};
        args.insert(args.end(), options.begin(), options.end());
        std::ofstream(dir_ / "control").close();
        auto pid = platform::startDetached("python3", args, {}, [exited = exited_](int) { *exited = true; });
        if (!pid) {
            error_ = pid.error();
            return;
        }
        if (!eventually([&] { return std::filesystem::exists(link_) || *exited_; }) || *exited_)
            error_ = "the simulator did not start";
    }
    ~SimProcess() {
        command("quit");
        eventually([&] { return exited_->load(); });
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string path() const { return link_.string(); }

    void command(const std::string& text) {
        std::ofstream f(dir_ / "control", std::ios::app);
        f << text << "\n";
    }

    // Every line the simulator has received so far, exactly as it arrived (without the line
    // feed).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        auto text = util::readFile((dir_ / "record.jsonl").string());
        if (!text) return out;
        for (const auto& l : util::split(*text, '\n')) {
            if (l.empty()) continue;
            auto j = util::parseJSON(l);
            if (j && j->contains("line")) out.push_back((*j)["line"].get<std::string>());
        }
        return out;
    }

    // Waits (briefly, in real time) until at least `n` lines have arrived.
    std::vector<std::string> waitLines(size_t n) const {
        eventually([&] { return lines().size() >= n; });
        return lines();
    }

private:
    std::filesystem::path dir_, link_;
    std::string error_;
    std::shared_ptr<std::atomic<bool>> exited_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zhtest
