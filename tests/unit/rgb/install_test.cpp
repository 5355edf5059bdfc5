// Finding, downloading, starting and keeping OpenRGB, with a stand-in OpenRGB program (a
// script, on Windows a program, that records how it was started and stays running), archives
// from the download server, and the control panel's two routes.
#include "rgb/openrgb_install.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <filesystem>

#include "../../tools/zip_writer.h"
#include "../monitor/port_lock.h"
#include "../platform/download_server.h"
#include "../settings/settings_env.h"
#include "panel/routes_openrgb.h"
#include "panel/routes_rgb.h"
#include "platform/actions.h"
#include "platform/env.h"
#include "platform/folder_rights.h"
#include "platform/process.h"
#include "util/digest.h"
#include "util/fs.h"
#include "util/tcp.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rgb::orgbStarter;
using zhtest::eventually;
using zhtest::readText;
using zhtest::writeText;

class OpenRGB : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        fs::create_directories(root / "tmp");
        env.set("TMPDIR", util::pathString(root / "tmp"));
        if (windows()) {
            env.set("TMP", util::pathString(root / "tmp"));
            env.set("TEMP", util::pathString(root / "tmp"));
            // Wine's own process lister prints nothing: the build's lister answers instead.
            const std::string lister = util::joinPath(util::joinPath(platform::programDir(), ".."), "process-list");
            env.set("PATH", lister + ";" + platform::getEnv("PATH"));
        }
        env.set("ProgramFiles", util::pathString(root / "pf"));
        env.set("SystemDrive", "");
        env.set("LOCALAPPDATA", util::pathString(root / "local"));
        env.set("ZH_ORGB_LOG", util::pathString(root / "starts.log"));
        fs::create_directories(dir);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        stopStandins();
        SettingsTest::TearDown();
    }
    // A stand-in still on its way to its own name escapes one stop: stop until none runs. (Windows
    // keeps a running program's file and folders from being removed.)
    static void stopStandins() {
        for (int i = 0; i < 40; ++i) {
            (void)platform::stopProgram(rgb::orgbProgram);
            std::this_thread::sleep_for(50ms);
            if (!platform::programRunning(rgb::orgbProgram)) break;
        }
    }
    // The stand-in: records its arguments and working folder, then stays running under its name.
    // Windows runs only programs: there it is the stand-in program built beside the tests.
    static std::string standin() {
        if (windows()) {
            auto bytes = util::readFile(util::joinPath(util::joinPath(platform::programDir(), ".."),
                                                       platform::programFileName("orgb_standin")));
            return bytes ? *bytes : std::string();
        }
        return "#!/bin/bash\necho \"$* in $(pwd)\" >> \"$ZH_ORGB_LOG\"\nexec -a \"$0\" sleep 600\n";
    }
    fs::path place(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        const fs::path program = folder / platform::programFileName(name);
        writeText(program, standin());
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        return program;
    }
    fs::path settingsCopy() { return dir / "OpenRGB" / "OpenRGB Windows 64-bit"; }
    fs::path programFilesCopy() { return root / "pf" / "Zentrova Helmsdeck" / "OpenRGB"; }
    fs::path ownCopy() { return root / "local" / "Zentrova Helmsdeck" / "OpenRGB"; }
    std::vector<std::string> starts() {
        auto lines = util::split(readText(root / "starts.log"), '\n');
        lines.pop_back();
        return lines;
    }
    static bool windows() { return platform::systemName().starts_with("windows"); }
    // The service's copy must be protected, as the service leaves it.
    void protect(const fs::path& p) {
        for (fs::path d = p; d != dir; d = d.parent_path()) {
            if (windows())
                ASSERT_TRUE(platform::protectFolder(util::pathString(d)));
            else
                fs::permissions(d, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        }
    }
    // The program's file in the copy of the shared settings folder.
    fs::path settingsProgram() { return settingsCopy() / platform::programFileName("OpenRGB"); }

    // OpenRGB's program owns port 6742: the tests that start and stop it by name take that
    // port's turn for their whole run, so they never stop or count each other's programs.
    zhtest::PortLock turn{6742};
};

TEST_F(OpenRGB, FoundInItsPlacesInOrderInAnyLetterCase) {
    EXPECT_EQ(rgb::findOpenRGBExe(), "");
    const auto own = place(ownCopy(), "OPENRGB");
    EXPECT_EQ(rgb::findOpenRGBExe(), util::pathString(own));
    const auto pf = place(programFilesCopy() / "bin", "OpenRGB");
    EXPECT_EQ(rgb::findOpenRGBExe(), util::pathString(pf));
    const auto mine = place(settingsCopy(), "openrgb");
    EXPECT_EQ(rgb::findOpenRGBExe(), util::pathString(mine));
    // A folder of that name is no program.
    fs::remove(mine);
    fs::create_directories(settingsCopy() / "a" / "OpenRGB");
    EXPECT_EQ(rgb::findOpenRGBExe(), util::pathString(pf));
}

