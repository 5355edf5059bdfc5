/*
 * Starts programs directly, without a shell, and either collects their output under a time limit
 * or lets them run on detached. Both runHidden forms go through runCollect: spawn connects the
 * child to a pipe, a loop reads until end of file or the deadline, and reap gives the exit code.
 * startDetached uses the same spawn with output discarded and leaves the reaping to a thread.
 * Until a child is reaped its pid cannot be reused, so a kill on timeout has to come before reap.
 */
#include "platform/process.h"
#include "platform/run_limit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "util/format.h"

extern char** environ;

namespace platform {

namespace {

// The null-terminated argument array for posix_spawnp. ptrs points into the strings of store, so
// store is filled completely first and must not change afterwards; a copy of this object would
// still point into the original. Program "ls" with {"-l"} gives "ls", "-l", null.
struct Argv {
    std::vector<std::string> store;
    std::vector<char*> ptrs;
    Argv(const std::string& program, const std::vector<std::string>& args) {
        store.push_back(program);
        store.insert(store.end(), args.begin(), args.end());
        for (auto& s : store) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

std::string startError(const std::string& program, int err) {
    return "exec: " + util::quote(program) + ": " + std::strerror(err);
}

// Waits for the child and turns its status into an exit code (128 + signal when killed).
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Whether the child has ended, leaving it to be reaped.
bool exited(pid_t pid) {
    siginfo_t info{};
    // With WNOHANG the call also succeeds when nothing has ended; si_pid then stays 0. An error
    // counts as ended, so that the caller stops polling and goes on to reap.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
}

// Spawns the program in a process group of its own, so that ending it on a time limit also
// ends whatever it started.
util::Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workDir, int outFd, bool newSession) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // A child that reads its input gets end of file at once instead of waiting on ours.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        // The duplicates on 1 and 2 lack the close-on-exec flag, so they survive the exec while
        // the pipe's own descriptors close.
        posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        posix_spawn_file_actions_adddup2(&fa, outFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child would otherwise inherit the signals blocked in the calling thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    // A new session also brings a new process group and drops the controlling terminal. In the
    // other case, group 0 means a group numbered as the child's pid, which the kill(-pid) in
    // runCollect relies on.
    if (newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    Argv argv(program, args);
    pid_t pid = 0;
    // The error number is returned, not left in errno. A program name without a slash is searched
    // for in PATH.
    int err = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return util::fail(startError(program, err));
    return pid;
}

}  // namespace

namespace {

util::Result<RunOutput> runCollect(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit, const std::string& workDir,
                                   const OutputSink& onOutput) {
    int fds[2];
    // Close-on-exec keeps children started at the same time by other threads from holding the
    // write end open, which would delay the end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) return util::fail(std::string("pipe: ") + std::strerror(errno));
    auto pid = spawn(program, args, workDir, fds[1], false);
    // Our own copy of the write end must go, or the read below would never see end of file.
    close(fds[1]);
    if (!pid) {
        close(fds[0]);
        return util::fail(pid.error());
    }
    RunOutput result;
    const auto deadline = std::chrono::steady_clock::now() + runLimit(limit);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The negative pid addresses the child's whole process group.
            kill(-*pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // The wait is capped at one second, which also keeps the value within int; with 2500 ms
        // left, a silent child is polled for about 1000, 1000 and 500 ms.
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only when every holder of the write end has closed it, including
        // programs the child started.
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
        // The sink runs on this thread, so its time counts against the limit. The view is valid
        // only during the call, and a chunk can end in the middle of a line or character.
        if (onOutput) onOutput(std::string_view(buf, static_cast<size_t>(n)));
    }
    close(fds[0]);
    // The output can close before the program ends; the limit still holds for the wait.
    while (!result.timedOut && !exited(*pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-*pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This also runs after a timeout, so the killed child leaves no zombie; output read before the
    // kill is kept.
    result.exitCode = reap(*pid);
    return result;
}

}  // namespace

util::Result<RunOutput> runHidden(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit, const std::string& workDir) {
    return runCollect(program, args, limit, workDir, {});
}

util::Result<RunOutput> runHiddenWatched(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit, const OutputSink& onOutput) {
    return runCollect(program, args, limit, {}, onOutput);
}

// Returns the first usable match in PATH order, or an empty string. A name with a slash is tested
// as it stands, without a search.
std::string findProgram(const std::string& program) {
    // Directories pass the X_OK test too, so they are ruled out separately.
    auto usable = [](const std::string& p) { return access(p.c_str(), X_OK) == 0 && !std::filesystem::is_directory(p); };
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return usable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    size_t start = 0;
    // The <= lets an empty last entry count: in "/bin:" the second pass starts at 5, the list's
    // size, and looks in the current folder.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (usable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// onExit runs on the waiting thread, possibly before this function returns, so what it captures
// must stay valid until the program ends.
util::Result<long> startDetached(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workDir, std::function<void(int)> onExit) {
    auto pid = spawn(program, args, workDir, -1, true);
    if (!pid) return util::fail(pid.error());
    std::thread([p = *pid, onExit = std::move(onExit)] {
        int code = reap(p);
        if (onExit) onExit(code);
    }).detach();
    return static_cast<long>(*pid);
}

}  // namespace platform
