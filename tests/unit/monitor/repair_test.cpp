// LibreHardwareMonitor's repair, start, restart and reinstall with the stand-in program in a
// shipped archive, downloads from the download server, and the PawnIO driver's attempts.
#include "monitor/hwrepair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "../../tools/zip_writer.h"
#include "../platform/download_server.h"
#include "../settings/settings_env.h"
#include "monitor/tools.h"
#include "monitor/watchdog.h"
#include "platform/actions.h"
#include "platform/env.h"
#include "platform/process.h"
#include "port_lock.h"
#include "util/digest.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zhtest::eventually;
using zhtest::readText;
using zhtest::writeText;

// The settings file a repair has to leave beside the program, compared character for character. It
// is 296 bytes with bare line feeds, a figure the repair test also checks, so a change to this
// text has to change that number too.
const char* const configText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n  <appSettings>\n"
    "    <add key=\"runWebServerMenuItem\" value=\"true\" />\n    <add key=\"listenerPort\" value=\"8085\" />\n"
    "    <add key=\"startMinMenuItem\" value=\"true\" />\n    <add key=\"minTrayMenuItem\" value=\"true\" />\n"
    "  </appSettings>\n</configuration>\n";

// Expected when there is no program and no archive to unpack one from.
const std::string missingText =
    "LibreHardwareMonitor is missing and the copy that comes with Zentrova Helmsdeck is not there either: "
    "reinstall Zentrova Helmsdeck";
// Expected when the archive unpacks without an error but the program is not in the folder
// afterwards.
const std::string antivirusText =
    "LibreHardwareMonitor was unpacked but its program is missing - an antivirus may be removing it; allow "
    "LibreHardwareMonitor.exe in your antivirus";

// The bytes of a stand-in program built beside the test program.
std::string standinBytes(const std::string& name = "lhm_standin") {
    const std::string path = platform::findProgram(
        util::joinPath(util::joinPath(platform::programDir(), ".."), platform::programFileName(name)));
    auto bytes = util::readFile(path);
    return bytes ? *bytes : std::string();
}

// An archive holding the stand-in under LibreHardwareMonitor's program name.
std::string lhmArchive() {
    // Octal 0100755 is a regular file with rwxr-xr-x: the execute bits a Unix system needs before
    // it will start the unpacked program. The second entry lies in a subfolder, so unpacking has
    // to create folders too.
    return zipwriter::build({{.name = platform::programFileName("LibreHardwareMonitor"), .data = standinBytes(),
                              .unixMode = 0100755},
                             {.name = "lib/readme.txt", .data = "x"}});
}

// Points the repair code at a program folder, temporary folder and start log under the test's own
// root, and undoes the process-wide hooks afterwards, so that the tests can unpack, start and stop
// the monitor without touching a real installation.
class Monitor : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        // Every test here may start the monitor, and ending it ends every process of that
        // name: the whole test, its ending included, holds port 8085's turn.
        port.emplace(8085);
        // Has to come before the lines below, which use the root folder and the environment the
        // base class provides.
        SettingsTest::SetUp();
        install = root / "program";
        fs::create_directories(install);
        fs::create_directories(root / "tmp");
        env.set("TMPDIR", util::pathString(root / "tmp"));
        env.set("TEMP", util::pathString(root / "tmp"));
        env.set("TMP", util::pathString(root / "tmp"));
        env.set("ZH_LHM_STANDIN_LOG", util::pathString(root / "starts.log"));
        // The lambda holds its own copy of the path, so the hook doesn't depend on this fixture
        // object.
        monitor::installDirSource() = [d = util::pathString(install)] { return d; };
    }
    // Undoes SetUp in an order that matters: the program is stopped while the port's turn is still
    // held, and the turn is given up last, so that another test program can't take port 8085 while
    // this one's monitor is still being ended.
    void TearDown() override {
        (void)platform::stopProgram(monitor::lhmProgram);
        monitor::installDirSource() = [] { return platform::programDir(); };
        monitor::pawnIOCheck() = monitor::pawnIOInstalled;
        SettingsTest::TearDown();
        port.reset();
    }
    // Puts the bytes where the repair looks for the shipped copy. They aren't checked, so a test
    // can ship garbage on purpose.
    void ship(const std::string& archive) { writeText(install / "LibreHardwareMonitor.zip", archive); }
    fs::path lhmDir() const { return install / "LibreHardwareMonitor"; }
    // Counts the lines of the start log, one per start. Two starts leave two lines ending in a
    // newline, which split into three pieces, the last one empty, so one is taken off.
    size_t starts() { return util::split(readText(root / "starts.log"), '\n').size() - 1; }

    fs::path install;
    // Optional so that SetUp and TearDown choose when the turn is taken and released, instead of
    // the fixture's construction and destruction.
    std::optional<zhtest::PortLock> port;
};