TEST_F(OpenRGB, TheServiceStartsOnlyWhatOthersCannotChangeAndNeverFromProfiles) {
    place(ownCopy(), "OpenRGB");
    EXPECT_EQ(util::errorOf(rgb::startOpenRGBServer(orgbStarter::service)), "OpenRGB.exe was not found");
    const auto exe = place(settingsCopy(), "OpenRGB");
    // Opening a file to other users by its mode bits is a POSIX matter; the folder rights tests
    // hold the Windows side of the check.
    if (!windows()) {
        fs::permissions(exe, fs::perms::others_write, fs::perm_options::add);
        const std::string refused = "OpenRGB in " + util::pathString(dir / "OpenRGB") +
                                    " can be changed by other users of this PC, so it is not started";
        EXPECT_EQ(util::errorOf(rgb::startOpenRGBServer(orgbStarter::service)), refused);
        protect(exe);
        fs::permissions(dir / "OpenRGB", fs::perms::group_write, fs::perm_options::add);
        EXPECT_EQ(util::errorOf(rgb::startOpenRGBServer(orgbStarter::service)), refused);
    }
    protect(exe);
    ASSERT_TRUE(rgb::startOpenRGBServer(orgbStarter::service));
    ASSERT_TRUE(eventually([&] { return starts().size() == 1; }));
    EXPECT_EQ(starts()[0], "--server --startminimized in " + util::pathString(settingsCopy()));
    // The user's own copy is the panel's to start.
    stopStandins();
    fs::remove_all(dir / "OpenRGB");
    ASSERT_TRUE(rgb::startOpenRGBServer(orgbStarter::user));
    ASSERT_TRUE(eventually([&] { return starts().size() == 2; }));
    EXPECT_EQ(starts()[1], "--server --startminimized in " + util::pathString(ownCopy()));
}

TEST_F(OpenRGB, KeeperStartsOnlyWhenNothingRunsOrAnswersAndNotTooSoon) {
    zhtest::FakeClock clock;
    protect(place(settingsCopy(), "OpenRGB"));
    util::sleepFor(200s);
    ASSERT_EQ(rgb::openRGBToStart(orgbStarter::service).value_or("?"), util::pathString(settingsProgram()));
    ASSERT_FALSE(util::tcpAccepts("127.0.0.1:6742", 800ms));
    ASSERT_FALSE(platform::programRunning(rgb::orgbProgram));
    rgb::keepOpenRGBServer();  // nothing runs or answers
    ASSERT_TRUE(eventually([] { return platform::programRunning(rgb::orgbProgram); }));
    ASSERT_TRUE(platform::stopProgram(rgb::orgbProgram));
    ASSERT_TRUE(eventually([] { return !platform::programRunning(rgb::orgbProgram); }));
    util::sleepFor(100s);
    rgb::keepOpenRGBServer();  // within 120 s of the start
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 6742});
        util::sleepFor(30s);
        rgb::keepOpenRGBServer();  // the server answers
    }
    EXPECT_EQ(starts().size(), 1u);
    rgb::keepOpenRGBServer();
    ASSERT_TRUE(eventually([&] { return starts().size() == 2; }));
    ASSERT_TRUE(eventually([] { return platform::programRunning(rgb::orgbProgram); }));
    util::sleepFor(121s);
    rgb::keepOpenRGBServer();  // a process runs without answering: left alone
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(starts().size(), 2u);
}

