/*
 * Runs short shell commands through runHidden, which waits for the program under a time limit, and
 * startDetached, which returns at once and reports the exit code through a callback. shell() picks
 * the commands for the platform, so most tests share one body.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/env.h"

using namespace std::chrono_literals;

namespace {

// These run real programs: sh on Linux, cmd under Wine.
struct Shell {
    std::string program;
    std::vector<std::string> echoBoth, sleepLong, exit3;
};

// WINDIR being set selects cmd.
Shell shell() {
    if (!platform::getEnv("WINDIR").empty())
        return {"cmd", {"/c", "echo out& echo err 1>&2"}, {"/c", "ping -n 30 127.0.0.1 >nul"}, {"/c", "exit 3"}};
    return {"sh", {"-c", "echo out; echo err >&2"}, {"-c", "sleep 30"}, {"-c", "exit 3"}};
}

TEST(RunHidden, CollectsOutputAndErrorsTogether) {
    auto sh = shell();
    auto r = platform::runHidden(sh.program, sh.echoBoth, 20s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exitCode, 0);
    EXPECT_FALSE(r->timedOut);
    // Searched for rather than compared whole, since line endings and spacing differ between the
    // two shells.
    EXPECT_NE(r->output.find("out"), std::string::npos);
    EXPECT_NE(r->output.find("err"), std::string::npos);
}

TEST(RunHidden, EndsAProgramThatOutlivesItsLimit) {
    auto sh = shell();
    auto start = std::chrono::steady_clock::now();
    auto r = platform::runHidden(sh.program, sh.sleepLong, 500ms);
    ASSERT_TRUE(r) << r.error();
    // Running out of time is still a successful result, marked by timedOut. The 15s bound lies
    // between the 500ms limit and the roughly 30s the program would take by itself.
    EXPECT_TRUE(r->timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(RunHidden, TheLimitHoldsAfterTheProgramClosesItsOutput) {
    if (!platform::getEnv("WINDIR").empty()) GTEST_SKIP() << "uses a POSIX shell";
    auto start = std::chrono::steady_clock::now();
    // Both output streams are closed to the reader at once while the sleep goes on, so the end of
    // output must not be taken for the end of the program.
    auto r = platform::runHidden("sh", {"-c", "exec >/dev/null 2>&1; sleep 30"}, 500ms);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(RunHidden, ReportsExitCodesAndMissingPrograms) {
    auto sh = shell();
    auto r = platform::runHidden(sh.program, sh.exit3, 20s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exitCode, 3);
    // A program that cannot be started gives an error, not an exit code.
    EXPECT_FALSE(platform::runHidden("no-such-program-zh", {}, 5s));
}

TEST(StartDetached, CallsBackWithTheExitCode) {
    auto sh = shell();
    // -100 marks that no callback has come yet; the loop waits up to 200 × 50ms = 10s for it.
    std::atomic<int> code{-100};
    auto pid = platform::startDetached(sh.program, sh.exit3, {}, [&](int c) { code = c; });
    ASSERT_TRUE(pid) << pid.error();
    for (int i = 0; i < 200 && code == -100; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(code, 3);
}

}  // namespace
