// The serial port and the display protocol over a real pseudo-terminal, against the display
// simulator process.
#include <gtest/gtest.h>

#include "display/protocol.h"
#include "platform/serial.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using display::vxDev;
using zhtest::eventually;
using zhtest::SimProcess;
using Lines = std::vector<std::string>;

class SimSerial : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zhtest::ptysAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
    }
    std::unique_ptr<platform::SerialPort> open(SimProcess& sim) {
        EXPECT_TRUE(sim.ok()) << sim.error();
        auto port = platform::openSerial(sim.path());
        EXPECT_TRUE(port) << (port ? "" : port.error());
        return port ? std::move(*port) : nullptr;
    }
    std::vector<std::string> logged;
    display::LogFn log = [this](std::string_view m) { logged.emplace_back(m); };
};

TEST_F(SimSerial, PortIsExclusiveRawAndNoticesTheDeviceGoing) {
    SimProcess sim;
    auto port = open(sim);
    ASSERT_TRUE(port);
    auto second = platform::openSerial(sim.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "port busy");

    // Lines arrive exactly as written: no carriage return is added on the way.
    ASSERT_TRUE(port->write("#SV,0=45.25\n\n"));
    EXPECT_EQ(sim.waitLines(2), (Lines{"#SV,0=45.25", ""}));

    char buf[64];
    auto n = port->read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 0u);  // nothing sent: the read comes back empty

    // Closing releases the port for the next worker.
    port.reset();
    port = open(sim);
    ASSERT_TRUE(port);

    sim.command("disappear");
    EXPECT_TRUE(eventually([&] { return !port->read(buf, sizeof buf); }));
    EXPECT_FALSE(port->write("#SV,\n"));
}

TEST_F(SimSerial, HandshakeLearnsVersionBoardAndLedSettings) {
    SimProcess sim({"--board", "ws7b", "--ver", "1.0.21", "--settings", "eff=4,col=00ff00"});
    auto port = open(sim);
    ASSERT_TRUE(port);
    auto ch = display::serialChannel(*port);
    vxDev dev;
    display::service(dev, ch, log);
    EXPECT_TRUE(dev.started);
    EXPECT_TRUE(dev.replied);
    EXPECT_EQ(dev.ver, "1.0.21");
    EXPECT_EQ(dev.board, "WS7B");
    EXPECT_TRUE(dev.lsync);
    EXPECT_EQ(dev.settings, (std::map<std::string, std::string>{{"eff", "4"}, {"col", "00ff00"}}));
    EXPECT_EQ(dev.rev, 1);
    EXPECT_EQ(sim.waitLines(2), (Lines{"#VQ", "#LQ"}));
    EXPECT_EQ(logged, (Lines{"7\" display, firmware 1.0.21, LED sync available"}));
}

TEST_F(SimSerial, UnknownBoardIsNamedDisplayAndNoLedSyncMeansNoPoll) {
    {
        SimProcess sim({"--board", "xyz9"});
        auto port = open(sim);
        ASSERT_TRUE(port);
        auto ch = display::serialChannel(*port);
        vxDev dev;
        display::service(dev, ch, log);
        EXPECT_EQ(dev.board, "XYZ9");
        EXPECT_EQ(logged, (Lines{"display, firmware 1.0.20, LED sync available"}));
    }
    logged.clear();
    SimProcess sim({"--board", "SC01", "--lsync", "none"});
    auto port = open(sim);
    ASSERT_TRUE(port);
    auto ch = display::serialChannel(*port);
    vxDev dev;
    display::service(dev, ch, log);
    EXPECT_TRUE(dev.replied);
    EXPECT_FALSE(dev.lsync);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(sim.waitLines(1), (Lines{"#VQ"}));
}

TEST_F(SimSerial, UnansweredFirstQueryIsAskedAgain) {
    SimProcess sim({"--drop-vq", "1"});
    auto port = open(sim);
    ASSERT_TRUE(port);
    // Test time moves 10 ms for every empty read while the real reads wait 1 ms, so the
    // unanswered first question costs little real time. Once the question is asked again, test
    // time runs slowly, so the simulator's answer surely comes within the reply limit.
    zhtest::FakeClock clock;
    port->setReadTimeout(1ms);
    int questions = 0;
    display::Channel ch{[&](char* b, size_t cap, util::Millis) {
                            auto n = port->read(b, cap);
                            if (n && *n == 0) util::sleepFor(questions < 2 ? 10ms : 1ms);
                            return n;
                        },
                        [&](std::string_view d) {
                            if (d == "#VQ\n") ++questions;
                            return port->write(d);
                        }};
    vxDev dev;
    display::handshake(dev, ch, log);
    EXPECT_TRUE(dev.replied);
    EXPECT_EQ(sim.waitLines(3), (Lines{"#VQ", "#VQ", "#LQ"}));
}

TEST_F(SimSerial, LedChangesGarbageAndDisappearing) {
    SimProcess sim;
    auto port = open(sim);
    ASSERT_TRUE(port);
    auto ch = display::serialChannel(*port);
    vxDev dev;
    display::service(dev, ch, log);
    ASSERT_EQ(dev.rev, 1);

    sim.command("le eff=5,col=123456");
    EXPECT_TRUE(eventually([&] {
        display::service(dev, ch, log);
        return dev.rev == 2;
    }));
    EXPECT_EQ(dev.settings.at("eff"), "5");
    EXPECT_EQ(logged.back(), "LED settings changed on the display");

    // 5000 bytes without a line feed are dropped up to their line feed: the next complete line
    // is the first one read.
    sim.command("garbage 5000");
    sim.command("raw tail");
    sim.command("le eff=7");
    Lines got;
    EXPECT_TRUE(eventually([&] {
        for (auto& l : display::read(dev, ch, 5ms)) {
            EXPECT_LE(dev.pending.size(), 4096u);
            got.push_back(std::move(l));
        }
        return !got.empty() && got.back() == "#LE,eff=7";
    }));
    EXPECT_EQ(got, (Lines{"#LE,eff=7"}));

    sim.command("disappear");
    EXPECT_TRUE(eventually([&] {
        display::service(dev, ch, log);
        return dev.lost;
    }));
    EXPECT_FALSE(display::writeLine(ch, "#SV,"));
}

}  // namespace
