#include "platform/tray.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/windows/tray_record.h"

namespace {

TEST(TrayText, CopyCutsToTheFieldAndAlwaysEndsWithZero) {
    struct Case {
        std::string text;
        std::wstring want;  // the field's units up to and with the first zero
    };
    const Case cases[] = {
        {"", std::wstring(1, L'\0')},
        {"ab", std::wstring(L"ab") + L'\0'},
        {"abc", std::wstring(L"abc") + L'\0'},        // text and zero would need 4 of 4: fits
        {"abcd", std::wstring(L"abc") + L'\0'},       // cut, last unit zeroed
        {"abcdefgh", std::wstring(L"abc") + L'\0'},
        {"\xC3\xA4\xC3\xB6", std::wstring(L"\u00e4\u00f6") + L'\0'},  // counted in UTF-16 units
    };
    for (const Case& c : cases) {
        wchar_t field[4];
        std::fill(std::begin(field), std::end(field), L'x');
        platform::win::copyUTF16(field, c.text);
        EXPECT_EQ(std::wstring(field, c.want.size()), c.want) << c.text;
    }
    wchar_t tip[128];
    platform::win::copyUTF16(tip, std::string(300, 'a'));
    EXPECT_EQ(tip[127], L'\0');
    EXPECT_EQ(tip[126], L'a');
}

// This test program's own icon window: programs of other tests may show theirs on the same
// desktop.
HWND ownTrayWindow() {
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"ZentrovaHelmsdeckTray", nullptr)) != nullptr;) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

// The icon thread is one per process, so its whole life is one test: the hidden window found by
// its class and driven with the messages the shell and the user send.
TEST(TrayIcon, HiddenWindowAnswersClicksMenuShellRestartAndBalloon) {
    // Wine makes windows only with an X display; the test command gives it a virtual one.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for Wine's windows";
    std::atomic<int> opens{0}, exits{0};
    ASSERT_TRUE(platform::startTray([&] { ++opens; }, [&] { ++exits; }));
    HWND window = ownTrayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    auto view = platform::win::trayView();
    EXPECT_TRUE(view.active);
    EXPECT_EQ(view.flags, 7u);
    EXPECT_GE(view.adds, 1);

    SendMessageW(window, WM_USER + 1, 0, WM_LBUTTONUP);
    SendMessageW(window, WM_USER + 1, 0, WM_MOUSEMOVE);  // ignored
    SendMessageW(window, WM_COMMAND, 1, 0);               // menu: Open Zentrova Helmsdeck
    EXPECT_EQ(opens, 2);

    const int addsBefore = platform::win::trayView().adds;
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(platform::win::trayView().adds, addsBefore + 1);

    platform::trayNotifyOnce();
    platform::trayNotifyOnce();
    view = platform::win::trayView();
    EXPECT_EQ(view.flags, 23u);
    EXPECT_EQ(view.balloons, 1);

    SendMessageW(window, WM_COMMAND, 2, 0);  // menu: Exit
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(platform::win::trayView().active);

    // Gone means gone: no balloon and no re-add for a removed icon.
    platform::trayNotifyOnce();
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(platform::win::trayView().balloons, 1);
    EXPECT_EQ(platform::win::trayView().adds, addsBefore + 1);
}

}  // namespace
