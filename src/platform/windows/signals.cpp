#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::mutex handlerMu;
std::function<void()> handler;
HANDLE wake = nullptr;
std::atomic<bool> fired{false};

// Runs on a thread the system creates for each console event.
BOOL WINAPI onCtrl(DWORD kind) {
    if (!fired.exchange(true)) SetEvent(wake);
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        default:
            // Closing the console, signing out and shutting down end the process as soon as
            // this returns; waiting here lets the handler hand the hardware back and exit.
            Sleep(INFINITE);
            return TRUE;
    }
}

}  // namespace

void onTermination(std::function<void()> h) {
    {
        std::lock_guard lock(handlerMu);
        handler = std::move(h);
        if (wake) return;
        wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!wake) return;
    }
    SetConsoleCtrlHandler(onCtrl, TRUE);
    std::thread([] {
        WaitForSingleObject(wake, INFINITE);
        std::function<void()> run;
        {
            std::lock_guard lock(handlerMu);
            run = handler;
        }
        if (run) run();
    }).detach();
}

}  // namespace platform
