/*
 * Tests the agent record's JSON and the supervisor's life from gate to stop, with real files and a
 * fake clock. A test lays down startup.json or a request file, calls supervisorBegin and judges
 * the outcome from agent.json. That call blocks while the gate is shut, so tests with a shut gate
 * run it on a second thread and let fake time pass. Supervisor threads share the clock and the
 * global monitor hooks with the test, so supervisorStop has to come before either is put back.
 */
#include "service/supervisor.h"

#include "settings/agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "../monitor/port_lock.h"
#include "../settings/settings_env.h"
#include "monitor/hwrepair.h"
#include "monitor/tools.h"
#include "platform/env.h"

namespace {

using namespace std::chrono_literals;
using zhtest::eventually;
using zhtest::readText;
using zhtest::writeText;

// Time, active and user are written even when active is false; the error, install and activeAt
// keys appear only once set.
TEST(AgentRecord, WritesKeysInOrderAndLeavesOutEmptyOnes) {
    settings::agentInfo a;
    a.Time = 1700000000;
    a.User = "SYSTEM";
    EXPECT_EQ(util::toJSON(settings::agentJSON(a)),
              R"({"time":1700000000,"active":false,"user":"SYSTEM"})");
    a.Active = true;
    a.LHMErr = "a<b";
    a.ORGBErr = "o";
    a.PawnErr = "p";
    a.ActiveAt = 1699999990;
    a.LHMInst = "working";
    a.LHMInstMsg = "Starting...";
    EXPECT_EQ(util::toJSON(settings::agentJSON(a)),
              R"({"time":1700000000,"active":true,"user":"SYSTEM","lhmErr":"a\u003cb",)"
              R"("orgbErr":"o","pawnErr":"p","activeAt":1699999990,"lhmInst":"working",)"
              R"("lhmInstMsg":"Starting..."})");
    // Comparing the two JSON texts checks all the written fields at once, without needing an
    // equality operator on agentInfo.
    auto back = settings::parseAgent(util::toJSON(settings::agentJSON(a)));
    ASSERT_TRUE(back);
    EXPECT_EQ(util::toJSON(settings::agentJSON(*back)), util::toJSON(settings::agentJSON(a)));
}

// One field of the wrong type rejects the whole record, and a fraction is no valid time. Missing
// fields and unknown keys such as "extra" are accepted.
TEST(AgentRecord, RejectsWrongTypes) {
    EXPECT_FALSE(settings::parseAgent("not json"));
    EXPECT_FALSE(settings::parseAgent("[1]"));
    EXPECT_FALSE(settings::parseAgent(R"({"time":"soon"})"));
    EXPECT_FALSE(settings::parseAgent(R"({"time":1.5})"));
    EXPECT_FALSE(settings::parseAgent(R"({"active":1})"));
    EXPECT_TRUE(settings::parseAgent(R"({"time":5,"extra":[1]})"));
}

class Agent : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        env.set("USERNAME", "tester");
        clock.emplace();
    }
    void TearDown() override {
        // The order matters: stopping releases a begin still held at the gate, waiting lets its
        // thread finish, and only then may the clock go. Tests that call supervisorBegin directly
        // leave begun invalid, and waiting on an invalid future is undefined.
        service::supervisorStop();
        if (begun.valid()) begun.wait();
        clock.reset();
        SettingsTest::TearDown();
    }

    // "agent.json" is rewritten in place, so a read may catch it half written: read again.
    std::optional<settings::agentInfo> onDisk() {
        std::optional<settings::agentInfo> a;
        // The lambda keeps its latest parse in a, so the result is empty if no complete record
        // turned up in time. Callers therefore assert on it before use.
        eventually([&] { return (a = settings::parseAgent(readText(file("agent.json")))).has_value(); });
        return a;
    }
    bool freshOnDisk() {
        return eventually([] { return settings::loadAgent().fresh; });
    }
    void beginInBackground(bool startPrograms) {
        // The async policy forces a real thread; a deferred task would not start until waited for,
        // and returned() would never see it ready. The flag is captured by value because the task
        // outlives this call.
        begun = std::async(std::launch::async, [startPrograms] { service::supervisorBegin(startPrograms); });
    }
    // A zero wait only asks for the state. Call beginInBackground first, since the future has to
    // be valid.
    bool returned() { return begun.wait_for(0s) == std::future_status::ready; }
    // Lets the gate poll a number of times (each poll sleeps on the fake clock).
    void letTimePass(int sleeps) {
        // The target is relative to the sleeps already counted. A failed assertion below leaves
        // only this helper, so the calling test carries on, marked as failed.
        const int until = clock->sleeps() + sleeps;
        ASSERT_TRUE(eventually([&] { return clock->sleeps() >= until; }));
    }

    std::optional<zhtest::FakeClock> clock;
    std::future<void> begun;
    // The sensors come from a file: the programs are not started.
    static constexpr bool fileOpts = false;
};