TEST_F(Monitor, RepairUnpacksTheShippedCopyOrSaysWhy) {
    const struct {
        const char* name;
        // No value means that no archive is shipped at all, unlike an archive with bad content.
        std::optional<std::string> archive;
        // Empty means the repair has to succeed, and then the settings file and program are
        // checked as well.
        std::string error;
    } cases[] = {
        {"sound", lhmArchive(), ""},
        {"no copy", std::nullopt, missingText},
        {"no program inside", zipwriter::build({{.name = "readme.txt", .data = "x"}}), antivirusText},
        {"hostile", zipwriter::build({{.name = "../evil.dll", .data = "x"}}),
         "could not unpack LibreHardwareMonitor: unsafe path in zip: ../evil.dll"},
        {"not a zip", std::string("PK nonsense"), "could not unpack LibreHardwareMonitor: zip: not a valid zip file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither folder nor archive; a program left by the first case would
        // otherwise make the later repairs succeed without unpacking.
        fs::remove_all(lhmDir());
        fs::remove(install / "LibreHardwareMonitor.zip");
        if (c.archive) ship(*c.archive);
        auto st = monitor::repairLHM();
        EXPECT_EQ(util::errorOf(st), c.error);
        // Both places are checked because "../evil.dll" lands in the program folder when resolved
        // from the monitor's folder, and in the root when resolved from the program folder.
        EXPECT_FALSE(fs::exists(root / "evil.dll"));
        EXPECT_FALSE(fs::exists(install / "evil.dll"));
        if (c.error.empty()) {
            EXPECT_EQ(readText(lhmDir() / "LibreHardwareMonitor.config"), configText);
            // The size catches newline translation that a text-mode read could hide: with nine
            // lines, carriage returns would make it 305 bytes.
            EXPECT_EQ(fs::file_size(lhmDir() / "LibreHardwareMonitor.config"), 296u);
            EXPECT_TRUE(fs::exists(monitor::lhmExe()));
        }
    }
    // A program that is there is left alone, settings file and all.
    ship(lhmArchive());
    ASSERT_TRUE(monitor::repairLHM());
    writeText(lhmDir() / "LibreHardwareMonitor.config", "mine");
    // The table above shows that such an archive fails when it is opened, so success here proves
    // that the repair didn't reach for it.
    ship("not even a zip");
    ASSERT_TRUE(monitor::repairLHM());
    EXPECT_EQ(readText(lhmDir() / "LibreHardwareMonitor.config"), "mine");
}

TEST_F(Monitor, StartsOnceInItsOwnFolderAndRestartsAtMostOnceAMinute) {
    zhtest::FakeClock clock;
    ship(lhmArchive());
    ASSERT_TRUE(monitor::startLHMDirect());
    ASSERT_TRUE(eventually([] { return monitor::portOpen("127.0.0.1:8085"); }));
    // Started in its own folder (the log holds the working folder as the program saw it).
    EXPECT_TRUE(fs::equivalent(util::u8path(util::trim(readText(root / "starts.log"))), lhmDir()));
    // Answering: nothing more is started.
    ASSERT_TRUE(monitor::startLHMDirect());
    EXPECT_EQ(starts(), 1u);

    ASSERT_TRUE(platform::stopProgram(monitor::lhmProgram));
    // The port has to be seen closed first, or the next check for an open port could be answered
    // by the old process.
    ASSERT_TRUE(eventually([] { return !monitor::portOpen("127.0.0.1:8085"); }));
    util::sleepFor(61s);  // whatever an earlier attempt noted lies a minute back
    EXPECT_TRUE(monitor::restartLHM());
    ASSERT_TRUE(eventually([] { return monitor::portOpen("127.0.0.1:8085"); }));
    EXPECT_EQ(starts(), 2u);
    ASSERT_TRUE(platform::stopProgram(monitor::lhmProgram));
    ASSERT_TRUE(eventually([] { return !monitor::portOpen("127.0.0.1:8085"); }));
    // Ten seconds after the last restart is too soon. The further 51 make 61, past the minute.
    // This also shows that a refused call doesn't begin a new minute: counted from the refusal,
    // only 51 seconds would have gone by.
    util::sleepFor(10s);
    EXPECT_FALSE(monitor::restartLHM());
    util::sleepFor(51s);
    EXPECT_TRUE(monitor::restartLHM());
    ASSERT_TRUE(eventually([] { return monitor::portOpen("127.0.0.1:8085"); }));
    EXPECT_EQ(starts(), 3u);
}

// Adds a download server, shared by the suite's tests, and puts the download sources back after
// each test.
class Downloads : public Monitor {
protected:
    // GoogleTest runs this before it constructs the first fixture, which the reference member
    // below relies on: it is bound to the shared server at construction.
    static void SetUpTestSuite() { shared = new zhtest::DownloadServerProcess(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        Monitor::SetUp();
        // GoogleTest still runs TearDown after a skip here, so the port's turn and the hooks taken
        // by the base SetUp are given back.
        if (!server.ok()) GTEST_SKIP() << "download server: " << server.error();
        // Lets https downloads be verified against the test server's own certificate.
        env.set("SSL_CERT_FILE", server.cert());
        // A copy, because the tests change the fields of the slot in place.
        saved = monitor::repairSourcesSlot();
    }
    void TearDown() override {
        monitor::repairSourcesSlot() = saved;
        Monitor::TearDown();
    }
    std::string url(const std::string& name) { return server.https() + "/files/" + name; }

    static inline zhtest::DownloadServerProcess* shared = nullptr;
    zhtest::DownloadServerProcess& server = *shared;
    monitor::repairSources saved;
};

TEST_F(Downloads, ReinstallReportsEachStageAndFallsBackToTheShippedCopy) {
    // The stand-in is a real program: each of the twenty one-second waits for its web server
    // gives it a tenth of a real second to get going (a program start under Wine takes a few).
    zhtest::FakeClock clock(100ms);
    // The sensor driver is there: its own attempts are the next test's.
    monitor::pawnIOCheck() = [] { return true; };
    const std::string good = lhmArchive();
    server.put("lhm.zip", good);
    const std::string download = "Downloading LibreHardwareMonitor...", fallback =
        "Download failed; using the copy that comes with Helmsdeck...",
        installing = "Installing LibreHardwareMonitor...", starting = "Starting LibreHardwareMonitor...";
    // The fallback message is expected only where a shipped copy exists; without one, a failed
    // download ends after the first message, and the error carries the reason for the failure.
    const struct {
        const char* name;
        std::string url, sha;
        bool shipped, silent;
        std::vector<std::string> progress;
        std::string error;
    } cases[] = {
        {"pinned download", url("lhm.zip"), util::sha256Hex(good), false, false, {download, installing, starting}, ""},
        {"digest differs", url("lhm.zip"), std::string(64, '0'), true, false,
         {download, fallback, installing, starting}, ""},
        {"no network", "https://127.0.0.1:1/lhm.zip", util::sha256Hex(good), true, false,
         {download, fallback, installing, starting}, ""},
        {"404 and no copy", server.https() + "/status/404", "", false, false, {download},
         "could not download LibreHardwareMonitor (HTTP 404), and the copy that comes with Helmsdeck is missing"},
        {"digest differs and no copy", url("lhm.zip"), std::string(64, '0'), false, false, {download},
         "could not download LibreHardwareMonitor (the download did not match its expected fingerprint), and the "
         "copy that comes with Helmsdeck is missing"},
        {"web server never opens", url("lhm.zip"), util::sha256Hex(good), false, true,
         {download, installing, starting},
         "LibreHardwareMonitor was installed but did not start its web server within 20 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)platform::stopProgram(monitor::lhmProgram);
        // A monitor still answering from the previous case would make the silent case look like a
        // successful start.
        ASSERT_TRUE(eventually([] { return !monitor::portOpen("127.0.0.1:8085"); }));
        fs::remove_all(lhmDir());
        fs::remove(install / "LibreHardwareMonitor.zip");
        if (c.shipped) ship(good);
        env.set("ZH_LHM_STANDIN_SILENT", c.silent ? "1" : "");
        monitor::repairSourcesSlot().lhmUrl = c.url;
        monitor::repairSourcesSlot().lhmSha256 = c.sha;
        std::vector<std::string> seen;
        // Collects the messages in order; the comparison below therefore fails on a missing, extra
        // or swapped stage.
        auto st = monitor::reinstallLHM([&](const std::string& m) { seen.push_back(m); });
        EXPECT_EQ(util::errorOf(st), c.error);
        EXPECT_EQ(seen, c.progress);
        // The temporary download has to be gone after failures as well as successes.
        EXPECT_FALSE(fs::exists(root / "tmp" / "ZH-LibreHardwareMonitor.zip"));
        // A shipped archive must survive the reinstall, and a download must not be left in its
        // place.
        EXPECT_EQ(fs::exists(install / "LibreHardwareMonitor.zip"), c.shipped);
        if (c.error.empty()) {
            EXPECT_EQ(readText(lhmDir() / "LibreHardwareMonitor.config"), configText);
        }
    }
}

// The setup stand-in with a last line saying how it ends; it records its arguments in
// ZH_SETUP_STANDIN_LOG.
std::string setupStandin(int status) {
    // Text after the end of an executable doesn't stop it from loading, so the ending can be
    // appended. It also gives each exit status different bytes, and so a different digest to pin.
    return standinBytes("setup_standin") + "\nZH-SETUP-STANDIN {\"exit\": " + std::to_string(status) + "}\n";
}

TEST_F(Downloads, PawnIOIsTriedAtMostEveryTenMinutesFromAcceptedSourcesOnly) {
    zhtest::FakeClock clock;
    // Stays false even after a setup has run, so the expected installedNow comes from the setup's
    // exit code and not from a second look for the driver.
    monitor::pawnIOCheck() = [] { return false; };
    const std::string marker = util::pathString(root / "setup.log");
    env.set("ZH_SETUP_STANDIN_LOG", marker);
    const std::string ok = setupStandin(0), failing = setupStandin(7);
    server.put("ok.exe", ok);
    server.put("failing.exe", failing);
    // Offered as the latest release but never meant to run: if it did, the log would exist and the
    // error would be about the setup's exit code.
    server.put("other.exe", setupStandin(1));
    auto& src = monitor::repairSourcesSlot();
    const std::string notFound = server.https() + "/status/404";
    const std::string wait = "PawnIO (the sensor driver) is not installed; Helmsdeck will try again shortly";
    const std::string notDownloaded = "PawnIO (the sensor driver) is not installed and could not be downloaded: ";
    struct pawnCase {
        const char* name;
        std::string pinned, sha, latest;
        bool installedNow;
        std::string error;
        // The arguments the setup logged; empty means that it must not have run.
        std::string ran;
    };
    // When the pinned download is refused the latest release is tried, and the error is the one
    // from that last try: a signature complaint in the third case, not a digest one.
    std::vector<pawnCase> cases = {
        {"pinned", url("ok.exe"), util::sha256Hex(ok), notFound, true, "", "-install -silent\n"},
        {"pinned setup fails", url("failing.exe"), util::sha256Hex(failing), notFound, false,
         "PawnIO setup failed (code 7)", "-install -silent\n"},
        // The latest release needs the system's word on its signer: none here, or (on Windows,
        // from the recording PowerShell) a valid signature by someone else.
        {"pinned digest differs", url("ok.exe"), util::sha256Hex("else"), url("other.exe"), false,
         notDownloaded + "the downloaded PawnIO setup is not validly signed", ""},
        {"nothing to download", notFound, "", notFound, false, notDownloaded + "HTTP 404", ""},
    };
    const bool windows = platform::systemName().starts_with("windows");
    if (windows) {
        // The restart codes fit only a Windows exit status.
        env.set("PATH", util::joinPath(util::joinPath(platform::programDir(), ".."), "fake-windows-tools"));
        // The recorded answer has two lines, the signature's status and then the signer, so this
        // is a valid signature with the wrong name.
        env.set("ZH_FAKE_POWERSHELL_OUTPUT", "Valid\nCN=Someone Else");
        // Windows installers use 3010 for success with a restart needed and 1641 for success with
        // a restart begun, so both count as installed. A Unix exit status keeps only the low eight
        // bits, which would turn them into 194 and 105.
        const std::string restart = setupStandin(3010), started = setupStandin(1641);
        server.put("restart.exe", restart);
        server.put("started.exe", started);
        cases.push_back({"restart required", url("restart.exe"), util::sha256Hex(restart), notFound, true, "",
                         "-install -silent\n"});
        cases.push_back({"restart started", url("started.exe"), util::sha256Hex(started), notFound, true, "",
                         "-install -silent\n"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log must come from this case alone, since its absence is what shows that no setup
        // ran.
        fs::remove(marker);
        // Eleven minutes puts every case beyond the ten-minute limit set by the attempt before it.
        util::sleepFor(11min);
        src.pawnPinnedUrl = c.pinned;
        src.pawnPinnedSha256 = c.sha;
        src.pawnLatestUrl = c.latest;
        auto r = monitor::ensurePawnIO();
        EXPECT_EQ(r.installedNow, c.installedNow);
        EXPECT_EQ(util::errorOf(r.err), c.error);
        EXPECT_EQ(fs::exists(marker) ? readText(marker) : "", c.ran);
        EXPECT_FALSE(fs::exists(root / "tmp" / "ZH-PawnIO_setup.exe"));
    }
    if (windows) {
        // The latest release signed by PawnIO's own signer runs.
        env.set("ZH_FAKE_POWERSHELL_OUTPUT", "Valid\n" + src.pawnSigner);
        fs::remove(marker);
        util::sleepFor(11min);
        // With the pinned address failing, only the latest release is left, so its signer decides
        // the outcome.
        src.pawnPinnedUrl = notFound;
        src.pawnLatestUrl = url("ok.exe");
        auto r = monitor::ensurePawnIO();
        EXPECT_TRUE(r.installedNow);
        EXPECT_EQ(util::errorOf(r.err), "");
        EXPECT_EQ(fs::exists(marker) ? readText(marker) : "", "-install -silent\n");
        src.pawnLatestUrl = notFound;
    }
    // A second attempt within ten minutes downloads nothing.
    const size_t requests = server.agents().size();
    // Still inside the ten minutes since the last attempt. The unchanged request count shows that
    // the call was held back before any download, not that a download failed.
    util::sleepFor(9min);
    auto r = monitor::ensurePawnIO();
    EXPECT_EQ(util::errorOf(r.err), wait);
    EXPECT_EQ(server.agents().size(), requests);
    // A user's reinstall is not held back.
    monitor::pawnForgetAttempt();
    // The clock hasn't moved since the refusal, so only forgetting the attempt can let this
    // through. Both addresses answer 404 by now, which gives the download error in place of the
    // wait message.
    EXPECT_EQ(util::errorOf(monitor::ensurePawnIO().err), notDownloaded + "HTTP 404");
    // With the driver in place nothing is attempted.
    monitor::pawnIOCheck() = [] { return true; };
    // An installed driver is a success without an error, but installedNow stays false because this
    // call installed nothing.
    r = monitor::ensurePawnIO();
    EXPECT_FALSE(r.installedNow);
    EXPECT_TRUE(r.err);
}

}  // namespace
