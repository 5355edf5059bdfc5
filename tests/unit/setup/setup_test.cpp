// The installer helper's pure parts: the task document, the installation folder it settles on,
// the OpenRGB choice and the program search. Its runs as a whole are played in
// tests/integration/test_setup_helper.py.
#include <gtest/gtest.h>

#include <filesystem>

#include "../settings/settings_env.h"
#include "platform/process.h"
#include "platform/script_quote.h"
#include "setup/folders.h"
#include "setup/log.h"
#include "setup/openrgb.h"
#include "setup/pawnio.h"
#include "setup/postinstall.h"
#include "util/fs.h"
#include "util/text.h"

namespace fs = std::filesystem;
using zhtest::EnvGuard;
using zhtest::freshTempDir;
using zhtest::writeText;

namespace {

// ASCII text widened to UTF-16 little-endian.
std::string wide(const std::string& ascii) {
    std::string out;
    // Each character gives its own byte and then a zero byte, so "A" becomes 41 00. This is right
    // for ASCII only, where the high byte of the UTF-16 unit is zero.
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// Gives each test a fresh root with the program and data folders redirected into it, so no path
// under test reaches the machine's real installation.
class SetupFolders : public ::testing::Test {
protected:
    void SetUp() override {
        root = freshTempDir();
        env.set("ProgramW6432", util::pathString(root / "pf"));
        env.set("ProgramData", util::pathString(root / "data"));
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    EnvGuard env;
};

}  // namespace

TEST(SetupTask, EscapingInOnePass) {
    // The "&" of an "&amp;" already in the input is escaped again, and the "&" that belongs to a
    // new "&lt;" is not. Quotes stay as they are, which is enough for element text.
    EXPECT_EQ(setup::xmlEsc(R"(Tools & <Co> "x" 'y' &amp;)"), R"(Tools &amp; &lt;Co&gt; "x" 'y' &amp;amp;)");
    EXPECT_EQ(setup::xmlEsc(""), "");
}

// The expected document is spelled out in full as UTF-8 with plain newlines, then converted to the
// bytes Windows is to receive. A deliberate change to the task's settings has to be made here as
// well.
TEST(SetupTask, DocumentByteForByte) {
    const std::string folder = util::pathString(freshTempDir() / "Tools & Co");
    const std::string program = util::joinPath(folder, "ZentrovaHelmsdeckBackground.exe");
    const std::string esc = setup::xmlEsc(program);
    // Makes sure the path really contains an escaped ampersand, so the comparison below covers
    // escaping in both the command and the working directory.
    ASSERT_NE(esc.find("Tools &amp; Co"), std::string::npos);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo>\n"
        "    <Description>Zentrova Helmsdeck background service: sends PC sensor data to the Thermavix display "
        "and starts LibreHardwareMonitor and OpenRGB.</Description>\n"
        "  </RegistrationInfo>\n"
        "  <Triggers>\n"
        "    <LogonTrigger>\n"
        "      <Enabled>true</Enabled>\n"
        "    </LogonTrigger>\n"
        "  </Triggers>\n"
        "  <Principals>\n"
        "    <Principal id=\"Author\">\n"
        "      <UserId>S-1-5-18</UserId>\n"
        "      <RunLevel>HighestAvailable</RunLevel>\n"
        "    </Principal>\n"
        "  </Principals>\n"
        "  <Settings>\n"
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
        "    <AllowHardTerminate>true</AllowHardTerminate>\n"
        "    <StartWhenAvailable>true</StartWhenAvailable>\n"
        "    <IdleSettings>\n"
        "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
        "      <RestartOnIdle>false</RestartOnIdle>\n"
        "    </IdleSettings>\n"
        "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
        "    <Enabled>true</Enabled>\n"
        "    <Hidden>false</Hidden>\n"
        "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
        "    <Priority>5</Priority>\n"
        "    <RestartOnFailure>\n"
        "      <Interval>PT1M</Interval>\n"
        "      <Count>999</Count>\n"
        "    </RestartOnFailure>\n"
        "  </Settings>\n"
        "  <Actions Context=\"Author\">\n"
        "    <Exec>\n"
        "      <Command>" + esc + "</Command>\n"
        "      <WorkingDirectory>" + setup::xmlEsc(folder) + "</WorkingDirectory>\n"
        "    </Exec>\n"
        "  </Actions>\n"
        "</Task>\n";
    std::string crlf;
    // The document is expected with CRLF line ends, so each newline gains a carriage return before
    // widening.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string doc = setup::serviceTaskDocument(program);
    // FF FE is the little-endian byte order mark. Checking it alone first gives a short message
    // when only the mark is wrong.
    EXPECT_EQ(doc.substr(0, 2), "\xFF\xFE");
    // The widening handles ASCII only, so this comparison needs a temporary folder whose path is
    // plain ASCII.
    EXPECT_EQ(doc, "\xFF\xFE" + wide(crlf));
}

TEST(SetupTask, TextOutsideAsciiInUtf16) {
    // U+00FC becomes FC 00 and U+2603 becomes 03 26. U+1F600 lies above U+FFFF and takes the
    // surrogate pair D83D DE00, stored as 3D D8 00 DE. The length is given because the expected
    // text contains zero bytes, where a plain literal would end.
    EXPECT_EQ(util::utf16le("Aü☃😀"), std::string("A\0\xFC\0\x03\x26\x3D\xD8\x00\xDE", 10));
    // A byte that starts no sequence, and a sequence cut short, each stand for U+FFFD.
    EXPECT_EQ(util::utf16le("\xFF" "a\xE2\x98"), std::string("\xFD\xFF" "a\0\xFD\xFF\xFD\xFF", 8));
}

TEST(SetupTask, ScriptLiteralsInterpretNothing) {
    // The text goes between single quotes, where PowerShell expands neither "$" nor a backtick.
    // Only a quote could end the literal, so each one is doubled.
    const struct {
        std::string in, out;
    } cases[] = {
        {R"(C:\Temp\zh setup.exe)", R"('C:\Temp\zh setup.exe')"},
        {"it's", "'it''s'"},
        {"$(calc) `x` \"y\" ;z", "'$(calc) `x` \"y\" ;z'"},
        {"a\xE2\x80\x99" "b", "'a\xE2\x80\x99\xE2\x80\x99" "b'"},  // a typographic quote is a quote too
    };
    for (const auto& c : cases) EXPECT_EQ(platform::scriptLiteral(c.in), c.out) << c.in;
}

TEST_F(SetupFolders, InstallFolderFromTheInstallersValue) {
    const std::string sep(1, fs::path::preferred_separator);
    const std::string def = setup::defaultInstallDir();
    EXPECT_EQ(def, util::pathString(root / "pf" / "Zentrova Helmsdeck"));
    const std::string mine = util::pathString(root / "my place");
    // A folder is accepted only if it holds the background program. Both candidates get one, while
    // "empty" below exists without it.
    writeText(root / "my place" / setup::backgroundProgram(), "x");
    writeText(root / "pf" / "Zentrova Helmsdeck" / setup::backgroundProgram(), "x");
    fs::create_directories(root / "empty");
    // Quotes and a trailing separator are stripped and dot parts resolved before the folder is
    // checked. A value that is empty, still has a bracketed property in it, or names an unsuitable
    // folder gives the default.
    const struct {
        std::string value, want;
    } cases[] = {
        {"\"" + mine + sep + "\"", mine},               // quoted, with a trailing separator
        {"\"\"" + mine + "\"\"", mine},                 // quotes doubled
        {mine + sep + "sub" + sep + ".." + sep + ".", mine},  // "." and ".." resolved
        {mine, mine},
        {"[INSTALLDIR]", def},                          // an installer property not filled in
        {mine + sep + "[INSTALLDIR]", def},
        {util::pathString(root / "empty"), def},        // a folder without the background program
        {util::pathString(root / "missing"), def},
        {"", def},
        {"\"\"", def},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::cleanInstallDir(c.value), c.want) << c.value;
}

TEST_F(SetupFolders, ProgramFilesFolderInItsOrder) {
    EXPECT_EQ(setup::pf(), util::pathString(root / "pf"));
    // An empty variable counts as unset, so the search moves on from ProgramW6432 to ProgramFiles
    // and last to a fixed path.
    env.set("ProgramW6432", "");
    env.set("ProgramFiles", "X:\\32");
    EXPECT_EQ(setup::pf(), "X:\\32");
    env.set("ProgramFiles", "");
    EXPECT_EQ(setup::pf(), "C:\\Program Files");
}

TEST_F(SetupFolders, OpenRGBChoice) {
    // Only a lone "0", with white space around it ignored, means no. Anything else means yes,
    // including empty content, "00" and "0 1".
    const struct {
        std::string content;
        bool yes;
    } cases[] = {{"1", true}, {"0", false}, {"0\n", false}, {" 0\r\n", false}, {"", true},
                 {"00", true}, {"no", true}, {"0 1", true}};
    for (const auto& c : cases) EXPECT_EQ(setup::choiceSaysYes(c.content), c.yes) << c.content;

    EXPECT_TRUE(setup::openRGBWanted());  // never asked
    // The remaining checks go through the file itself, and each write replaces the earlier answer.
    writeText(setup::choiceFile(), "0\n");
    EXPECT_FALSE(setup::openRGBWanted());
    writeText(setup::choiceFile(), "1");
    EXPECT_TRUE(setup::openRGBWanted());
}

TEST_F(SetupFolders, FindOpenRGBTakesTheLastInLexicalOrder) {
    const std::string name = platform::programFileName("OpenRGB");
    const fs::path dir = root / "OpenRGB";
    fs::create_directories(dir);
    // A folder without the program and a folder that does not exist both give an empty string, not
    // an error.
    EXPECT_EQ(setup::findOpenRGB(util::pathString(dir)), "");
    writeText(dir / "A" / name, "x");
    // The lower-case name shows that the match ignores case, and the subfolder that the search
    // goes deeper. "b" sorts after "A", so this is the file to be found.
    writeText(dir / "b" / "sub" / util::toLower(name), "x");
    writeText(dir / "b" / "z.txt", "x");
    // "c" sorts last and would win if folders were counted.
    fs::create_directories(dir / "c" / util::toUpper(name));  // a folder of that name is no program
    EXPECT_EQ(setup::findOpenRGB(util::pathString(dir)), util::pathString(dir / "b" / "sub" / util::toLower(name)));
    EXPECT_EQ(setup::findOpenRGB(util::pathString(root / "missing")), "");
}

TEST_F(SetupFolders, PawnIOSetupOutcome) {
    const std::string log = util::pathString(root / "install.log");
    // Each row gives the setup run's output, status and exit code, then whether PawnIO is found
    // afterwards, the expected error and whether the log mentions a restart. Exit codes 3010 and
    // 1641 are the Windows Installer codes for success with a restart, so they pass although the
    // run's status is a failure. A code of -1 stands for a run that gave no exit code.
    const struct {
        setup::runResult run;
        bool installedAfter;
        std::string error;
        bool restartLine;
    } cases[] = {
        {{"", {}, 0}, true, "", false},
        {{"", util::fail("exit status 3010"), 3010}, false, "", true},
        {{"", util::fail("exit status 1641"), 1641}, false, "", true},
        {{"", {}, 0}, false, "PawnIO setup finished but PawnIO is not installed", false},
        {{"bad thing\nmore", util::fail("exit status 7"), 7}, true, "PawnIO setup returned 7 bad thing", false},
        {{"", util::fail("timed out after 5m0s"), -1}, true, "PawnIO setup did not run: timed out after 5m0s ", false},
        {{"", util::fail("fork/exec x: permission denied"), -1}, true,
         "PawnIO setup did not run: fork/exec x: permission denied ", false},
    };
    for (const auto& c : cases) {
        // Starting each case without a log keeps a restart line from an earlier case out of this
        // one's check.
        fs::remove(log);
        ASSERT_TRUE(setup::openLog(log));
        bool asked = false;
        // The installed check is passed in as a callback, so the test can supply the answer and
        // also see whether it was asked for.
        auto st = setup::pawnSetupOutcome(c.run, [&] {
            asked = true;
            return c.installedAfter;
        });
        // The log is closed before it is read back below and removed by the next case.
        setup::closeLog();
        // Only the first line of the output reaches the message: "bad thing\nmore" ends as "bad
        // thing". With no output the message keeps its trailing space.
        EXPECT_EQ(util::errorOf(st), c.error) << c.run.exitCode;
        // Only exit code 0 leads to the installed check. After 3010 or 1641 PawnIO may not show up
        // until the restart, and other codes have already failed.
        EXPECT_EQ(asked, c.run.exitCode == 0);
        EXPECT_EQ(zhtest::readText(log).find("PawnIO installed; Windows needs a restart to finish\n") != std::string::npos,
                  c.restartLine)
            << c.run.exitCode;
    }
}
