// Windows side of the timing seam: calendar helpers, and the wait that keeps
// the thread's windows alive (input ends it early, so a click is handled
// within the wait rather than after it).
#include <windows.h>

#include <ctime>

#include "link/timing.h"

namespace orlo {

void LocalCalendarTime(std::time_t t, std::tm* local) { localtime_s(local, &t); }

void UtcCalendarTime(std::time_t t, std::tm* utc) { gmtime_s(utc, &t); }

void WaitForWindowInput(uint32_t ms) { ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT); }

// The wide calls: the window framework's windows are Unicode, and a message
// taken with the ANSI calls would carry its characters through the ANSI code
// page.
void DispatchWindowMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A quit request belongs to the thread's own message loop: put it back.
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace orlo
