#include <gtest/gtest.h>

#include <algorithm>

#include "../display/sim_process.h"
#include "display/discovery.h"
#include "display/registry.h"
#include "display/wallpaper.h"
#include "service/reader.h"
#include "service/readings.h"
#include "sensors/tree.h"
#include "util/fs.h"

namespace {

using namespace std::chrono_literals;
using zhtest::eventually;

std::vector<sensors::reading> sampleReadings() {
    auto doc = util::readFile(std::string(ZH_SOURCE_DIR) + "/samples/sensors.json");
    return sensors::readTree(doc.value()).value();
}

platform::SerialPortInfo usbDisplay(const std::string& path, const std::string& serial) {
    return {path, true, "303A", "1001", serial, "Thermavix display"};
}

size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Real time plus every sleep taken so far: waiting is skipped, while code that watches the
// clock during real work (reading a port) still sees it move.
class FastForwardClock {
public:
    FastForwardClock() {
        util::clock() = util::Clock{
            [this] { return std::chrono::system_clock::now() + std::chrono::nanoseconds(skipped_.load()); },
            [this](util::Millis d) {
                skipped_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
                std::this_thread::sleep_for(200us);
            }};
    }
    ~FastForwardClock() { util::useRealClock(); }

private:
    std::atomic<long long> skipped_{0};
};

class Workers : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        if (!zhtest::ptysAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
        SettingsTest::SetUp();
        reader::setReadings(sampleReadings(), true);
    }
    void TearDown() override {
        display::useSystemPorts();
        SettingsTest::TearDown();
    }
    // Workers leave once their display is gone; wait for that before the test's state goes.
    static void waitWorkersGone() {
        ASSERT_TRUE(eventually([] { return display::regSnapshot().empty(); }));
    }
};

TEST_F(Workers, EachDisplayGetsItsLinesWhateverTheOtherDoes) {
    auto fast = std::make_unique<zhtest::SimProcess>();
    auto mute = std::make_unique<zhtest::SimProcess>(std::vector<std::string>{"--silent"});
    ASSERT_TRUE(fast->ok() && mute->ok());
    display::portLister() = [&]() -> util::Result<std::vector<platform::SerialPortInfo>> {
        return std::vector{usbDisplay(fast->path(), "A1"), usbDisplay(mute->path(), "B2")};
    };
    reader::ReaderSettings opts;
    opts.interval = 100ms;
    reader::startWorkers(opts);
    reader::startWorkers(opts);  // a second scan must not start second workers

    // The answering display gets its tile settings and values while the silent one is still
    // waiting for its version reply (it is asked twice, 800 ms apart).
    ASSERT_TRUE(eventually([&] { return countPrefix(fast->lines(), "#SV,") >= 1; }));
    auto lines = fast->lines();
    EXPECT_EQ(countPrefix(lines, "#SC,"), 9u);
    EXPECT_GE(countPrefix(lines, "#SV,"), 1u);
    EXPECT_LE(countPrefix(mute->lines(), "#VQ"), 1u);
    EXPECT_EQ(countPrefix(lines, "#VQ"), 1u) << "one worker per port";

    ASSERT_TRUE(eventually([&] { return countPrefix(mute->lines(), "#SV,") >= 1; }));
    auto regs = display::regSnapshot();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_TRUE(regs[0].Replied != regs[1].Replied);

    fast.reset();
    mute.reset();
    waitWorkersGone();
}

TEST_F(Workers, TileSettingsAreSentAgainEveryTwentySeconds) {
    auto sim = std::make_unique<zhtest::SimProcess>();
    ASSERT_TRUE(sim->ok());
    reader::ReaderSettings opts;
    opts.port = sim->path();
    {
        FastForwardClock clock;
        reader::startWorkers(opts);
        ASSERT_TRUE(eventually([&] { return countPrefix(sim->lines(), "#SC,") >= 18; }));
        // Passes come one second apart (plus the line pauses), so about twenty value lines lie
        // between the two bursts.
        auto lines = sim->lines();
        auto second = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("#SC,0,", 0) == 0; });
        second = std::find_if(second + 1, lines.end(), [](auto& l) { return l.rfind("#SC,0,", 0) == 0; });
        auto between = countPrefix(std::vector<std::string>(lines.begin(), second), "#SV,");
        EXPECT_GE(between, 19u);
        EXPECT_LE(between, 21u);
        sim.reset();
        waitWorkersGone();
    }
}

TEST_F(Workers, PictureStatusIsPublishedAndDroppedTwoMinutesAfterTheEnd) {
    auto sim = std::make_unique<zhtest::SimProcess>();
    ASSERT_TRUE(sim->ok());
    reader::ReaderSettings opts;
    opts.port = sim->path();
    const std::string id = display::portGiven(opts.port).ID;
    // A start marker and a 1024 x 600 frame header, then the rest of the picture.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x02\x58\x04\x00\x03", 12);
    ASSERT_TRUE(display::queuePicture(id, jpeg + std::string(3000, 'p')));
    auto picture = [&]() -> std::optional<display::WpStatus> {
        auto regs = display::regSnapshot();
        return regs.empty() ? std::nullopt : regs[0].Wp;
    };
    {
        FastForwardClock clock;
        reader::startWorkers(opts);
        ASSERT_TRUE(eventually([&] { return picture() && picture()->State == "done"; }));
        const auto done = util::SysTime(std::chrono::seconds(picture()->Done));
        for (int i = 0; i < 200 && picture(); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_FALSE(picture()) << "still shown";
        EXPECT_GE(util::now() - done, 120s);
        EXPECT_LT(util::now() - done, 125s);
        sim.reset();
        waitWorkersGone();
    }
}

}  // namespace
