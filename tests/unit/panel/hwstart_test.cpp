// Starting the hardware monitor through the background service: twenty one-second port tests,
// then the reason it did not come up. The clock moves only when the route waits.
#include <gtest/gtest.h>

#include "../settings/settings_env.h"
#include "panel/routes.h"
#include "settings/agent.h"

namespace {

using namespace std::chrono_literals;

class HwStart : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        clock.emplace();
    }
    void TearDown() override {
        // The reverse of SetUp: the fake clock goes before the base fixture is torn down.
        clock.reset();
        SettingsTest::TearDown();
    }

    // The background service's heartbeat as it writes it, stamped with the current time.
    void heartbeat(const std::string& lhmErr = "") {
        settings::agentInfo a;
        a.Time = util::unixSeconds(util::now());
        a.Active = true;
        a.LHMErr = lhmErr;
        zhtest::writeText(file("agent.json"), util::toJSON(settings::agentJSON(a)));
    }

    std::string start(const panel::hwProbes& probes) {
        panel::Request req;
        req.method = "POST";
        return panel::hwStartRoute(req, probes).body;
    }

    std::optional<zhtest::FakeClock> clock;
    int portTests = 0;
};

TEST_F(HwStart, WithoutTheServiceItAsksForTheWindowsPrompt) {
    // The comma operator counts the call and then answers true. A route that tested the port would
    // succeed here, so a count of 0 shows that it gave up before the first test.
    std::string body = start({[&](const std::string&) { return ++portTests, true; },
                              [](const std::string&) { return false; }});
    EXPECT_EQ(body,
              "{\"agent\":false,\"errors\":[\"The Zentrova Helmsdeck background service is not "
              "running, so it cannot start LibreHardwareMonitor without a Windows prompt.\"],"
              "\"ok\":false}\n");
    EXPECT_EQ(portTests, 0);
    EXPECT_EQ(clock->sleeps(), 0);
    EXPECT_FALSE(std::filesystem::exists(file("start.request")));
}

TEST_F(HwStart, AnswersAsSoonAsThePortOpens) {
    heartbeat();
    std::string body = start({[&](const std::string& addr) {
                                  EXPECT_EQ(addr, "127.0.0.1:8085");
                                  // Two tests fail and the third succeeds. Three sleeps for three
                                  // tests mean that a one-second wait goes with each of them, the
                                  // successful one included.
                                  return ++portTests == 3;
                              },
                              [](const std::string&) { return false; }});
    EXPECT_EQ(body, "{\"ok\":true}\n");
    EXPECT_EQ(portTests, 3);
    EXPECT_EQ(clock->sleeps(), 3);
    EXPECT_TRUE(std::filesystem::exists(file("start.request")));
}

TEST_F(HwStart, AfterTwentySecondsItTellsWhy) {
    // The rows also fix which reason wins. The first two have lhmRuns true, yet the reply names
    // the lost service or the recorded start error; the running program is reported only when
    // neither applies.
    struct {
        const char* what;
        bool serviceStaysUp;
        std::string lhmErr;
        bool lhmRuns;
        std::string reply;
    } cases[] = {
        {"service gone", false, "", true,
         R"({"agent":false,"errors":["The background service did not start."],"ok":false})"},
        {"start error", true, "could not start LibreHardwareMonitor: <denied>", true,
         R"({"agent":true,"errors":["could not start LibreHardwareMonitor: \u003cdenied\u003e"],"ok":false})"},
        {"runs without web server", true, "", true,
         R"({"agent":true,"errors":["LibreHardwareMonitor is running but its web server (port )"
         R"(8085) is not answering. End LibreHardwareMonitor.exe in Task Manager and press the )"
         R"(button again."],"ok":false})"},
        {"never came", true, "", false,
         R"({"agent":true,"errors":["LibreHardwareMonitor did not start within 20 seconds."],"ok":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heartbeat(c.lhmErr);
        // One clock serves all four cases and its count runs on, so each case measures the
        // difference.
        const int sleepsBefore = clock->sleeps();
        std::string asked;
        std::string body = start({[&](const std::string&) {
                                      // The service's heartbeat goes on while it runs.
                                      if (c.serviceStaysUp) heartbeat(c.lhmErr);
                                      return false;
                                  },
                                  [&](const std::string& program) {
                                      asked = program;
                                      return c.lhmRuns;
                                  }});
        EXPECT_EQ(body, c.reply + "\n");
        EXPECT_EQ(clock->sleeps() - sleepsBefore, 20);
        // The program probe decides the reply only in these two cases, so the name it was asked
        // for is checked only here.
        if (c.serviceStaysUp && c.lhmErr.empty()) {
            EXPECT_EQ(asked, "LibreHardwareMonitor");
        }
    }
}

}  // namespace
