/*
 * Writes a small made-up proc/stat under a temporary directory and checks the processor loads that
 * sensors::hwmonDocument computes from it. The document text passes through sensors::readTree, as
 * any sensor document does, and the resulting readings are compared. The order of reads matters:
 * the loads of one call are measured against the counters seen by the call before it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sensors/hwmon.h"
#include "sensors/tree.h"
#include "util/fs.h"

namespace {

class HwmonRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("zh-hwmon-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void write(const std::string& rel, const std::string& content) {
        auto p = root / util::u8path(rel);
        std::filesystem::create_directories(p.parent_path());
        // ASSERT_TRUE returns from this helper only, so a failed write is reported while the test
        // body runs on.
        ASSERT_TRUE(util::writeFile(util::pathString(p), content));
    }
    std::string read(const std::string& rel) { return util::readFile(util::pathString(root / util::u8path(rel))).value(); }
    std::string rootText() { return util::pathString(root); }

    // The value of the reading whose path id is `id`; -1 when absent.
    double valueOf(const std::string& id) {
        auto doc = sensors::hwmonDocument(rootText());
        EXPECT_TRUE(doc) << doc.error();
        auto readings = sensors::readTree(*doc);
        EXPECT_TRUE(readings);
        for (const auto& r : *readings)
            if (r.id == id) return r.value;
        return -1;
    }

    std::filesystem::path root;
};

TEST_F(HwmonRoot, ProcessorLoadIsMeasuredSinceThePreviousReading) {
    // user nice system idle iowait irq softirq steal
    write("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 350 50 0 0 0 0 0\n"
                       "cpu1 50 0 50 350 50 0 0 0 0 0\nintr 1 2 3\n");
    // Idle and iowait both count as not busy, leaving 100 user and 100 system ticks. This read
    // also sets the counters that the next one is compared with.
    EXPECT_DOUBLE_EQ(valueOf("CPU/Load/CPU Total"), 20);  // since boot: 200 busy of 1000
    // Then core 0 busy for 100 ticks and core 1 idle for 100.
    write("proc/stat", "cpu  200 0 100 800 100 0 0 0 0 0\ncpu0 150 0 50 350 50 0 0 0 0 0\n"
                       "cpu1 50 0 50 450 50 0 0 0 0 0\n");
    // A single call supplies all three loads; valueOf would read anew for each one and measure the
    // unchanged file against itself.
    auto doc = sensors::hwmonDocument(rootText());
    ASSERT_TRUE(doc);
    auto readings = sensors::readTree(*doc).value();
    std::vector<std::pair<std::string, double>> loads;
    for (const auto& r : readings)
        if (r.grp == "Load") loads.emplace_back(r.name, r.value);
    // Total gains 100 user and 100 idle ticks, so 100 of 200 is 50. The vector comparison also
    // fixes the order, and cpu0 appears as core #1.
    EXPECT_EQ(loads, (std::vector<std::pair<std::string, double>>{
                         {"CPU Total", 50}, {"CPU Core #1", 100}, {"CPU Core #2", 0}}));
}

}  // namespace
