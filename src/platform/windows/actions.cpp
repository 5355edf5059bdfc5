// The system actions that one Windows tool call carries out each: "reg" for the sign-in entry,
// PowerShell's Start-Process for the elevated task start, "icacls" for folder rights, "sc" for
// driver services, PowerShell's Get-AuthenticodeSignature for signatures.
#include "platform/actions.h"

#include <algorithm>

#include "platform/windows/tool.h"
#include "util/format.h"
#include "util/text.h"

namespace platform {

using namespace std::chrono_literals;

namespace {

const char* const runKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// sc's exit status for a service that does not exist.
constexpr int serviceMissing = 1060;

// A status as PowerShell names it: one word of letters ("Valid", "NotSigned", ...).
bool isStatusWord(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

util::Status checked(const util::Result<win::ToolRun>& r, const std::string& context) {
    if (!r) return util::fail(context + ": " + r.error());
    if (r->exitCode != 0) return util::fail(context + ": " + win::complaint(*r));
    return {};
}

}  // namespace

util::Status setRunAtSignIn(const std::string& name, const std::string& command) {
    auto r = win::runTool("reg", {"add", runKey, "/v", name, "/t", "REG_SZ", "/d", command, "/f"},
                          30s);
    return checked(r, "cannot set the sign-in entry " + util::quote(name));
}

util::Status clearRunAtSignIn(const std::string& name) {
    auto st = checked(win::runTool("reg", {"delete", runKey, "/v", name, "/f"}, 30s),
                      "cannot clear the sign-in entry " + util::quote(name));
    if (st) return st;
    // reg fails the same way when the value is not there: then there is nothing to clear.
    auto query = win::runTool("reg", {"query", runKey, "/v", name}, 30s);
    if (query && query->exitCode != 0) return {};
    return st;
}

util::Status runTaskElevated(const std::string& task) {
    // schtasks gets the task name in double quotes, inside PowerShell's single quotes.
    if (task.find('"') != std::string::npos)
        return util::fail("cannot start task " + util::quote(task) + ": the name holds a double quote");
    const std::string command = "Start-Process -FilePath schtasks -ArgumentList '/Run','/TN'," +
                                win::powershellQuote("\"" + task + "\"") +
                                " -Verb RunAs -WindowStyle Hidden -Wait";
    auto r = win::runTool("powershell", {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                         "-Command", command},
                          120s);
    if (!r) return util::fail(r.error());
    if (r->exitCode != 0) return util::fail(win::complaint(*r));
    return {};
}

// The built-in Users group (by its well-known SID, whatever the system's language) gets
// modify rights, inherited by files and sub-folders.
util::Status openFolderToAllUsers(const std::string& dir) {
    auto r = win::runTool("icacls", {dir, "/grant", "*S-1-5-32-545:(OI)(CI)M", "/T", "/C", "/Q"},
                          60s);
    return checked(r, "cannot open " + util::quote(dir) + " to all users");
}

util::Result<bool> driverInstalled(const std::string& service) {
    auto r = win::runTool("sc", {"query", service}, 15s);
    const std::string context = "cannot look up the driver service " + util::quote(service);
    if (!r) return util::fail(context + ": " + r.error());
    if (r->exitCode == 0) return true;
    if (r->exitCode == serviceMissing) return false;
    return util::fail(context + ": " + win::complaint(*r));
}

// PowerShell prints the status word on the first line and the signer's subject, when there is
// one, on the second; in UTF-8, so that a subject outside ASCII arrives whole.
util::Result<FileSignature> fileSignature(const std::string& path) {
    const std::string script =
        "[Console]::OutputEncoding = [Text.Encoding]::UTF8; "
        "$s = Get-AuthenticodeSignature -LiteralPath " + win::powershellQuote(path) + "; "
        "$s.Status.ToString(); if ($s.SignerCertificate) { $s.SignerCertificate.Subject }";
    auto r = win::runTool("powershell", {"-NoProfile", "-NonInteractive", "-Command", script}, 60s);
    const std::string context = "cannot read the signature of " + util::quote(path);
    if (!r) return util::fail(context + ": " + r.error());
    auto lines = util::split(r->output, '\n');
    for (auto& l : lines) l = util::trim(l);
    if (r->exitCode != 0 || lines.size() > 2 || !isStatusWord(lines[0]))
        return util::fail(context + ": " + win::complaint(*r));
    return FileSignature{lines[0], lines.size() > 1 ? lines[1] : std::string()};
}

}  // namespace platform
