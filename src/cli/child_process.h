// Platform seam: another run of this program in a process of its own, whose
// standard output is read through a pipe. A run on several ports starts one
// per port, so a crash or a hang on one port cannot touch the others.
// child_process_posix.cpp implements it with fork and exec,
// child_process_win32.cpp with CreateProcess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orlo::cli {

// The path of the running program file.
std::string OwnProgramPath();

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Blocks until output arrives; 0 at the end of the output, -1 on failure.
  virtual int64_t Read(char* buffer, size_t capacity) = 0;
  // Waits for the process to end. Its exit status, or -1 when it did not
  // exit by itself (killed, crashed); *how says which in words.
  virtual int Wait(std::string* how) = 0;
  // Ends the process at once (it is hung).
  virtual void Kill() = 0;
};

// Starts program with args (args[0] is not the program); standard input is
// empty, standard error is the caller's. Null when it cannot be started.
std::unique_ptr<ChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace orlo::cli