TEST_F(Agent, UpdateStampsTimeAndUserAndRewritesTheFile) {
    writeText(file("x"), "");
    // The second update must keep what the first one stored, so both errors end up in the file, in
    // the record's key order rather than the order of the updates.
    settings::agentUpdate([](settings::agentInfo& a) { a.PawnErr = "no driver"; });
    settings::agentUpdate([](settings::agentInfo& a) { a.LHMErr = "no monitor"; });
    EXPECT_EQ(readText(file("agent.json")),
              R"({"time":)" + std::to_string(util::unixSeconds(clock->now())) +
                  R"(,"active":false,"user":"tester","lhmErr":"no monitor","pawnErr":"no driver"})");
}

TEST_F(Agent, HeartbeatIsFreshForTenSeconds) {
    writeText(file("x"), "");
    const long long now = util::unixSeconds(clock->now());
    // The cases sit on both sides of the limit: 9 seconds old is fresh, 11 is stale even with
    // active set. A time 60 seconds ahead still counts as fresh, while cut-off JSON or a time
    // given as text does not.
    const std::pair<std::string, bool> cases[] = {
        {R"({"time":)" + std::to_string(now) + "}", true},
        {R"({"time":)" + std::to_string(now - 9) + "}", true},
        {R"({"time":)" + std::to_string(now - 11) + R"(,"active":true})", false},
        {R"({"time":)" + std::to_string(now + 60) + "}", true},
        {R"({"time":)" + std::to_string(now) + ",", false},
        {R"({"time":")" + std::to_string(now) + R"("})", false},
    };
    for (const auto& [text, fresh] : cases) {
        SCOPED_TRACE(text);
        writeText(file("agent.json"), text);
        EXPECT_EQ(settings::loadAgent().fresh, fresh);
    }
    std::filesystem::remove(file("agent.json"));
    EXPECT_FALSE(settings::loadAgent().fresh);

    writeText(file("agent.json"),
              R"({"time":)" + std::to_string(now) + R"(,"active":true,"lhmInst":"working"})");
    auto load = settings::loadAgent();
    EXPECT_TRUE(load.info.Active);
    EXPECT_EQ(load.info.LHMInst, "working");
}

TEST_F(Agent, PassesAtOnceWhenRunAtSignInIsOn) {
    // No startup.json: run at sign-in counts as on.
    service::supervisorBegin(fileOpts);
    auto a = onDisk();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Active);
    EXPECT_EQ(a->User, "tester");
    EXPECT_GT(a->ActiveAt, 0);
    // A range rather than an exact value, because the clock may have moved between the stamp and
    // this check.
    EXPECT_LE(a->ActiveAt, util::unixSeconds(clock->now()));
    // Reading from a file: nothing is started, so no start errors are recorded.
    EXPECT_EQ(a->PawnErr, "");
    EXPECT_EQ(a->LHMErr, "");
}

TEST_F(Agent, RecentStartRequestOpensTheGate) {
    writeText(file("startup.json"), R"({"on":false})");
    writeText(file("start.request"), "x");
    // The file system stamps real time but the request's age is measured on the fake clock, so the
    // time is set by hand. At 20 seconds the request still counts; the next test shows that at 60
    // it does not.
    zhtest::setModTime(file("start.request"), clock->now() - 20s);
    service::supervisorBegin(fileOpts);
    auto a = onDisk();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Active);
}

TEST_F(Agent, OldStartRequestKeepsTheGateShutUntilRunAtSignInIsSwitchedOn) {
    writeText(file("startup.json"), R"({"on":false})");
    writeText(file("start.request"), "x");
    zhtest::setModTime(file("start.request"), clock->now() - 60s);
    beginInBackground(fileOpts);

    letTimePass(40);
    EXPECT_FALSE(returned());
    // The heartbeat runs while the agent waits.
    auto gated = onDisk();
    ASSERT_TRUE(gated);
    EXPECT_FALSE(gated->Active);
    EXPECT_TRUE(freshOnDisk());

    // The gate reads startup.json again while it waits, so switching it on is enough; the old
    // request stays as it was.
    writeText(file("startup.json"), R"({"on":true})");
    ASSERT_TRUE(eventually([&] { return returned(); }));
    auto a = onDisk();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Active);
}

TEST_F(Agent, NewStartRequestOpensTheGate) {
    writeText(file("startup.json"), "{}");  // a valid object without "on": off
    beginInBackground(fileOpts);
    letTimePass(5);
    EXPECT_FALSE(returned());
    writeText(file("start.request"), "x");
    zhtest::setModTime(file("start.request"), clock->now());
    ASSERT_TRUE(eventually([&] { return returned(); }));
    auto a = onDisk();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Active);
}

