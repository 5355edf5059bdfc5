#pragma once
// The controller simulator (tests/tools/ctrl_sim.py) as a separate process on pseudo-terminals,
// and a program clock that runs twenty times faster than real time, so that the update's waits
// (seconds long) pass quickly while the simulator and bossac work in real time. Needs POSIX
// pseudo-terminals, Python and bossac; tests skip where one is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../settings/settings_env.h"
#include "firmware/ctrl_ports.h"
#include "platform/process.h"
#include "util/clock.h"
#include "util/fs.h"
#include "util/json.h"

namespace zhtest {

class FastClock {
public:
    static constexpr int kSpeed = 20;
    FastClock() {
        const auto realStart = std::chrono::steady_clock::now();
        const auto sysStart = std::chrono::system_clock::now();
        util::clock() = util::Clock{
            [=] {
                auto real = std::chrono::steady_clock::now() - realStart;
                return sysStart + std::chrono::duration_cast<util::SysTime::duration>(real * kSpeed);
            },
            [](util::Millis d) { std::this_thread::sleep_for(d / kSpeed); }};
    }
    ~FastClock() { util::useRealClock(); }
};

class CtrlSimProcess {
public:
    explicit CtrlSimProcess(std::vector<std::string> options = {}) {
        dir_ = freshTempDir();
        if (!std::filesystem::exists("/dev/ptmx") || platform::findProgram("bossac").empty()) {
            error_ = "needs pseudo-terminals and bossac";
            return;
        }
        std::vector<std::string> args = {std::string(ZH_SOURCE_DIR) + "/tests/tools/ctrl_sim.py", "--dir",
                                         util::pathString(dir_), "--exit-after", "120"};
        args.insert(args.end(), options.begin(), options.end());
        auto pid = platform::startDetached("python3", args, {}, [exited = exited_](int) { *exited = true; });
        if (!pid) {
            error_ = pid.error();
            return;
        }
        pid_ = *pid;
        for (int i = 0; i < 1000 && !*exited_ && state().is_null(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (state().is_null()) error_ = "the simulator did not start";
    }
    ~CtrlSimProcess() {
        if (pid_ > 0) (void)platform::runHidden("kill", {std::to_string(pid_)}, std::chrono::seconds(5));
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    util::ojson state() const {
        auto text = util::readFile(util::pathString(dir_ / "state.json"));
        auto j = text ? util::parseJSON(*text) : util::Result<util::ojson>(util::fail(""));
        return j ? *j : util::ojson();
    }
    std::string flash() const { return readText(dir_ / "flash.bin"); }
    std::string link(const char* name) const { return util::pathString(dir_ / name); }

    // The controller as the port list shows it: its one port in its current mode, or none.
    firmware::ControllerLister lister() const {
        return [this]() -> util::Result<std::vector<firmware::ctrlPort>> {
            util::ojson s = state();
            if (s.is_null() || s["mode"] == "none") return std::vector<firmware::ctrlPort>{};
            return std::vector<firmware::ctrlPort>{{s["port"].get<std::string>(), s["mode"] == "boot", "A1B2"}};
        };
    }

private:
    std::filesystem::path dir_;
    std::string error_;
    long pid_ = 0;
    std::shared_ptr<std::atomic<bool>> exited_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zhtest
