#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "util/clock.h"
#include "util/fs.h"
#include "util/log.h"

namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zh-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) { return util::joinPath(util::pathString(dir), name); }
    std::filesystem::path dir;
};

// Folders and names joined as the system's path library joins them, whatever form they take.
TEST(JoinPath, AsThePathLibraryJoins) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/settings", "status.json"}, {"/data/settings/", "status.json"}, {"/", "x"},
        {"relative", "config-SN-1.json"}, {"/d\xC3\xA9j\xC3\xA0", "caf\xC3\xA9.json"}, {"/a", "sub/b.json"},
        {"C:", "x.json"}, {"C:\\ProgramData\\Zentrova Helmsdeck", "agent.json"}, {"/a", ""},
    };
    for (const auto& [dir, name] : cases)
        EXPECT_EQ(util::joinPath(dir, name), util::pathString(util::u8path(dir) / util::u8path(name)))
            << dir << " + " << name;
    EXPECT_EQ(util::joinPath("", "x.json"), "x.json");
}

TEST_F(TempDir, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    auto p = path("status.json");
    ASSERT_TRUE(util::writeFileAtomic(p, "old"));
    ASSERT_TRUE(util::writeFileAtomic(p, "new content"));
    EXPECT_EQ(util::readFile(p).value(), "new content");
    EXPECT_FALSE(util::fileExists(p + ".tmp"));
}

TEST_F(TempDir, FailedWriteLeavesThePreviousFile) {
    auto p = path("config.json");
    ASSERT_TRUE(util::writeFileAtomic(p, "keep"));
    std::filesystem::create_directory(util::u8path(p + ".tmp"));  // the temporary cannot be written
    auto st = util::writeFileAtomic(p, "lost");
    EXPECT_FALSE(st);
    EXPECT_EQ(util::readFile(p).value(), "keep");
}

TEST_F(TempDir, ReadErrorsNameTheFile) {
    auto missing = util::readFile(path("nope.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "open " + path("nope.json") + ": no such file or directory");
    EXPECT_FALSE(util::readFile(util::pathString(dir)));
}

TEST_F(TempDir, Utf8NamesSurvive) {
    auto p = path("Fl\xC3\xBC" "gel \xE2\x84\x96.json");
    ASSERT_TRUE(util::writeFile(p, "x"));
    EXPECT_TRUE(util::fileExists(p));
    EXPECT_EQ(util::readFile(p).value(), "x");
    EXPECT_NE(util::modTimeSys(p), std::chrono::system_clock::time_point{});
    EXPECT_EQ(util::modTimeSys(path("missing")), std::chrono::system_clock::time_point{});
}

TEST(ConsoleLog, FoldsRepeatsAndStampsTheTime) {
    util::ConsoleLog log;
    std::vector<std::string> lines;
    log.setSink([&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(log.print("waiting"));
    EXPECT_FALSE(log.print("waiting"));
    EXPECT_TRUE(log.print("COM5: connected"));
    EXPECT_TRUE(log.print("waiting"));
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) {
        ASSERT_GE(l.size(), 10u);
        EXPECT_EQ(l[2], ':');
        EXPECT_EQ(l[5], ':');
        EXPECT_EQ(l[8], ' ');
        EXPECT_EQ(l.back(), '\n');
    }
    EXPECT_EQ(lines[1].substr(9), "COM5: connected\n");
}

}  // namespace
