// The background picture over a real pseudo-terminal to the display simulator process, which
// checks the size, CRC-32, offsets and Base64 with its own code and keeps what it stored. Time
// limits run on the test clock: once the simulator has been quiet for a moment, waiting for it
// costs the test almost no real time.
#include <gtest/gtest.h>

#include <thread>

#include "display/wp_transfer.h"
#include "platform/serial.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using zhtest::SimProcess;

// A channel over the real port. While the display is busy answering, the test clock stands
// still and reads wait in real time; after 300 ms of real quiet every empty read moves the test
// clock on by the 10 ms a serial read waits.
class IdleFastForward {
public:
    explicit IdleFastForward(platform::SerialPort& port) : port_(port) { port_.setReadTimeout(0ms); }

    display::Channel channel() {
        return display::Channel{[this](char* buf, size_t cap, util::Millis) -> util::Result<size_t> {
                                    auto n = port_.read(buf, cap);
                                    if (!n || *n > 0) {
                                        active_ = Steady::now();
                                    } else if (Steady::now() - active_ < grace) {
                                        std::this_thread::sleep_for(1ms);
                                    } else {
                                        util::sleepFor(10ms);
                                    }
                                    return n;
                                },
                                [this](std::string_view d) {
                                    active_ = Steady::now();
                                    return port_.write(d);
                                }};
    }

private:
    using Steady = std::chrono::steady_clock;
    static constexpr auto grace = 300ms;
    platform::SerialPort& port_;
    Steady::time_point active_ = Steady::now();
};

// Every byte value, in an order that is not a simple count.
std::string picture(size_t n) {
    std::string p;
    for (size_t i = 0; i < n; ++i) p += static_cast<char>((i * 37 + i / 256) & 0xFF);
    return p;
}

class PictureSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zhtest::ptysAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
        dir = zhtest::freshTempDir();
        out = dir / "stored.jpg";
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--picture-out", out.string()});
        ASSERT_TRUE(sim->ok()) << sim->error();
        auto p = platform::openSerial(sim->path());
        ASSERT_TRUE(p) << p.error();
        port = std::move(*p);
        ff = std::make_unique<IdleFastForward>(*port);
    }
    void TearDown() override {
        port.reset();
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Lets a control command reach the simulator before the next question.
    void tell(const std::string& command) {
        sim->command(command);
        std::this_thread::sleep_for(100ms);
    }
    util::Status send(const std::string& pic) {
        auto ch = ff->channel();
        return display::sendWallpaper(ch, pic, [](int) {});
    }
    std::string stored() const { return zhtest::readText(out); }

    zhtest::FakeClock clock;
    std::filesystem::path dir, out;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<platform::SerialPort> port;
    std::unique_ptr<IdleFastForward> ff;
};

TEST_F(PictureSim, StoresThePictureByteForByte) {
    for (size_t n : {100u, 1050u, 4321u}) {
        const std::string pic = picture(n);
        ASSERT_TRUE(send(pic)) << n;
        EXPECT_EQ(stored(), pic) << n;
    }
    auto ch = ff->channel();
    ASSERT_TRUE(display::clearWallpaper(ch));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PictureSim, LostChunkAnswerIsAskedAgain) {
    tell("wpdrop 3");
    const std::string pic = picture(1000);
    const auto start = util::now();
    ASSERT_TRUE(send(pic));
    EXPECT_EQ(stored(), pic);
    EXPECT_GE(util::now() - start, 5s);
    auto lines = sim->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.at(3)), 2) << "the third chunk is sent twice";
}

TEST_F(PictureSim, DisplayErrorsAndSilence) {
    tell("wperr crc we");
    auto st = send(picture(300));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "transfer was corrupted (checksum mismatch) - try again");

    tell("wperr nopartition wb");
    st = send(picture(300));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(),
              "this display firmware has no picture storage - update the display firmware (while starting the transfer)");
    EXPECT_FALSE(std::filesystem::exists(out));

    tell("silent on");
    const auto start = util::now();
    st = send(picture(300));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), std::string(display::wpNoAnswer) + " (while starting the transfer)");
    EXPECT_GE(util::now() - start, 40s);
}

}  // namespace
