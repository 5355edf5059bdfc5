/*
 * Carries out the steps after the files are copied, in the fixed order set by postInstall. The
 * internal steps log their failures or drop them, so the next step runs regardless, while the
 * functions usable from elsewhere return their errors and leave logging to the caller. Downloads
 * and the task definition pass through temporary files, which are then unpacked or registered by
 * path. The background task comes last because it is also started at once.
 */
#include "setup/postinstall.h"

#include <filesystem>

#include "monitor/hwrepair.h"
#include "platform/actions.h"
#include "platform/installer_actions.h"
#include "setup/fetch.h"
#include "setup/folders.h"
#include "setup/log.h"
#include "setup/pawnio.h"
#include "setup/run.h"
#include "util/fs.h"
#include "util/text.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

const char* const taskDescription =
    "Zentrova Helmsdeck background service: sends PC sensor data to the Thermavix display and starts "
    "LibreHardwareMonitor and OpenRGB.";

// A path that cannot be examined counts as absent, because the error code is discarded.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(util::u8path(path), ec);
}

std::string folderOf(const std::string& path) { return util::pathString(util::u8path(path).parent_path()); }

// Uses the bundled archive first. If that cannot be unpacked, a program left by an earlier
// installation is good enough, and only when there is none is the pinned release downloaded.
void installLHM(const std::string& installDir, const std::string& lhmDir) {
    const std::string exe = util::joinPath(lhmDir, lhmProgramFile());
    auto st = extractZip(util::joinPath(installDir, "LibreHardwareMonitor.zip"), lhmDir, lhmProgramFile());
    if (st) {
        logln("LibreHardwareMonitor unpacked from the installer");
    } else {
        logln("bundled LibreHardwareMonitor could not be unpacked:", st);
        if (!exists(exe)) {
            logln("downloading LibreHardwareMonitor");
            if (auto from = fetchLHM(lhmDir); !from) logln("LibreHardwareMonitor download FAILED:", from.error());
            else logln("LibreHardwareMonitor from", *from);
        }
    }
    // The final verdict rests on the file itself and not on the earlier results, so it also
    // catches an archive that unpacked without error but did not hold the program.
    if (!exists(exe)) logln("ERROR: LibreHardwareMonitor is NOT installed");
}

void installPawnIOStep() {
    // installPawnIO makes the same test and then returns success; testing here first lets the log
    // tell "already installed" from "installed".
    if (pawnIOInstalled()) {
        logln("PawnIO already installed");
        return;
    }
    if (auto st = installPawnIO(); !st) logln("PawnIO NOT installed:", st);
    else logln("PawnIO installed");
}

void openDataFolder() {
    const std::string dir = progDataDir();
    std::error_code ec;
    // The folder has to exist before its rights can be changed. A creation error is not logged by
    // itself.
    fs::create_directories(util::u8path(dir), ec);
    if (auto st = platform::openFolderToAllUsers(dir); !st) logln("icacls failed:", util::firstLine(st.error()));
}

// What a failed action had to say: the system's own first line, else why it failed.
std::string told(const platform::ActionOutcome& o) { return o.said.empty() ? util::errorOf(o.status) : o.said; }

// Clears the product's tasks, including the reader task itself, before registering the reader anew
// and starting it, so the service runs without waiting for the next sign-in.
void registerReaderTask(const std::string& program) {
    // Results are ignored because a missing task is normal: a first installation has none of them.
    for (const char* task : {taskLHM, taskOpenRGB, taskStartup, taskReader}) (void)platform::deleteScheduledTask(task);
    // The XML form carries settings such as the restart on failure. If it is refused, the simple
    // sign-in task still gets the service started.
    if (auto st = createServiceTask(taskReader, program); !st) {
        logln("background task (XML) failed:", st, "- using the simple form");
        if (auto r = platform::registerSignInTask(taskReader, program); !r.ok()) logln("task failed:", taskReader, told(r));
    }
    (void)platform::runScheduledTask(taskReader);
}

}  // namespace

util::Status writeLHMConfig(const std::string& lhmDir) { return monitor::writeLHMConfig(lhmDir); }