TEST_F(Agent, HeartbeatKeepsTheTimeCurrent) {
    writeText(file("startup.json"), R"({"on":false})");
    beginInBackground(fileOpts);
    auto first = onDisk();
    ASSERT_TRUE(first);
    letTimePass(30);
    // Sleeps are not seconds, so the test polls until the recorded time is at least 10 seconds
    // past the first one.
    ASSERT_TRUE(eventually([&] {
        auto now = onDisk();
        return now && now->Time >= first->Time + 10;
    }));
    EXPECT_TRUE(freshOnDisk());
}

TEST_F(Agent, StopEndsAGatedAgent) {
    writeText(file("startup.json"), R"({"on":false})");
    beginInBackground(fileOpts);
    // Makes sure begin is already waiting at the gate, so that the stop has something to end.
    letTimePass(3);
    service::supervisorStop();
    ASSERT_TRUE(eventually([&] { return returned(); }));
    auto a = onDisk();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Active);
}

TEST_F(Agent, StartsProgramsAndWatchesRequests) {
    zhtest::PortLock port(8085);
    const monitor::repairSources saved = monitor::repairSourcesSlot();
    // Nothing is expected to listen on this loopback port, so the download fails without leaving
    // the machine.
    monitor::repairSourcesSlot().lhmUrl = "https://127.0.0.1:1/LibreHardwareMonitor.zip";
    monitor::installDirSource() = [d = util::pathString(root)] { return d; };
    monitor::pawnIOCheck() = [] { return true; };
    service::supervisorBegin(true);
    auto a = onDisk();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Active);
    // Neither the monitor nor its shipped copy is there: the failure is recorded.
    EXPECT_EQ(a->PawnErr, "");
    EXPECT_EQ(a->LHMErr,
              "LibreHardwareMonitor is missing and the copy that comes with Zentrova Helmsdeck is not there either: "
              "reinstall Zentrova Helmsdeck");
    EXPECT_EQ(a->ORGBErr, "");  // OpenRGB is not installed here

    // A reinstall request is picked up by the watcher and its outcome recorded.
    writeText(file("lhm.request"), "x");
    ASSERT_TRUE(eventually([&] {
        auto b = onDisk();
        return b && b->LHMInst == "error";
    }));
    // Only the start of the message is compared, as the text in the brackets depends on the
    // network error.
    EXPECT_TRUE(onDisk().value_or(settings::agentInfo{}).LHMInstMsg.starts_with("could not download LibreHardwareMonitor ("));
    // Stop first: the watcher may still call the hooks that are restored below.
    service::supervisorStop();
    monitor::repairSourcesSlot() = saved;
    monitor::installDirSource() = [] { return platform::programDir(); };
    monitor::pawnIOCheck() = monitor::pawnIOInstalled;
}

TEST_F(Agent, HeartbeatGoesOnWhileARequestedActionRunsAndLaterRequestsWaitForIt) {
    zhtest::PortLock port(8085);
    std::atomic<bool> hold{false};
    std::atomic<int> starts{0};  // each start of the programs asks for the driver once
    struct restore {
        std::atomic<bool>& hold;
        monitor::repairSources saved = monitor::repairSourcesSlot();
        // Runs even when an assertion leaves the test early. The hold is released first so that a
        // start stuck in the driver check can finish and the stop is not left waiting for it. The
        // hooks go back last, because the check refers to this test's local variables.
        ~restore() {
            hold = false;
            service::supervisorStop();
            monitor::repairSourcesSlot() = saved;
            monitor::installDirSource() = [] { return platform::programDir(); };
            monitor::pawnIOCheck() = monitor::pawnIOInstalled;
        }
    } restoreAtEnd{hold};
    monitor::repairSourcesSlot().lhmUrl = "https://127.0.0.1:1/LibreHardwareMonitor.zip";
    monitor::installDirSource() = [d = util::pathString(root)] { return d; };
    // Serves as both counter and brake. It counts before it blocks, so starts == 2 means the
    // second start is now held inside. The pause is in real time and adds nothing to the fake
    // clock's sleeps.
    monitor::pawnIOCheck() = [&] {
        ++starts;
        while (hold) std::this_thread::sleep_for(1ms);
        return true;
    };
    service::supervisorBegin(true);
    ASSERT_EQ(starts, 1);

    // Set before the request is written, or the start could run through unheld.
    hold = true;
    writeText(file("start.request"), "x");
    ASSERT_TRUE(eventually([&] { return starts == 2; }));
    const auto during = onDisk();
    ASSERT_TRUE(during);
    letTimePass(30);
    // The action is still held here, so the recorded time can only advance if the heartbeat does
    // not depend on it.
    ASSERT_TRUE(eventually([&] {
        auto now = onDisk();
        return now && now->Time >= during->Time + 10;
    }));

    // A new file time makes the same file a further request. It must neither start anything during
    // the hold (starts stays 2) nor get lost: after the release the count reaches 3.
    zhtest::setModTime(file("start.request"), clock->now());
    letTimePass(10);
    EXPECT_EQ(starts, 2);
    hold = false;
    EXPECT_TRUE(eventually([&] { return starts == 3; }));
}

}  // namespace
