// Ctrl+C during an update on a Windows console: the first one prints the
// notice and is ignored, because an instrument cut off in the middle may be
// left without firmware; a second one ends the program.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/quit_guard.h"

namespace orlo::cli {
namespace {

std::string gNotice;
std::atomic<int> gPresses{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (gPresses.fetch_add(1) > 0) return FALSE;  // the second one: default handling ends the program
  std::fprintf(stderr, "\n%s\n", gNotice.c_str());
  std::fflush(stderr);
  return TRUE;
}

}  // namespace

QuitGuard::QuitGuard(const std::string& notice) {
  gNotice = notice;
  gPresses = 0;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

QuitGuard::~QuitGuard() { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

}  // namespace orlo::cli
