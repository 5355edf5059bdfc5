#include "platform/process.h"
#include "platform/run_limit.h"

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/windows/cmdline.h"
#include "platform/windows/wide.h"
#include "util/format.h"

namespace platform {

namespace {

using win::narrow;
using win::widen;

// Owns one Win32 handle.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h = o.h;
            o.h = nullptr;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset(HANDLE v = nullptr) {
        if (h) CloseHandle(h);
        h = v == INVALID_HANDLE_VALUE ? nullptr : v;
    }
    explicit operator bool() const { return h != nullptr; }
};

std::string startError(const std::string& program, const std::string& reason) {
    return "exec: " + util::quote(program) + ": " + reason;
}

bool isFile(const std::wstring& path) {
    DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> splitList(const std::wstring& s) {
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(L';', start);
        if (end == std::wstring::npos) end = s.size();
        std::wstring item = s.substr(start, end - start);
        if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"')
            item = item.substr(1, item.size() - 2);
        if (!item.empty()) out.push_back(item);
        start = end + 1;
    }
    return out;
}

std::wstring envW(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

bool endsWithNoCase(const std::wstring& s, const wchar_t* suffix) {
    std::wstring suf(suffix);
    if (s.size() < suf.size()) return false;
    for (size_t i = 0; i < suf.size(); ++i)
        if (towlower(s[s.size() - suf.size() + i]) != towlower(suf[i])) return false;
    return true;
}

// The file a program name stands for: a path is taken as given (".com" and ".exe" tried when
// it has no extension); a bare name is looked up on PATH only, never in the working folder, so
// a file planted there cannot stand in for a Windows tool. Batch files are refused: the
// command interpreter that would run them reads its arguments by rules of its own, so an
// argument could turn into a command of its own.
util::Result<std::wstring> lookPath(const std::string& program) {
    std::wstring name = widen(program);
    const std::vector<std::wstring> exts = {L".com", L".exe"};
    size_t base = name.find_last_of(L"\\/:");
    bool hasExt = name.find(L'.', base == std::wstring::npos ? 0 : base + 1) != std::wstring::npos;
    if (endsWithNoCase(name, L".bat") || endsWithNoCase(name, L".cmd"))
        return util::fail(startError(program, "batch files are not started"));
    auto find = [&](const std::wstring& path) -> std::wstring {
        if (hasExt && isFile(path)) return path;
        for (const auto& e : exts)
            if (isFile(path + e)) return path + e;
        return {};
    };
    if (base != std::wstring::npos) {
        if (auto found = find(name); !found.empty()) return found;
        return util::fail(startError(program, win::errorText(ERROR_FILE_NOT_FOUND)));
    }
    for (const auto& dir : splitList(envW(L"PATH"))) {
        std::wstring d = dir;
        if (d.back() != L'\\' && d.back() != L'/') d += L'\\';
        if (auto found = find(d + name); !found.empty()) return found;
    }
    return util::fail(startError(program, "executable file not found in %PATH%"));
}

// Child processes inherit only the handles meant for them: the inheritable copies exist
// only while this lock is held, so two runs started at the same time from different threads
// never hand each other's pipe ends to their children (a leaked write end would keep the
// other run's output open until that child ends).
std::mutex spawnMu;

struct Spawned {
    Handle process;
    Handle thread;
    DWORD pid = 0;
};

util::Result<Spawned> spawn(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workDir, DWORD flags, HANDLE in, HANDLE out) {
    auto exe = lookPath(program);
    if (!exe) return util::fail(exe.error());
    std::wstring line = widen(win::commandLine(program, args));
    std::wstring dir = widen(workDir);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;

    HANDLE inherit[2] = {in, out};
    std::vector<char> attrBuf;
    bool inheriting = in && out;
    if (inheriting) {
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in;
        si.StartupInfo.hStdOutput = out;
        si.StartupInfo.hStdError = out;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attrBuf.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                      sizeof inherit, nullptr, nullptr)) {
            si.lpAttributeList = list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }

    PROCESS_INFORMATION pi{};
    BOOL ok;
    DWORD err = 0;
    {
        std::lock_guard lock(spawnMu);
        if (inheriting) {
            SetHandleInformation(in, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
        ok = CreateProcessW(exe->c_str(), line.data(), nullptr, nullptr, inheriting, flags, nullptr,
                            dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
        if (!ok) err = GetLastError();
        if (inheriting) {
            SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
        }
    }
    if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!ok) return util::fail(startError(program, win::errorText(err)));
    Spawned s;
    s.process.reset(pi.hProcess);
    s.thread.reset(pi.hThread);
    s.pid = pi.dwProcessId;
    return s;
}

// A pipe whose reading end waits with a time limit: a named pipe opened for overlapped reads
// on our side, and a plain writing end for the child's standard output and error.
struct OutputPipe {
    Handle read;
    Handle write;
};

util::Result<OutputPipe> makePipe() {
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"\\\\.\\pipe\\zh-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64());
    OutputPipe p;
    p.read.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr));
    if (!p.read) return util::fail("pipe: " + win::errorText(GetLastError()));
    p.write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!p.write) return util::fail("pipe: " + win::errorText(GetLastError()));
    return p;
}

