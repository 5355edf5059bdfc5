// The zip reader against archives from the test zip writer: sound archives unpack with their
// execute bits, hostile names and links are refused before anything is written, damaged
// archives and the limits give their errors.
#include "util/zip.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../../tools/zip_writer.h"
#include "../settings/settings_env.h"
#include "util/fs.h"

namespace {

namespace fs = std::filesystem;
using zipwriter::Item;

// Each test gets its own fixture object and so its own root; archives unpack into root/out, which
// SetUp leaves uncreated, and the room beside it shows whether anything escaped.
class Unzip : public ::testing::Test {
protected:
    void SetUp() override { root = zhtest::freshTempDir(); }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing and failing the test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string dir() const { return util::pathString(root / "out"); }
    std::vector<std::string> tree() const {
        std::vector<std::string> out;
        std::error_code ec;
        // A missing "out" sets ec, so the result is an empty list. Paths are made relative with
        // forward slashes, so the expected lists read the same on every platform.
        for (auto it = fs::recursive_directory_iterator(root / "out", ec); !ec && it != fs::recursive_directory_iterator(); ++it)
            out.push_back(it->path().lexically_relative(root / "out").generic_string());
        // Directory iteration has no fixed order; sorting makes the comparison stable.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root;
};

TEST_F(Unzip, SoundArchiveUnpacksWhole) {
    const std::string big(300000, 'x');
    auto zip = zipwriter::build({
        {"esptool-windows-amd64/", ""},
        {"esptool-windows-amd64/esptool.exe", big, true, 0100755},
        {"esptool-windows-amd64/README.md", "read me", false, 0100644},
        {"empty.txt", "", true},
        {"deep/er/file.bin", "abc"},
    });
    ASSERT_TRUE(util::zip::unzipInto(zip, dir())) << util::zip::unzipInto(zip, dir()).error();
    // Five items give seven paths, because "deep" and "deep/er" have no item of their own and must
    // be created for file.bin. Byte order puts README.md before esptool.exe.
    EXPECT_EQ(tree(), (std::vector<std::string>{"deep", "deep/er", "deep/er/file.bin", "empty.txt", "esptool-windows-amd64",
                                                "esptool-windows-amd64/README.md", "esptool-windows-amd64/esptool.exe"}));
    EXPECT_EQ(zhtest::readText(root / "out/esptool-windows-amd64/esptool.exe"), big);
    EXPECT_EQ(zhtest::readText(root / "out/empty.txt"), "");
    auto perms = fs::status(root / "out/esptool-windows-amd64/esptool.exe").permissions();
    auto plain = fs::status(root / "out/esptool-windows-amd64/README.md").permissions();
    if ((fs::status(root / "out").permissions() & fs::perms::owner_exec) != fs::perms::none) {  // POSIX only
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(plain & fs::perms::owner_exec, fs::perms::none);
    }
}

TEST_F(Unzip, HostileNamesAndLinksAreRefusedBeforeWriting) {
    // These cover climbing out with either slash, absolute paths, drive prefixes, and "a/..",
    // which stays inside but names the target folder itself.
    const char* hostile[] = {"../evil.dll", "a/../../evil.dll", "..\\evil.dll", "/etc/evil", "\\evil.dll",
                             "C:\\evil.dll", "c:evil.dll", "a/..", ""};
    for (const char* name : hostile) {
        // The harmless entry comes first, so finding no first.txt afterwards proves that every
        // name is checked before the first write.
        auto zip = zipwriter::build({{"first.txt", "fine"}, {name, "bad"}});
        auto st = util::zip::unzipInto(zip, dir());
        ASSERT_FALSE(st) << name;
        EXPECT_EQ(st.error(), "unsafe path in zip: " + std::string(name));
        EXPECT_FALSE(fs::exists(root / "out" / "first.txt")) << name;
        // This is where "../evil.dll" would land when resolved from root/out.
        EXPECT_FALSE(fs::exists(root / "evil.dll")) << name;
    }
    // Mode 0120777 marks a Unix symbolic link whose data is its target. The name "tool" is
    // harmless, so the refusal must come from the mode.
    auto link = zipwriter::build({{"first.txt", "fine"}, {"tool", "/bin/sh", false, 0120777}});
    auto st = util::zip::unzipInto(link, dir());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "unsafe path in zip: tool");
    // Names that only look odd are fine.
    EXPECT_TRUE(util::zip::safeName("a..b/c.d"));
    EXPECT_TRUE(util::zip::safeName("./a"));
}

TEST_F(Unzip, LimitsAndDamage) {
    std::vector<Item> many;
    // Names f0 to f10 make 11 entries, one over the limit, while their 11 bytes stay far below
    // maxBytes.
    for (int i = 0; i < 11; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        many.push_back({name, "x"});
    }
    auto st = util::zip::unzipInto(zipwriter::build(many), dir(), {.maxBytes = 1 << 20, .maxEntries = 10});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "zip: more than 10 entries");

    // Each entry fits in 1000 bytes alone, but together they need 1200, so the limit must apply to
    // the running total.
    st = util::zip::unzipInto(zipwriter::build({{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}), dir(),
                              {.maxBytes = 1000, .maxEntries = 10});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "zip: unpacks to more than 1000 bytes");
    EXPECT_FALSE(fs::exists(root / "out" / "a"));

    // The last field puts 1234 in place of the real checksum of "data".
    st = util::zip::unzipInto(zipwriter::build({{"a", "data", true, 0, 1234u}}), dir());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "zip: checksum error (a)");

    std::string zip = zipwriter::build({{"a", std::string(5000, 'q')}});
    for (size_t cut : {size_t(0), size_t(10), zip.size() / 2, zip.size() - 1}) {
        auto r = util::zip::list(zip.substr(0, cut));
        // Either step may notice the cut: list may fail or come back empty, or read may fail. The
        // order of the && terms keeps front() off a failed or empty list.
        EXPECT_FALSE(r && !r->empty() && util::zip::read(zip.substr(0, cut), r->front())) << cut;
    }
    // A stated size smaller than what the stream holds is caught, not written past.
    std::string lying = zip;
    // This signature starts a central directory record, which holds the unpacked size at offset
    // 24, low byte first. Overwriting the two low bytes turns 5000 into 10; the upper two are
    // already zero.
    size_t central = lying.find("PK\x01\x02");
    lying[central + 24] = 10;
    lying[central + 25] = 0;
    auto list = util::zip::list(lying);
    ASSERT_TRUE(list);
    EXPECT_FALSE(util::zip::read(lying, list->front()));
}

TEST_F(Unzip, LinkedFolderInTheTargetIsNotWrittenThrough) {
    fs::create_directories(root / "out");
    fs::create_directories(root / "elsewhere");
    std::error_code ec;
    // Creating links can need rights the user lacks, as on Windows, so failure skips the test.
    fs::create_directory_symlink(root / "elsewhere", root / "out" / "sub", ec);
    if (ec) GTEST_SKIP() << "no folder links here";
    // The name itself is harmless; only the link already on disk makes it unsafe.
    auto st = util::zip::unzipInto(zipwriter::build({{"sub/tool.exe", "x"}}), dir());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "unsafe path in zip: sub/tool.exe");
    EXPECT_FALSE(fs::exists(root / "elsewhere" / "tool.exe"));
}

}  // namespace
