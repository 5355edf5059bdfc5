#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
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

std::vector<std::string> names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(util::pathString(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

constexpr util::Durability bothDurabilities[] = {util::Durability::durable, util::Durability::replaceOnly};

// Whether a write is flushed to the disk or only renamed into place, it replaces the file whole.
TEST_F(TempDir, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    for (auto durability : bothDurabilities) {
        auto p = path("status.json");
        ASSERT_TRUE(util::writeFileAtomic(p, "old", util::FileAccess::owner, durability));
        ASSERT_TRUE(util::writeFileAtomic(p, "new content", util::FileAccess::owner, durability));
        EXPECT_EQ(util::readFile(p).value(), "new content");
        EXPECT_EQ(names(dir), std::vector<std::string>{"status.json"});
        EXPECT_TRUE(util::flushFile(p));
    }
    // A folder under the name is never replaced: the write fails and leaves nothing behind.
    const auto folder = path("folder.json");
    std::filesystem::create_directory(util::u8path(folder));
    for (auto durability : bothDurabilities)
        EXPECT_FALSE(util::writeFileAtomic(folder, "x", util::FileAccess::owner, durability));
    EXPECT_TRUE(std::filesystem::is_directory(util::u8path(folder)));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"folder.json", "status.json"}));
}

// Another account may plant links in the shared folder: at the file itself, or at the name a
// fixed temporary would have. Neither the link nor the file it points to may change.
TEST_F(TempDir, NeverWritesThroughALink) {
    auto victim = path("victim.txt");
    ASSERT_TRUE(util::writeFileAtomic(victim, "precious"));
    std::error_code ec;
    std::filesystem::create_symlink(util::u8path(victim), util::u8path(path("agent.json")), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    std::filesystem::create_symlink(util::u8path(victim), util::u8path(path("status.json.tmp")));

    for (auto durability : bothDurabilities) {
        auto st = util::writeFileAtomic(path("agent.json"), "{}", util::FileAccess::owner, durability);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), "write " + path("agent.json") + ": refusing to write through a link");
        EXPECT_TRUE(util::writeFileAtomic(path("status.json"), "{}", util::FileAccess::owner, durability));
    }

    EXPECT_EQ(util::readFile(victim).value(), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(util::u8path(path("agent.json"))));
    EXPECT_TRUE(std::filesystem::is_symlink(util::u8path(path("status.json.tmp"))));
    EXPECT_EQ(util::readFile(path("status.json")).value(), "{}");
}

// A flush of a file written without one opens nothing through a link and only regular files.
TEST_F(TempDir, FlushTakesOnlyTheRegularFileItself) {
    auto victim = path("victim.txt");
    ASSERT_TRUE(util::writeFileAtomic(victim, "precious", util::FileAccess::owner, util::Durability::replaceOnly));
    EXPECT_TRUE(util::flushFile(victim));
    EXPECT_FALSE(util::flushFile(path("missing.txt")));
    auto folder = util::flushFile(util::pathString(dir));
    EXPECT_FALSE(folder);
    std::error_code ec;
    std::filesystem::create_symlink(util::u8path(victim), util::u8path(path("hist-x.txt")), ec);
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    EXPECT_FALSE(util::flushFile(path("hist-x.txt")));
    EXPECT_EQ(util::readFile(victim).value(), "precious");
}

// Writers in parallel never share a temporary: every write succeeds, and readers meanwhile
// always find one of them whole.
TEST_F(TempDir, ParallelWritersEachSucceed) {
    auto p = path("config.json");
    ASSERT_TRUE(util::writeFileAtomic(p, std::string(1000, 'z')));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string mine(1000 + t, char('a' + t));
            // Half of the writers flush to the disk, half only rename: readers see no difference.
            const auto durability = bothDurabilities[t % 2];
            for (int i = 0; i < 100; ++i) {
                if (auto st = util::writeFileAtomic(p, mine, util::FileAccess::owner, durability); !st)
                    ADD_FAILURE() << st.error();
                auto seen = util::readFile(p);
                if (!seen) ADD_FAILURE() << seen.error();
                else if (seen->size() < 1000 || *seen != std::string(seen->size(), seen->front())) ADD_FAILURE() << "torn";
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(names(dir), std::vector<std::string>{"config.json"});
}

TEST_F(TempDir, ReadErrorsNameTheFile) {
    auto missing = util::readFile(path("nope.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "open " + path("nope.json") + ": no such file or directory");
    EXPECT_FALSE(util::readFile(util::pathString(dir)));
}

// The storage of one read serves the next; a file over the limit is refused whole, and a file
// the system reports as empty while it has content (kernel files) is read to its end.
TEST_F(TempDir, SizedReadsReuseStorageAndKeepTheLimit) {
    auto big = path("big.json"), small = path("small.json");
    ASSERT_TRUE(util::writeFileAtomic(big, std::string(5000, 'b')));
    ASSERT_TRUE(util::writeFileAtomic(small, "tiny"));
    std::string into;
    ASSERT_TRUE(util::readFile(big, into));
    EXPECT_EQ(into, std::string(5000, 'b'));
    ASSERT_TRUE(util::readFile(small, into));
    EXPECT_EQ(into, "tiny");

    auto refused = util::readFile(big, 4096);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "read " + big + ": larger than 4 KiB");
    EXPECT_TRUE(util::readFile(big, 5000));

    if (std::filesystem::exists("/proc/self/status")) {
        auto st = util::readFile("/proc/self/status");
        ASSERT_TRUE(st) << st.error();
        EXPECT_NE(st->find("Name:"), std::string::npos);
        EXPECT_EQ(st->back(), '\n');
    }
}

TEST_F(TempDir, Utf8NamesSurvive) {
    auto p = path("Fl\xC3\xBC" "gel \xE2\x84\x96.json");
    ASSERT_TRUE(util::writeFileAtomic(p, "x"));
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
