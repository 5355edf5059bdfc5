// Where esptool comes from: the pinned archive checked before anything is unpacked, the
// settings folder's copy protected and refused when other users can change it, the search
// order, and PATH on systems without a release download.
#include "firmware/esptool.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../../tools/zip_writer.h"
#include "../platform/download_server.h"
#include "../settings/settings_env.h"
#include "firmware/flash_state.h"
#include "platform/env.h"
#include "platform/folder_rights.h"
#include "util/digest.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;

// The one archive most download tests serve. Its executable sits in a subfolder, so the path
// reported after unpacking has to include that folder, and its mode 0100755 marks a regular file
// that everyone may run. Size and digest in the fixture are computed from these same bytes, so the
// contents can change without touching them.
const std::string kTool = zipwriter::build({
    {"esptool-windows-amd64/", ""},
    {"esptool-windows-amd64/esptool.exe", "the tool", true, 0100755},
    {"esptool-windows-amd64/LICENSE", "text"},
});

// The walk goes by name and enters a folder before looking at the next one: a/deep/esptool.exe is
// found before b/ESPTOOL.EXE although it lies deeper, because "a" sorts before "b".
TEST(FindFileUnder, NameOrderDepthFirstAnyCase) {
    const fs::path root = zhtest::freshTempDir();
    zhtest::writeText(root / "b" / "ESPTOOL.EXE", "1");
    zhtest::writeText(root / "a" / "deep" / "esptool.exe", "2");
    zhtest::writeText(root / "c.exe", "3");
    fs::create_directories(root / "esptool.exe");  // a folder of that name is not the file
    EXPECT_EQ(firmware::findFileUnder(util::pathString(root), "esptool.exe"), util::pathString(root / "a" / "deep" / "esptool.exe"));
    fs::remove_all(root / "a");
    // The name matches in any case, but the result keeps the spelling on disk, not the one asked
    // for.
    EXPECT_EQ(firmware::findFileUnder(util::pathString(root), "esptool.exe"), util::pathString(root / "b" / "ESPTOOL.EXE"));
    // A root that does not exist gives an empty string, the same answer as no match, instead of an
    // exception.
    EXPECT_EQ(firmware::findFileUnder(util::pathString(root / "missing"), "esptool.exe"), "");
    fs::remove_all(root);
}

// One server process serves the whole suite, while the release record and the environment are set
// up anew for each test. Tests may edit the release member after SetUp, because the slot hands out
// its address and not a copy.
class EsptoolDownload : public zhtest::SettingsTest {
protected:
    static void SetUpTestSuite() { shared = new zhtest::DownloadServerProcess(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        SettingsTest::SetUp();
        // A skip in SetUp leaves out the test body but still runs TearDown, so TearDown may only
        // undo things that can be undone without the lines below having run.
        if (!server.ok()) GTEST_SKIP() << "download server: " << server.error();
        env.set("SSL_CERT_FILE", server.cert());
        // An override set on the developer's machine would win over the download and bypass
        // everything tested here; an empty value counts as not set.
        env.set("VX_ESPTOOL", "");
        server.put("esptool.zip", kTool);
        release = {"test", server.https() + "/files/esptool.zip", util::sha256Hex(kTool), kTool.size(), "esptool.exe"};
        // The lambda holds this and returns a pointer into the fixture, so it must not outlive the
        // test. TearDown puts the lookup by system name back for that reason.
        firmware::esptoolReleaseSlot() = [this] { return &release; };
    }
    void TearDown() override {
        // The flash record belongs to the process, not the fixture. A test that called begin()
        // leaves it running, and the next begin() would be refused.
        firmware::displayFlash().set([](firmware::FlashState& s) { s = {}; });
        firmware::esptoolReleaseSlot() = [] { return firmware::esptoolReleaseFor(platform::systemName()); };
        SettingsTest::TearDown();
    }
    // Folds both outcomes into one string to compare. The "found " prefix keeps an unexpected
    // success from passing as an error text and shows the path when a check fails.
    std::string errorOf(const util::Result<std::string>& r) { return r ? "found " + *r : r.error(); }
    static inline zhtest::DownloadServerProcess* shared = nullptr;
    // Bound when the fixture object is constructed, which GoogleTest does after SetUpTestSuite, so
    // shared already points to the server.
    zhtest::DownloadServerProcess& server = *shared;
    firmware::esptoolRelease release;
};

TEST_F(EsptoolDownload, ArchiveIsCheckedBeforeAnythingIsUnpacked) {
    const std::string dir = util::pathString(root / "unpack");
    auto exe = firmware::downloadEsptool(release, dir);
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(*exe, util::pathString(root / "unpack" / "esptool-windows-amd64" / "esptool.exe"));
    EXPECT_EQ(zhtest::readText(*exe), "the tool");

    struct Case {
        const char* what;
        std::string url, sha256;
        std::string want;
    };
    server.put("evil.zip", zipwriter::build({{"../evil.dll", "x"}}));
    server.put("empty.zip", zipwriter::build({{"readme.txt", "x"}}));
    // The archives are built a second time for their digests, which relies on the writer giving
    // identical bytes for identical entries. The digests must be right here, or these cases would
    // end at the fingerprint check and never reach the unpacking.
    const std::string evilSha = util::sha256Hex(zipwriter::build({{"../evil.dll", "x"}}));
    const std::string emptySha = util::sha256Hex(zipwriter::build({{"readme.txt", "x"}}));
    const Case cases[] = {
        {"digest mismatch", release.url, std::string(64, '0'), "the downloaded esptool did not match its expected fingerprint"},
        {"not found", server.https() + "/files/gone.zip", release.sha256, "could not download esptool: HTTP 404 Not Found"},
        {"plain address", server.http() + "/files/esptool.zip", release.sha256,
         "could not download esptool: Get \"" + server.http() + "/files/esptool.zip\": only HTTPS downloads are allowed"},
        {"hostile archive", server.https() + "/files/evil.zip", evilSha, "unsafe path in zip: ../evil.dll"},
        {"no program inside", server.https() + "/files/empty.zip", emptySha, "esptool.exe not found after download"},
    };
    for (const auto& c : cases) {
        const fs::path out = root / "case";
        fs::remove_all(out);
        fs::create_directories(out);
        // Only the address and digest are replaced. The size stays that of kTool although the
        // other two archives are smaller, so a smaller download must still get as far as its own
        // error.
        firmware::esptoolRelease r = release;
        r.url = c.url;
        r.sha256 = c.sha256;
        EXPECT_EQ(errorOf(firmware::downloadEsptool(r, util::pathString(out))), c.want) << c.what;
        // The last case is a valid archive that merely lacks the program, so its readme is
        // unpacked before the search fails. The other cases must leave the folder empty.
        if (std::string(c.what) != "no program inside") {
            EXPECT_TRUE(fs::is_empty(out)) << c.what << ": something was unpacked";
        }
    }
    // Unpacked into root/case, the entry ../evil.dll would land exactly here.
    EXPECT_FALSE(fs::exists(root / "evil.dll"));
}

TEST_F(EsptoolDownload, SettingsFolderCopyIsProtectedReusedAndRefusedWhenOthersCanChangeIt) {
    // Clears the record and marks it running, so the step and log line checked below can only come
    // from ensureEsptool.
    firmware::displayFlash().begin();
    auto exe = firmware::ensureEsptool();
    ASSERT_TRUE(exe) << exe.error();
    const fs::path tooldir = dir / "esptool";
    EXPECT_EQ(*exe, util::pathString(tooldir / "esptool-windows-amd64" / "esptool.exe"));
    EXPECT_FALSE(platform::writableByOthers(util::pathString(tooldir)));
    auto s = firmware::flashSnapshot();
    EXPECT_EQ(s.Step, "Downloading the flashing tool (esptool, one time only)");
    EXPECT_EQ(s.Log.back(), "Downloading esptool...");

    // Found again without a second download.
    server.put("esptool.zip", "gone");
    // The served bytes no longer match the digest, so a second download would fail; success means
    // the copy on disk was used.
    auto again = firmware::ensureEsptool();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *exe);

