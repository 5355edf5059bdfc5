/*
 * Drives hwmonSetControl against a small copy of the Linux hwmon tree in a temporary folder, so no
 * real fan is touched. Each request names a header by id and gives a percentage, or an empty value
 * to hand the header back. Results are read from the pwm and pwm_enable files. The mode found at
 * the first set is remembered between calls, so the order of the requests in the test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fans/hwmon_set.h"
#include "util/fs.h"

namespace {

class PwmRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("zh-pwm-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root);
        // The remembered modes outlive a single call, so they are cleared before each test;
        // otherwise a header could be handed back to a mode seen in an earlier one.
        fans::forgetHwmonModes();
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void write(const std::string& rel, const std::string& content) {
        auto p = root / util::u8path(rel);
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(util::writeFile(util::pathString(p), content));
    }
    std::string read(const std::string& rel) { return util::readFile(util::pathString(root / util::u8path(rel))).value(); }
    std::string rootText() { return util::pathString(root); }

    std::filesystem::path root;
};

TEST_F(PwmRoot, FanHeaderRequestsOnlyTouchHeadersThatAreThere) {
    write("sys/class/hwmon/hwmon0/name", "nct6798\n");
    write("sys/class/hwmon/hwmon0/pwm1", "100\n");
    write("sys/class/hwmon/hwmon0/pwm1_enable", "2\n");
    const std::string header = "/hwmon/nct6798/hwmon0/control/1";

    // Handing back a header never taken writes nothing.
    ASSERT_TRUE(fans::hwmonSetControl(rootText(), header, ""));
    EXPECT_EQ(read("sys/class/hwmon/hwmon0/pwm1_enable"), "2\n");
    ASSERT_TRUE(fans::hwmonSetControl(rootText(), header, "50"));
    // The percentage is scaled to the 0 to 255 range of pwm files: 50 percent is 127.5, written as
    // 128. Enable mode 1 is manual control.
    EXPECT_EQ(read("sys/class/hwmon/hwmon0/pwm1"), "128\n");
    EXPECT_EQ(read("sys/class/hwmon/hwmon0/pwm1_enable"), "1\n");
    ASSERT_TRUE(fans::hwmonSetControl(rootText(), header, "100"));
    ASSERT_TRUE(fans::hwmonSetControl(rootText(), header, ""));
    EXPECT_EQ(read("sys/class/hwmon/hwmon0/pwm1_enable"), "2\n");  // the mode before the first set

    struct Case {
        std::string id, error;
    } cases[] = {
        {"/lpc/nct6687d/0/control/0", "not a fan header of this host: /lpc/nct6687d/0/control/0"},
        {"/hwmon/nct6798/hwmon0/fan/1", "not a fan header of this host: /hwmon/nct6798/hwmon0/fan/1"},
        {"/hwmon/nct6798/hwmon3/control/1", "the fan header is not there any more: /hwmon/nct6798/hwmon3/control/1"},
    };
    // An id of the wrong form and a well-formed id whose device folder is gone give different
    // errors.
    for (const auto& c : cases) {
        auto r = fans::hwmonSetControl(rootText(), c.id, "40");
        ASSERT_FALSE(r) << c.id;
        EXPECT_EQ(r.error(), c.error);
    }
    // A header without its enable file cannot be taken over.
    write("sys/class/hwmon/hwmon0/pwm2", "100\n");
    auto r = fans::hwmonSetControl(rootText(), "/hwmon/nct6798/hwmon0/control/2", "40");
    ASSERT_FALSE(r);
    // The refusal must come before the duty is written, so pwm2 keeps its old value.
    EXPECT_EQ(read("sys/class/hwmon/hwmon0/pwm2"), "100\n");
}

}  // namespace
