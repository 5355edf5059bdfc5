// The background service under systemd, through systemctl. Only the signed-in user's programs
// (the control panel, a start at sign-in) ask for these, never the service itself, so systemctl
// is taken from PATH like any tool the user runs; switching a system unit is then the system's
// own permission check (polkit asks the user, or refuses).
#include <algorithm>
#include <array>

#include "platform/actions.h"
#include "platform/posix/names.h"
#include "platform/process.h"
#include "util/format.h"
#include "util/text.h"

namespace platform {

using namespace std::chrono_literals;

namespace {

// A permission prompt may be open while systemctl waits.
constexpr auto promptLimit = 120s;
constexpr auto queryLimit = 15s;

std::string unitName(const std::string& service) { return posix::dashedName(service) + ".service"; }

struct Answer {
    std::string text;  // the output, trimmed
    int exitCode = 0;
};

util::Result<Answer> systemctl(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    auto r = runHidden("systemctl", args, limit);
    if (!r) return util::fail(r.error());
    if (r->timedOut) return util::fail("systemctl " + args[0] + " did not answer in time");
    return Answer{util::trim(r->output), r->exitCode};
}

std::string complaint(const Answer& a) {
    return a.text.empty() ? "exit status " + std::to_string(a.exitCode) : a.text;
}

// The first word systemctl printed ("enabled", "running", ...).
std::string firstWord(const std::string& text) {
    return util::trim(text.substr(0, text.find_first_of(" \t\r\n")));
}

}  // namespace

util::Result<bool> serviceManaged(const std::string& service) {
    auto r = systemctl({"is-system-running"}, queryLimit);
    const std::string why = "systemd does not run on this system";
    if (!r) return util::fail(why + ": " + r.error());
    // Every state but "offline" (not started by systemd) and "unknown" is a running manager;
    // "degraded" only means that some unit failed.
    static constexpr std::array<const char*, 6> live = {"initializing", "starting", "running",
                                                        "degraded",     "maintenance", "stopping"};
    const std::string state = firstWord(r->text);
    if (std::find(live.begin(), live.end(), state) == live.end())
        return util::fail(why + " (systemctl is-system-running: " + complaint(*r) + ")");
    // A program run from where it was built has no unit of its own.
    if (auto known = serviceAutoStart(service); !known)
        return util::fail("systemd does not know the service: " + known.error());
    return true;
}

util::Status setServiceAutoStart(const std::string& service, bool on) {
    const std::string unit = unitName(service);
    auto r = systemctl({on ? "enable" : "disable", "--now", unit}, promptLimit);
    const std::string context =
        std::string(on ? "cannot switch on " : "cannot switch off ") + util::quote(unit) + ": ";
    if (!r) return util::fail(context + r.error());
    if (r->exitCode != 0) return util::fail(context + complaint(*r));
    return {};
}

util::Result<bool> serviceAutoStart(const std::string& service) {
    const std::string unit = unitName(service);
    auto r = systemctl({"is-enabled", unit}, queryLimit);
    const std::string context = "cannot tell whether " + util::quote(unit) + " starts with the system: ";
    if (!r) return util::fail(context + r.error());
    // The states systemctl prints for a unit file it found; anything else is its complaint.
    const std::string state = firstWord(r->text);
    if (state == "enabled" || state == "enabled-runtime") return true;
    static constexpr std::array<const char*, 9> off = {"disabled", "static",    "masked",
                                                       "masked-runtime", "linked", "linked-runtime",
                                                       "indirect", "generated", "transient"};
    if (std::find(off.begin(), off.end(), state) != off.end()) return false;
    return util::fail(context + complaint(*r));
}

util::Status startService(const std::string& service) {
    const std::string unit = unitName(service);
    // Asking first spares the user a permission prompt for a service that runs already.
    if (auto active = systemctl({"is-active", "--quiet", unit}, queryLimit); active && active->exitCode == 0)
        return {};
    auto r = systemctl({"start", unit}, promptLimit);
    const std::string context = "cannot start " + util::quote(unit) + ": ";
    if (!r) return util::fail(context + r.error());
    if (r->exitCode != 0) return util::fail(context + complaint(*r));
    return {};
}

}  // namespace platform
