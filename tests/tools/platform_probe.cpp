// A small program that exercises the OS boundary from the command line, so the integration
// tests can check it on every target as a real process (natively or under Wine):
//
// Each command may be preceded by "-env NAME=VALUE" options, which set (or with an empty value
// remove) variables of the probe's own process first, so programs it starts inherit them, and
// by "-cwd DIR", the working folder of the programs that run and detached start.
//
//   platform_probe run <limit-ms> <program> [args...]   run hidden; prints exit, timedOut, output
//   platform_probe detached <program> [args...]         start detached; prints the waiter's exit code
//   platform_probe env <name>                           prints the variable's value
//   platform_probe dirs                                 prints program path and folder, temp folder
//   platform_probe args [args...]                       prints each argument on a line of its own
//   platform_probe print <out> <err>                    writes to standard output, then error
//   platform_probe sleep <ms> [tag]                     waits, then ends with status 0 (the tag
//                                                       only marks the process for the tests)
//   platform_probe exit <code>                          ends with that status
//   platform_probe signal                               prints "ready", waits for an interrupt or
//                                                       termination; the handler prints "terminating"
//
// The system actions; each prints "ok", the answer ("running=true", "installed=false",
// "status=..." and "signer=..."), or "error=" and the message (then ends with status 1):
//
//   platform_probe running <program>                    whether a process of the program runs
//   platform_probe stop <program>                       stops the program
//   platform_probe signin <name> [command]              sets (with a command) or clears the
//                                                       sign-in entry
//   platform_probe elevate <task>                       runs the scheduled task elevated
//   platform_probe openfolder <dir>                     opens the folder to all users
//   platform_probe driver <service>                     whether the driver service is installed
//   platform_probe signature <path>                     the file's signature status and signer
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/actions.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

using std::chrono::milliseconds;

std::string workDir;

void out(const std::string& s) { platform::writeStdout(s + "\n"); }

int usage() {
    platform::writeStderr(
        "usage: platform_probe run|detached|env|dirs|args|print|sleep|exit|signal|<action> ...\n");
    return 2;
}

int run(const std::vector<std::string>& a) {
    if (a.size() < 2) return usage();
    auto r = platform::runHidden(a[1], {a.begin() + 2, a.end()}, milliseconds(std::stoll(a[0])),
                                 workDir);
    if (!r) {
        out("error=" + r.error());
        return 1;
    }
    out("exit=" + std::to_string(r->exitCode));
    out(std::string("timedOut=") + (r->timedOut ? "true" : "false"));
    platform::writeStdout("output=" + r->output);
    return 0;
}

int detached(const std::vector<std::string>& a) {
    if (a.empty()) return usage();
    std::mutex mu;
    std::condition_variable cv;
    int code = 0;
    bool done = false;
    auto pid = platform::startDetached(a[0], {a.begin() + 1, a.end()}, workDir, [&](int c) {
        std::lock_guard lock(mu);
        code = c;
        done = true;
        cv.notify_all();
    });
    if (!pid) {
        out("error=" + pid.error());
        return 1;
    }
    out("pid=" + std::to_string(*pid));
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return 3;
    out("exited=" + std::to_string(code));
    return 0;
}

int report(const util::Status& st) {
    out(st ? "ok" : "error=" + st.error());
    return st ? 0 : 1;
}

template <class T>
int report(const util::Result<T>& r, const std::function<void(const T&)>& print) {
    if (!r) return report(util::Status(util::fail(r.error())));
    print(*r);
    return 0;
}

// The system actions; false when `cmd` is none of them.
bool action(const std::string& cmd, const std::vector<std::string>& a, int& status) {
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    if (cmd == "running" && a.size() == 1)
        out("running=" + flag(platform::programRunning(a[0])));
    else if (cmd == "stop" && a.size() == 1)
        status = report(platform::stopProgram(a[0]));
    else if (cmd == "signin" && a.size() == 1)
        status = report(platform::clearRunAtSignIn(a[0]));
    else if (cmd == "signin" && a.size() == 2)
        status = report(platform::setRunAtSignIn(a[0], a[1]));
    else if (cmd == "elevate" && a.size() == 1)
        status = report(platform::runTaskElevated(a[0]));
    else if (cmd == "openfolder" && a.size() == 1)
        status = report(platform::openFolderToAllUsers(a[0]));
    else if (cmd == "driver" && a.size() == 1)
        status = report<bool>(platform::driverInstalled(a[0]),
                              [&](const bool& b) { out("installed=" + flag(b)); });
    else if (cmd == "signature" && a.size() == 1)
        status = report<platform::FileSignature>(platform::fileSignature(a[0]),
                                                 [](const platform::FileSignature& s) {
                                                     out("status=" + s.status);
                                                     out("signer=" + s.signer);
                                                 });
    else
        return false;
    return true;
}

int signal() {
    platform::onTermination([] {
        out("terminating");
        std::exit(0);
    });
    out("ready");
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    platform::initConsole();
    auto args = platform::programArgs(argc, argv);
    size_t i = 1;
    for (; i + 1 < args.size() && (args[i] == "-env" || args[i] == "-cwd"); i += 2) {
        if (args[i] == "-cwd") {
            workDir = args[i + 1];
            continue;
        }
        auto eq = args[i + 1].find('=');
        if (eq == std::string::npos) return usage();
        platform::setEnv(args[i + 1].substr(0, eq), args[i + 1].substr(eq + 1));
    }
    if (i >= args.size()) return usage();
    const std::string cmd = args[i];
    std::vector<std::string> a(args.begin() + static_cast<long>(i) + 1, args.end());
    if (cmd == "run") return run(a);
    if (cmd == "detached") return detached(a);
    if (cmd == "env" && a.size() == 1) {
        out("[" + platform::getEnv(a[0]) + "]");
        return 0;
    }
    if (cmd == "dirs") {
        out("programPath=" + platform::programPath());
        out("programDir=" + platform::programDir());
        out("tempDir=" + platform::tempDir());
        out("pid=" + std::to_string(platform::processId()));
        return 0;
    }
    if (cmd == "args") {
        for (const auto& s : a) out("<" + s + ">");
        return 0;
    }
    if (cmd == "print" && a.size() == 2) {
        platform::writeStdout(a[0] + "\n");
        platform::writeStderr(a[1] + "\n");
        return 0;
    }
    if (cmd == "sleep" && (a.size() == 1 || a.size() == 2)) {
        std::this_thread::sleep_for(milliseconds(std::stoll(a[0])));
        return 0;
    }
    if (cmd == "exit" && a.size() == 1) return std::atoi(a[0].c_str());
    if (cmd == "signal") return signal();
    if (int status = 0; action(cmd, a, status)) return status;
    return usage();
}
