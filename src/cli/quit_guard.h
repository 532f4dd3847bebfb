// The terminal's quit guard: while an update runs, the first Ctrl+C does not
// end the program (the instrument could be left half-programmed); it prints
// the warning and the update goes on. A second Ctrl+C ends the program.
#pragma once

#include <string>

namespace orlo::cli {

class QuitGuard {
 public:
  // notice: what the first Ctrl+C prints (to the error stream).
  explicit QuitGuard(const std::string& notice);
  ~QuitGuard();
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;
};

}  // namespace orlo::cli
