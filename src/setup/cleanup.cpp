#include "setup/cleanup.h"

#include <filesystem>

#include "platform/actions.h"
#include "platform/env.h"
#include "platform/installer_actions.h"
#include "platform/process.h"
#include "setup/folders.h"
#include "setup/log.h"
#include "setup/openrgb.h"
#include "setup/postinstall.h"
#include "util/clock.h"
#include "util/fs.h"

namespace setup {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stopped in this order: the product, the earlier generation, then the companions.
const char* const programs[] = {"ZentrovaHelmsdeckBackground", "ZentrovaHelmsdeck", "ThermavixPCBackground",
                                "ThermavixPC", "LibreHardwareMonitor", "OpenRGB"};

// Clean-ups that find nothing to remove are what was asked for: their outcome is not logged.
void deleteTask(const char* task) { (void)platform::deleteScheduledTask(task); }

void deleteKey(const std::string& name) { (void)platform::deleteUninstallEntry(name); }

// Entries are removed themselves: a link is never followed into what it points to.
void removeTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(util::u8path(path), ec);
}

void removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(util::u8path(path), ec);
}

std::string startMenu(const std::string& folder) {
    std::string dir = platform::getEnv("ProgramData");
    for (const char* part : {"Microsoft", "Windows", "Start Menu", "Programs"}) dir = util::joinPath(dir, part);
    return util::joinPath(dir, folder);
}

}  // namespace

void killAll() {
    for (const char* p : programs) (void)platform::stopProgram(p);
    util::sleepFor(1s);
}

void cleanOld() {
    killAll();
    deleteTask("Thermavix\\LibreHardwareMonitor");
    deleteTask("Thermavix\\PC Reader");
    deleteKey("ThermavixRARozere");
    removeTree(startMenu("Thermavix PC Reader"));
    removeTree(util::joinPath(pf(), "Thermavix PC Reader"));
    deleteKey("ZentrovaHelmsdeck");
    // Always the default folder: the earlier installer knew no other.
    const std::string dir = defaultInstallDir();
    for (const std::string& name : {platform::programFileName("ZentrovaHelmsdeck"), backgroundProgram(),
                                    platform::programFileName("Uninstall"), std::string("sensors.ini")})
        removeFile(util::joinPath(dir, name));
    removeFile(util::joinPath(startMenu("Zentrova Helmsdeck"), "Uninstall.lnk"));
    logln("old installs cleaned");
}

void preUninstall(const std::string& installDir) {
    killAll();
    for (const char* task : {taskLHM, taskReader, taskOpenRGB, taskStartup}) deleteTask(task);
    removeTree(util::joinPath(installDir, "LibreHardwareMonitor"));
    removeTree(util::joinPath(installDir, "OpenRGB"));
    removeFile(choiceFile());
    logln("pre-uninstall done");
}

}  // namespace setup
