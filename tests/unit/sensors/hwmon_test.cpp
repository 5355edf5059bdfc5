#include <gtest/gtest.h>

#include <filesystem>

#include "../settings/settings_env.h"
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

    // The processor's powers: (name, watts) in the document's order.
    std::vector<std::pair<std::string, double>> cpuPowers() {
        auto doc = sensors::hwmonDocument(rootText());
        EXPECT_TRUE(doc) << doc.error();
        std::vector<std::pair<std::string, double>> out;
        auto readings = sensors::readTree(*doc);
        EXPECT_TRUE(readings);
        for (const auto& r : *readings)
            if (r.grp == "Powers" && r.hw == "cpu") out.emplace_back(r.name, r.value);
        return out;
    }

    std::filesystem::path root;
};

using Powers = std::vector<std::pair<std::string, double>>;
using namespace std::chrono_literals;

TEST_F(HwmonRoot, ProcessorLoadIsMeasuredSinceThePreviousReading) {
    // user nice system idle iowait irq softirq steal
    write("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 350 50 0 0 0 0 0\n"
                       "cpu1 50 0 50 350 50 0 0 0 0 0\nintr 1 2 3\n");
    EXPECT_DOUBLE_EQ(valueOf("CPU/Load/CPU Total"), 20);  // since boot: 200 busy of 1000
    // Then core 0 busy for 100 ticks and core 1 idle for 100.
    write("proc/stat", "cpu  200 0 100 800 100 0 0 0 0 0\ncpu0 150 0 50 350 50 0 0 0 0 0\n"
                       "cpu1 50 0 50 450 50 0 0 0 0 0\n");
    auto doc = sensors::hwmonDocument(rootText());
    ASSERT_TRUE(doc);
    auto readings = sensors::readTree(*doc).value();
    std::vector<std::pair<std::string, double>> loads;
    for (const auto& r : readings)
        if (r.grp == "Load") loads.emplace_back(r.name, r.value);
    EXPECT_EQ(loads, (std::vector<std::pair<std::string, double>>{
                         {"CPU Total", 50}, {"CPU Core #1", 100}, {"CPU Core #2", 0}}));
}

TEST_F(HwmonRoot, PackagePowerIsTheEnergyCountersGrowthOverTheTimeBetweenReadings) {
    zhtest::FakeClock clock;
    write("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\n");
    // Zone folders as the class folder lists them (the kernel links them to the device tree).
    const std::string zones = "sys/class/powercap/";
    auto zone = [&](const std::string& zone, const std::string& name, long long uj) {
        write(zones + zone + "/name", name + "\n");
        write(zones + zone + "/energy_uj", std::to_string(uj) + "\n");
    };
    // Two sockets; the cores' part of the first and the platform's whole are not the package.
    zone("intel-rapl:0", "package-0", 1'000'000);
    write(zones + "intel-rapl:0/max_energy_range_uj", "60000000\n");
    zone("intel-rapl:0:0", "core", 500'000);
    zone("intel-rapl:1", "package-1", 30'000'000);
    zone("intel-rapl:2", "psys", 9'000'000);
    // Counted once: the powercap zones win over the same counters of amd_energy.
    write("sys/class/hwmon/hwmon0/name", "amd_energy\n");
    write("sys/class/hwmon/hwmon0/energy1_label", "Esocket0\n");
    write("sys/class/hwmon/hwmon0/energy1_input", "5\n");

    EXPECT_EQ(cpuPowers(), Powers{});  // a first reading measures nothing yet
    util::sleepFor(2s);
    zone("intel-rapl:0", "package-0", 51'000'000);  // 50 J in 2 s
    zone("intel-rapl:0:0", "core", 40'500'000);
    zone("intel-rapl:1", "package-1", 50'000'000);  // 20 J
    zone("intel-rapl:2", "psys", 99'000'000);
    EXPECT_EQ(cpuPowers(), (Powers{{"Package", 25}, {"Package #2", 10}}));
    // The first counter passes its range and starts again; the second, without a known range,
    // goes back and is left out this once.
    util::sleepFor(1s);
    zone("intel-rapl:0", "package-0", 1'000'000);
    zone("intel-rapl:1", "package-1", 10'000'000);
    EXPECT_EQ(cpuPowers(), (Powers{{"Package", 10}}));
    // No time passed: nothing to divide by.
    EXPECT_EQ(cpuPowers(), Powers{});
}

TEST_F(HwmonRoot, PackagePowerFromAmdEnergyWithoutPowercap) {
    zhtest::FakeClock clock;
    write("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\n");
    write("sys/class/hwmon/hwmon3/name", "amd_energy\n");
    write("sys/class/hwmon/hwmon3/energy1_label", "Ecore000\n");
    write("sys/class/hwmon/hwmon3/energy1_input", "1000000\n");
    write("sys/class/hwmon/hwmon3/energy17_label", "Esocket0\n");
    write("sys/class/hwmon/hwmon3/energy17_input", "2000000\n");
    EXPECT_EQ(cpuPowers(), Powers{});
    util::sleepFor(4s);
    write("sys/class/hwmon/hwmon3/energy1_input", "9000000\n");
    write("sys/class/hwmon/hwmon3/energy17_input", "262000000\n");  // 260 J in 4 s
    EXPECT_EQ(cpuPowers(), (Powers{{"Package", 65}}));
}

}  // namespace