long long msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
}

// Reads the child's output until every writer has closed the pipe, the child has ended and
// `grace` has passed since (a grandchild may hold the pipe open), or `deadline` passes.
// Returns true when the deadline passed while the child was still running.
bool collect(HANDLE pipe, HANDLE process, std::chrono::steady_clock::time_point deadline,
             std::string& output, const OutputSink& onOutput) {
    auto take = [&](const char* data, DWORD n) {
        output.append(data, n);
        if (onOutput && n) onOutput(std::string_view(data, n));
    };
    constexpr auto grace = std::chrono::milliseconds(1000);
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    char buf[8192];
    bool exited = false;
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = event.h;
        ResetEvent(event.h);
        DWORD got = 0;
        if (ReadFile(pipe, buf, sizeof buf, &got, &ov)) {
            take(buf, got);
            continue;
        }
        DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE) return false;
        if (err != ERROR_IO_PENDING) return !exited && WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
        // Wait for data, the child's end, or the limit.
        for (;;) {
            HANDLE waits[2] = {event.h, process};
            DWORD count = exited ? 1 : 2;
            auto until = exited ? std::min(deadline, std::chrono::steady_clock::now() + grace) : deadline;
            DWORD r = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(msLeft(until)));
            if (r == WAIT_OBJECT_0) break;
            if (r == WAIT_OBJECT_0 + 1) {
                exited = true;
                continue;
            }
            // Limit (or grace) passed: give up the pending read.
            CancelIoEx(pipe, &ov);
            GetOverlappedResult(pipe, &ov, &got, TRUE);
            take(buf, got);
            return !exited;
        }
        if (GetOverlappedResult(pipe, &ov, &got, FALSE)) {
            take(buf, got);
            continue;
        }
        if (GetLastError() == ERROR_BROKEN_PIPE) return false;
        return !exited && WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
    }
}

}  // namespace

namespace {

util::Result<RunOutput> runCollect(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit, const std::string& workDir,
                                   const OutputSink& onOutput) {
    const auto deadline = std::chrono::steady_clock::now() + runLimit(limit);
    auto pipe = makePipe();
    if (!pipe) return util::fail(pipe.error());
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
    if (!nul) return util::fail("open NUL: " + win::errorText(GetLastError()));

    // Started suspended and put into a job first, so that ending it on the limit also ends
    // whatever it started in the meantime.
    auto child = spawn(program, args, workDir, CREATE_SUSPENDED, nul.h, pipe->write.h);
    pipe->write.reset();
    nul.reset();
    if (!child) return util::fail(child.error());
    Handle job(CreateJobObjectW(nullptr, nullptr));
    bool inJob = job && AssignProcessToJobObject(job.h, child->process.h);
    ResumeThread(child->thread.h);

    RunOutput result;
    result.timedOut = collect(pipe->read.h, child->process.h, deadline, result.output, onOutput);
    if (!result.timedOut && WaitForSingleObject(child->process.h, static_cast<DWORD>(msLeft(deadline))) != WAIT_OBJECT_0)
        result.timedOut = true;
    if (result.timedOut) {
        if (inJob) TerminateJobObject(job.h, 1);
        TerminateProcess(child->process.h, 1);
        WaitForSingleObject(child->process.h, 5000);
    }
    DWORD code = 0;
    result.exitCode = GetExitCodeProcess(child->process.h, &code) && code != STILL_ACTIVE
                          ? static_cast<int>(code)
                          : -1;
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

std::string findProgram(const std::string& program) {
    auto exe = lookPath(program);
    return exe ? narrow(*exe) : std::string();
}

util::Result<long> startDetached(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workDir, std::function<void(int)> onExit) {
    // Standard handles go to NUL: the program outlives the call and must not write into
    // whatever our own output is.
    Handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
    Handle out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
    if (!in || !out) return util::fail("open NUL: " + win::errorText(GetLastError()));
    // A process group of its own, so Ctrl+C in our console does not reach it.
    auto child = spawn(program, args, workDir, CREATE_NEW_PROCESS_GROUP, in.h, out.h);
    if (!child) return util::fail(child.error());
    long pid = static_cast<long>(child->pid);
    HANDLE process = child->process.h;
    child->process.h = nullptr;  // the waiter owns it now
    std::thread([process, onExit = std::move(onExit)] {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        if (!GetExitCodeProcess(process, &code)) code = static_cast<DWORD>(-1);
        CloseHandle(process);
        if (onExit) onExit(static_cast<int>(code));
    }).detach();
    return pid;
}

}  // namespace platform
