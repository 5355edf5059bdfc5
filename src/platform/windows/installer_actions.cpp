// The installer's actions through "schtasks" (scheduled tasks) and "reg" (the uninstall entries
// under HKLM), each run hidden with its time limit.
#include "platform/installer_actions.h"

#include "platform/process.h"
#include "util/text.h"

namespace platform {

using namespace std::chrono_literals;

namespace {

const char* const uninstallKeys = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

ActionOutcome outcome(const std::string& tool, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    auto run = runHidden(tool, args, limit);
    if (!run) return {util::fail(run.error()), {}};
    return {runStatus(*run, limit), util::firstLine(util::trim(run->output))};
}

ActionOutcome schtasks(const std::vector<std::string>& args) { return outcome("schtasks", args, 30s); }

}  // namespace

ActionOutcome deleteScheduledTask(const std::string& task) { return schtasks({"/Delete", "/F", "/TN", task}); }

ActionOutcome registerScheduledTask(const std::string& task, const std::string& documentFile) {
    return schtasks({"/Create", "/F", "/TN", task, "/XML", documentFile});
}

ActionOutcome registerSignInTask(const std::string& task, const std::string& program) {
    // The program in quotes: its folder may hold spaces.
    return schtasks({"/Create", "/F", "/TN", task, "/TR", "\"" + program + "\"", "/SC", "ONLOGON", "/RU", "SYSTEM",
                     "/RL", "HIGHEST"});
}

ActionOutcome runScheduledTask(const std::string& task) { return schtasks({"/Run", "/TN", task}); }

ActionOutcome deleteUninstallEntry(const std::string& key) {
    return outcome("reg", {"delete", std::string(uninstallKeys) + "\\" + key, "/f"}, 30s);
}

// reg searches the entries' data for the text and prints each match.
bool uninstallEntryMentions(const std::string& text) {
    auto run = runHidden("reg", {"query", uninstallKeys, "/s", "/f", text, "/d"}, 30s);
    return run && !run->timedOut && util::containsText(run->output, text);
}

}  // namespace platform
