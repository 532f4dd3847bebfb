#include <signal.h>
#include <unistd.h>

#include "cli/quit_guard.h"

namespace orlo::cli {
namespace {

// The handler may only use what is safe in a signal handler: the notice is
// laid out before the handler is installed and written with write(2).
std::string gNotice;
struct sigaction gPrevious;

void OnInterrupt(int) {
  ssize_t ignored = write(STDERR_FILENO, gNotice.data(), gNotice.size());
  (void)ignored;
  signal(SIGINT, SIG_DFL);
}

}  // namespace

QuitGuard::QuitGuard(const std::string& notice) {
  gNotice = "\nDon't Quit Now!\n" + notice + "\n(Press Ctrl+C again to quit anyway.)\n";
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &gPrevious);
}

QuitGuard::~QuitGuard() { sigaction(SIGINT, &gPrevious, nullptr); }

}  // namespace orlo::cli
