// What the kept-settings store needs from the operating system: an exclusive
// lock between processes on a file (runs on other ports and other windows
// share one data folder), and whether the process that claimed a capture
// still runs.
#pragma once

#include <cstdint>
#include <string>

namespace orlo {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on path (the file is made when missing), trying for up
  // to waitMs while another process holds it. 1; kErrStoreLocked (-140) when
  // it stayed taken; minus errno (POSIX) or a system code when the file
  // cannot be made or opened.
  int32_t Acquire(const std::string& path, uint32_t waitMs);
  void Release();
  bool Held() const { return handle_ != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// The lock stayed with another run for the whole wait.
inline constexpr int32_t kErrStoreLocked = -140;

int64_t CurrentProcessId();
// False only when no process with this id runs on this machine.
bool ProcessRunning(int64_t pid);
// This machine's name ("" when it cannot be had).
std::string MachineName();

}  // namespace orlo