class OpenRGBDownload : public OpenRGB {
protected:
    static void SetUpTestSuite() { shared = new zhtest::DownloadServerProcess(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        OpenRGB::SetUp();
        if (IsSkipped()) return;
        if (!server.ok()) GTEST_SKIP() << "download server: " << server.error();
        env.set("SSL_CERT_FILE", server.cert());
        saved = rgb::orgbSourcesSlot();
    }
    void TearDown() override {
        rgb::orgbSourcesSlot() = saved;
        OpenRGB::TearDown();
    }
    std::string url(const std::string& name) { return server.https() + "/files/" + name; }
    static inline zhtest::DownloadServerProcess* shared = nullptr;
    zhtest::DownloadServerProcess& server = *shared;
    rgb::orgbSources saved;
};

TEST_F(OpenRGBDownload, LatestOrTheCheckedFixedArchive) {
    const std::string good = zipwriter::build(
        {{.name = platform::programFileName("OpenRGB Windows 64-bit/OpenRGB"), .data = standin(), .unixMode = 0100755}});
    const std::string hostile = zipwriter::build(
        {{.name = "ok.txt", .data = "x"}, {.name = "../evil.dll", .data = "x"}, {.name = "OpenRGB", .data = "x"}});
    const std::string empty = zipwriter::build({{.name = "readme.txt", .data = "x"}});
    server.put("good.zip", good);
    server.put("hostile.zip", hostile);
    server.put("empty.zip", empty);
    server.put("release.json", R"({"assets":[{"name":"OpenRGB_1.2_Windows_32.zip","browser_download_url":"x"},)"
                               R"({"name":"OpenRGB_1.2_Windows_64_abc.zip","browser_download_url":")" +
                                   url("good.zip") + R"("}]})");
    server.put("norelease.json", R"({"assets":[{"name":"OpenRGB_1.2_Windows_64.7z","browser_download_url":"x"}]})");
    const std::string failed = "OpenRGB download failed (check your internet connection): ";
    const struct {
        const char* name;
        std::string api, fallback, sha;
        std::string error;
    } cases[] = {
        {"latest release", url("release.json"), server.https() + "/status/404", "", ""},
        {"API refused, fixed archive", server.https() + "/status/403", url("good.zip"), util::sha256Hex(good), ""},
        {"no Windows zip, fixed archive", url("norelease.json"), url("good.zip"), util::sha256Hex(good), ""},
        {"fixed archive differs", server.https() + "/status/403", url("good.zip"), util::sha256Hex("other"),
         failed + "the downloaded OpenRGB archive did not match its expected fingerprint"},
        {"hostile archive", server.https() + "/status/403", url("hostile.zip"), util::sha256Hex(hostile),
         failed + "unsafe path in zip: ../evil.dll"},
        {"no program inside", server.https() + "/status/403", url("empty.zip"), util::sha256Hex(empty),
         "OpenRGB.exe was not found in the download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stopStandins();
        fs::remove_all(dir / "OpenRGB");
        rgb::orgbSourcesSlot() = {c.api, c.fallback, c.sha};
        EXPECT_EQ(util::errorOf(rgb::installOpenRGB(orgbStarter::service)), c.error);
        EXPECT_FALSE(fs::exists(dir / "evil.dll"));
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
        if (windows())
            EXPECT_FALSE(platform::writableByOthers(util::pathString(dir / "OpenRGB")));
        else
            EXPECT_EQ(fs::status(dir / "OpenRGB").permissions() & (fs::perms::group_write | fs::perms::others_write),
                      fs::perms::none);
        if (c.error.empty()) {
            EXPECT_EQ(rgb::findOpenRGBExe(), util::pathString(settingsProgram()));
            EXPECT_TRUE(eventually([&] { return platform::programRunning(rgb::orgbProgram); }));
        }
    }
}

util::ojson json(const panel::Reply& r) {
    auto j = util::parseJSON(r.body);
    EXPECT_TRUE(j) << r.body;
    return j ? *j : util::ojson();
}

TEST_F(OpenRGBDownload, RoutesAskTheServiceWhenItIsAliveAndInstallOnceAtATime) {
    // Two bytes a second apart: the download is still running while the second click comes.
    server.put("slow.zip", "PK");
    rgb::orgbSourcesSlot() = {server.https() + "/status/403", server.https() + "/slow/slow.zip", ""};
    // Without the service the panel downloads into the user's own folder; one download at a time.
    EXPECT_EQ(json(panel::handleOpenRGBInstall({})).dump(), R"({"ok":true})");
    EXPECT_EQ(json(panel::handleOpenRGBInstall({})).dump(), R"({"error":"OpenRGB is already being installed","ok":false})");
    auto state = json(panel::handleRGBState({}))["openrgb"]["install"];
    EXPECT_EQ(state.dump(), R"({"state":"working","msg":"Downloading OpenRGB..."})");
    ASSERT_TRUE(eventually([] { return rgb::orgbStatus().State == "error"; }));
    EXPECT_TRUE(fs::exists(ownCopy()));
    EXPECT_FALSE(fs::exists(dir / "OpenRGB"));
    EXPECT_EQ(json(panel::handleOpenRGBStart({})).dump(), R"({"error":"OpenRGB.exe was not found","ok":false})");

    // With the service alive: request files only.
    writeText(file("agent.json"), R"({"time":)" + std::to_string(util::unixSeconds(util::now())) + "}");
    EXPECT_EQ(json(panel::handleOpenRGBStart({})).dump(), R"({"ok":true})");
    EXPECT_TRUE(fs::exists(file("start.request")));
    EXPECT_EQ(json(panel::handleOpenRGBInstall({})).dump(), R"({"ok":true})");
    EXPECT_TRUE(fs::exists(file("openrgb.request")));
    EXPECT_EQ(json(panel::handleOpenRGBInstall({})).dump(), R"({"error":"OpenRGB is already being installed","ok":false})");
    EXPECT_EQ(json(panel::handleRGBState({}))["openrgb"]["install"]["state"], "working");
    EXPECT_FALSE(platform::programRunning(rgb::orgbProgram));
}

}  // namespace
