#include "platform/tray.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/windows/tray_record.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

constexpr wchar_t className[] = L"ZentrovaHelmsdeckTray";
constexpr UINT callbackMessage = WM_USER + 1;  // 0x401
constexpr UINT menuOpen = 1;
constexpr UINT menuExit = 2;
constexpr UINT baseFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // 7
constexpr const char* productName = "Zentrova Helmsdeck";
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the shell expects the full icon record");

// The one icon record of the process and everything that goes with it. Every Shell_NotifyIconW
// call and every change of the record or of the active window happens under `mu`: the balloon
// comes from an HTTP request thread, the retry from a thread of its own, the rest from the icon
// thread.
struct TrayState {
    std::mutex mu;
    HWND active = nullptr;
    bool balloonShown = false;
    NOTIFYICONDATAW record{};
    int adds = 0;
    int addsAccepted = 0;
    int balloons = 0;
    UINT taskbarCreated = 0;  // set once by the icon thread before its window exists
    std::function<void()> open;
    std::function<void()> exit;
};

TrayState& tray() {
    static TrayState* s = new TrayState();  // the icon thread may outlive main's objects
    return *s;
}

// Adds the icon from the kept record. The caller holds the tray lock.
bool addIconLocked(TrayState& s) {
    ++s.adds;
    const bool ok = Shell_NotifyIconW(NIM_ADD, &s.record) != FALSE;
    if (ok) ++s.addsAccepted;
    return ok;
}

bool addIcon() {
    TrayState& s = tray();
    std::lock_guard lock(s.mu);
    return s.active && addIconLocked(s);
}

// At sign-in the shell may not be ready: try again every 2 seconds for 2 minutes.
void retryAdd() {
    std::thread([] {
        for (int i = 0; i < 60; ++i) {
            Sleep(2000);
            if (addIcon()) return;
        }
    }).detach();
}

void runOpen() {
    if (auto& open = tray().open) open();
}

void runExit() {
    removeTray();
    if (auto& exit = tray().exit) exit();
}

HICON trayIcon(HINSTANCE module) {
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    const std::wstring file = win::widen(programDir() + "\\app.ico");
    if (auto h = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, cx, cy, LR_LOADFROMFILE)))
        return h;
    if (auto h = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, cx, cy, 0)))
        return h;
    if (HICON h = LoadIconW(module, MAKEINTRESOURCEW(1))) return h;
    return LoadIconW(nullptr, MAKEINTRESOURCEW(0x7F00));
}

void showTrayMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, menuOpen, L"Open Zentrova Helmsdeck");
    AppendMenuW(menu, MF_STRING, menuExit, L"Exit");
    POINT pt{};
    GetCursorPos(&pt);
    SetForegroundWindow(window);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, window, nullptr));
    // Lets the menu close properly when the user clicks elsewhere.
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == menuOpen) runOpen();
    else if (chosen == menuExit) runExit();
}

LRESULT CALLBACK trayWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    const UINT restarted = tray().taskbarCreated;
    if (restarted != 0 && message == restarted) {
        (void)addIcon();  // the shell came back: show the icon again from the kept record
        return 0;
    }
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(w) == menuOpen) runOpen();
            else if (LOWORD(w) == menuExit) runExit();
            return 0;
        case callbackMessage:
            if (l == WM_LBUTTONUP) runOpen();
            else if (l == WM_RBUTTONUP) showTrayMenu(window);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

void trayLoop(std::promise<bool>& report) {
    TrayState& s = tray();
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = trayWndProc;
    wc.hInstance = module;
    wc.lpszClassName = className;
    if (RegisterClassExW(&wc) == 0) {
        report.set_value(false);
        return;
    }
    s.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    HWND window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
    if (window == nullptr) {
        report.set_value(false);
        return;
    }
    HICON icon = trayIcon(module);
    bool added = false;
    {
        std::lock_guard lock(s.mu);
        s.active = window;
        s.record = NOTIFYICONDATAW{};
        s.record.cbSize = sizeof s.record;
        s.record.hWnd = window;
        s.record.uID = 1;
        s.record.uFlags = baseFlags;
        s.record.uCallbackMessage = callbackMessage;
        s.record.hIcon = icon;
        win::copyUTF16(s.record.szTip, productName);
        added = addIconLocked(s);
    }
    if (!added) retryAdd();
    report.set_value(true);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

bool startTray(std::function<void()> open, std::function<void()> exit) {
    TrayState& s = tray();
    s.open = std::move(open);
    s.exit = std::move(exit);
    std::promise<bool> report;
    std::future<bool> started = report.get_future();
    // The window and its message loop belong to one thread for their whole life.
    std::thread([report = std::move(report)]() mutable { trayLoop(report); }).detach();
    return started.get();
}

void removeTray() {
    TrayState& s = tray();
    std::lock_guard lock(s.mu);
    if (!s.active) return;
    Shell_NotifyIconW(NIM_DELETE, &s.record);
    s.active = nullptr;
}

void trayNotifyOnce() {
    TrayState& s = tray();
    std::lock_guard lock(s.mu);
    if (!s.active || s.balloonShown) return;
    s.balloonShown = true;
    win::copyUTF16(s.record.szInfoTitle, productName);
    win::copyUTF16(s.record.szInfo,
                   "Still running in the notification area. Click the icon to reopen the window.");
    s.record.uFlags = baseFlags | NIF_INFO;  // 23
    s.record.dwInfoFlags = NIIF_INFO;
    ++s.balloons;
    Shell_NotifyIconW(NIM_MODIFY, &s.record);
}

namespace win {

void copyUTF16(wchar_t* field, std::size_t units, std::string_view text) {
    if (units == 0) return;
    std::wstring wide = widen(text);
    wide.push_back(L'\0');
    const std::size_t n = std::min(units, wide.size());
    std::copy_n(wide.data(), n, field);
    if (n == units) field[units - 1] = L'\0';
}

TrayView trayView() {
    TrayState& s = tray();
    std::lock_guard lock(s.mu);
    return {s.active != nullptr, s.record.uFlags, s.adds, s.addsAccepted, s.balloons};
}

}  // namespace win

}  // namespace platform
