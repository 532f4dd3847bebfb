// WaitMs on Windows dispatches the thread's window messages during waits of
// 170 ms and more (so the window stays alive during device waits) and leaves
// them queued during shorter ones. Runs under wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "link/timing.h"

namespace orlo {
namespace {

int gDelivered = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    ++gDelivered;
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

TEST(WaitMsPump, DispatchesWindowMessagesFrom170Ms) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "OrloWaitMsTest";
  ASSERT_NE(::RegisterClassA(&windowClass), 0);
  HWND window = ::CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  gDelivered = 0;
  ASSERT_TRUE(::PostMessageA(window, WM_APP, 0, 0));
  WaitMs(169);
  EXPECT_EQ(gDelivered, 0);  // a plain sleep
  const uint32_t start = TickMs();
  WaitMs(170);
  EXPECT_EQ(gDelivered, 1);
  EXPECT_GE(TickMs() - start, 170u);  // input does not end the wait early

  ::DestroyWindow(window);
  ::UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}

wchar_t gTyped = 0;

LRESULT CALLBACK TypingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) {
    gTyped = static_cast<wchar_t>(wParam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The window framework's windows are Unicode: a character typed during a
// wait reaches them whole, not squeezed through the ANSI code page.
TEST(WaitMsPump, UnicodeWindowsGetTheirCharactersWhole) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TypingProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"OrloWaitMsUnicodeTest";
  ASSERT_NE(::RegisterClassW(&windowClass), 0);
  HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  const wchar_t omega = 0x03A9;  // in no Western ANSI code page
  gTyped = 0;
  ASSERT_TRUE(::PostMessageW(window, WM_CHAR, omega, 0));
  WaitMs(170);
  EXPECT_EQ(gTyped, omega);

  ::DestroyWindow(window);
  ::UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

}  // namespace
}  // namespace orlo