    if (util::startsWith(platform::systemName(), "linux-")) {
        // Only the program file is opened to others, not its folder, and the refusal still has to
        // come. The check is limited to Linux because std::filesystem permissions on Windows
        // control little more than the read-only attribute.
        fs::permissions(*exe, fs::perms::others_write, fs::perm_options::add);
        EXPECT_EQ(errorOf(firmware::ensureEsptool()),
                  "esptool in " + util::pathString(tooldir) +
                      " can be changed by other users of this PC, so it is not started: ask an administrator to "
                      "delete that folder, then try again");
    }
    // VX_ESPTOOL wins over everything, taken as it is.
    env.set("VX_ESPTOOL", "C:\\tools\\esptool.exe");
    // On Linux the copy in the settings folder is still writable by others at this point, so the
    // override also has to come before that refusal.
    EXPECT_EQ(errorOf(firmware::ensureEsptool()), "found C:\\tools\\esptool.exe");
}

TEST_F(EsptoolDownload, DownloadErrorsAskToCheckTheConnection) {
    // Well formed but wrong, so the download itself succeeds and the fingerprint check fails.
    // ensureEsptool adds the hint about the connection; downloadEsptool returns the bare message.
    release.sha256 = std::string(64, 'f');
    EXPECT_EQ(errorOf(firmware::ensureEsptool()),
              "the downloaded esptool did not match its expected fingerprint (check the internet connection)");
    EXPECT_TRUE(fs::is_empty(dir / "esptool"));
}

TEST(EsptoolOnPath, WithoutAReleaseDownload) {
    if (!util::startsWith(platform::systemName(), "linux-")) GTEST_SKIP() << "every Windows system has a release";
    zhtest::EnvGuard env;
    const fs::path bin = zhtest::freshTempDir();
    env.set("VX_ESPTOOL", "");
    env.set("PATH", util::pathString(bin));
    // A null release means there is nothing to download for this system, which sends the search to
    // PATH. PATH holds just one empty folder, so an esptool installed on the machine cannot be
    // picked up.
    firmware::esptoolReleaseSlot() = [] { return static_cast<const firmware::esptoolRelease*>(nullptr); };
    auto r = firmware::ensureEsptool();
    EXPECT_EQ(r ? *r : r.error(),
              "esptool was not found: install esptool 5 or later (for example with \"pipx install esptool\") or set "
              "VX_ESPTOOL to its path");
    zhtest::writeText(bin / "esptool", "#!/bin/sh\n");
    // A freshly written text file has no execute bit, and a search of PATH looks for files that
    // can be run.
    fs::permissions(bin / "esptool", fs::perms::owner_all);
    r = firmware::ensureEsptool();
    EXPECT_EQ(r ? *r : r.error(), util::pathString(bin / "esptool"));
    // There is no fixture to restore the slot. The checks above are all EXPECT, which do not leave
    // the test on failure, so this line is still reached.
    firmware::esptoolReleaseSlot() = [] { return firmware::esptoolReleaseFor(platform::systemName()); };
    fs::remove_all(bin);
}

}  // namespace
