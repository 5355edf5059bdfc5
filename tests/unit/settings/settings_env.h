#pragma once
// Test helpers for code that works in the settings folder: a fresh folder named by
// THERMAVIX_CONFIG_DIR, environment variables restored afterwards, and a clock the test drives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/env.h"
#include "util/clock.h"
#include "util/fs.h"

namespace zhtest {

// Sets environment variables for one test and puts the old values back at the end.
class EnvGuard {
public:
    void set(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) saved_[name] = platform::getEnv(name);
        platform::setEnv(name, value);
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) platform::setEnv(name, value);
    }

private:
    std::map<std::string, std::string> saved_;
};

inline std::filesystem::path freshTempDir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("zh-unit-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string readText(const std::filesystem::path& p) {
    auto r = util::readFile(util::pathString(p));
    return r ? *r : std::string("<missing>");
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(util::writeFileAtomic(util::pathString(p), text));
}

// Sets a file's modification time as the program's clock would read it.
inline void setModTime(const std::filesystem::path& p, util::SysTime t) {
    std::filesystem::last_write_time(
        p, std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
               std::chrono::file_clock::from_sys(t)));
}

// A clock that starts at the real time (so file times compare sensibly) and moves only when
// the code under test sleeps. Each sleep also yields for a moment so other threads run.
class FakeClock {
public:
    // Each sleep also passes `realPause` of real time: enough for threads to take turns, or
    // longer where a real program must get to run between the sleeps.
    explicit FakeClock(std::chrono::microseconds realPause = std::chrono::microseconds(200))
        : ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count()) {
        util::clock() = util::Clock{
            [this] {
                return util::SysTime(std::chrono::duration_cast<util::SysTime::duration>(
                    std::chrono::nanoseconds(ns_.load())));
            },
            [this, realPause](util::Millis d) {
                ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
                ++sleeps_;
                std::this_thread::sleep_for(realPause);
            }};
    }
    ~FakeClock() { util::useRealClock(); }
    util::SysTime now() const { return util::now(); }
    int sleeps() const { return sleeps_; }

private:
    std::atomic<long long> ns_;
    std::atomic<int> sleeps_{0};
};

// A fresh settings folder in THERMAVIX_CONFIG_DIR for each test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = freshTempDir();
        dir = root / "settings";
        env.set("THERMAVIX_CONFIG_DIR", util::pathString(dir));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

    EnvGuard env;
    std::filesystem::path root, dir;
};

// Waits (in real time, briefly) until `cond` holds; false after 5,000 tries (about five seconds
// when `cond` is quick), or after a minute when each try runs a program (a Windows tool under
// Wine takes a good part of a second), so a wait that never ends fails instead of hanging.
template <class F>
bool eventually(F cond) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; i < 5000 && std::chrono::steady_clock::now() < giveUp; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

}  // namespace zhtest