// Returns the address only after the download, the digest check and the unpacking have all
// succeeded; the first failure ends it, with no second source to try.
util::Result<std::string> fetchLHM(const std::string& lhmDir) {
    auto tmp = tempFile::create(".zip");
    if (!tmp) return util::fail(tmp.error());
    // Only the pinned release: the program runs with the highest rights, so only an archive
    // whose digest is known may be unpacked.
    const monitor::repairSources src = monitor::repairSourcesSlot();
    if (auto st = download(src.lhmUrl, tmp->path()); !st) return util::fail(st.error());
    if (auto st = extractChecked(tmp->path(), src.lhmSha256, "LibreHardwareMonitor download", src.lhmUrl, lhmDir,
                                 lhmProgramFile());
        !st)
        return util::fail(st.error());
    return src.lhmUrl;
}

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Text that is already escaped does get escaped a second time. Quotes may stay
// because the results are placed between tags, not inside attribute values.
std::string xmlEsc(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// S-1-5-18 is the Local System account. IgnoreNew keeps a second sign-in from starting another
// copy while one runs. PT0S removes the execution time limit, which would otherwise end a
// long-running service, and after a failure the task is restarted at intervals of one minute
// (PT1M), up to 999 times. The program path and its folder are escaped, since a folder name may
// hold an ampersand.
std::string serviceTaskDocument(const std::string& program) {
    const std::string lines[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">",
        "  <RegistrationInfo>",
        "    <Description>" + xmlEsc(taskDescription) + "</Description>",
        "  </RegistrationInfo>",
        "  <Triggers>",
        "    <LogonTrigger>",
        "      <Enabled>true</Enabled>",
        "    </LogonTrigger>",
        "  </Triggers>",
        "  <Principals>",
        "    <Principal id=\"Author\">",
        "      <UserId>S-1-5-18</UserId>",
        "      <RunLevel>HighestAvailable</RunLevel>",
        "    </Principal>",
        "  </Principals>",
        "  <Settings>",
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
        "    <AllowHardTerminate>true</AllowHardTerminate>",
        "    <StartWhenAvailable>true</StartWhenAvailable>",
        "    <IdleSettings>",
        "      <StopOnIdleEnd>false</StopOnIdleEnd>",
        "      <RestartOnIdle>false</RestartOnIdle>",
        "    </IdleSettings>",
        "    <AllowStartOnDemand>true</AllowStartOnDemand>",
        "    <Enabled>true</Enabled>",
        "    <Hidden>false</Hidden>",
        "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
        "    <Priority>5</Priority>",
        "    <RestartOnFailure>",
        "      <Interval>PT1M</Interval>",
        "      <Count>999</Count>",
        "    </RestartOnFailure>",
        "  </Settings>",
        "  <Actions Context=\"Author\">",
        "    <Exec>",
        "      <Command>" + xmlEsc(program) + "</Command>",
        "      <WorkingDirectory>" + xmlEsc(folderOf(program)) + "</WorkingDirectory>",
        "    </Exec>",
        "  </Actions>",
        "</Task>",
    };
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    // The byte-order mark is put in front as two raw bytes after the conversion; as part of the
    // text it would be converted too. It has to agree with the UTF-16 named in the first line of
    // the document.
    return "\xFF\xFE" + util::utf16le(text);
}

// The document reaches the scheduler through a temporary file, because registration takes a path.
// Failing to create or write that file returns before anything is registered.
util::Status createServiceTask(const std::string& task, const std::string& program) {
    auto tmp = tempFile::create(".xml");
    if (!tmp) return util::fail(tmp.error());
    if (auto st = util::writeFile(tmp->path(), serviceTaskDocument(program)); !st) return st;
    auto r = platform::registerScheduledTask(task, tmp->path());
    // The tool's words are added only when there are some, which avoids a trailing blank.
    if (!r.ok()) return util::fail(r.said.empty() ? r.status.error() : r.status.error() + " " + r.said);
    return {};
}

// The LibreHardwareMonitor folder is created first because both the unpacking and the settings
// file go into it. Without `pawnio` the driver step is left out and nothing is logged about it.
// The closing "post-install done" means that the steps ran, not that each one succeeded.
void postInstall(const std::string& installDir, bool pawnio) {
    const std::string lhmDir = util::joinPath(installDir, "LibreHardwareMonitor");
    std::error_code ec;
    fs::create_directories(util::u8path(lhmDir), ec);
    installLHM(installDir, lhmDir);
    (void)writeLHMConfig(lhmDir);
    if (pawnio) installPawnIOStep();
    openDataFolder();
    registerReaderTask(util::joinPath(installDir, backgroundProgram()));
    logln("post-install done");
}

}  // namespace setup
