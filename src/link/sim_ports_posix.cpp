// POSIX side of the simulated-instrument registry: user and process ids,
// whether a simulator's process still runs, and the folder's ownership.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "link/sim_host.h"

namespace orlo::sim_host {

// The effective user id, the same id that FolderIsPrivate and MakePrivateFolder compare the
// folder's owner against.
uint32_t UserId() { return static_cast<uint32_t>(::geteuid()); }

std::string UserRuntimeFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // An unset variable gives the empty string, not a null pointer.
  return dir ? dir : "";
}

int32_t ProcessId() { return static_cast<int32_t>(::getpid()); }

ProcessState ProbeProcess(int32_t pid) {
  if (pid <= 0) return ProcessState::kGone;
  // Signal 0 sends nothing; kill only reports whether the process exists and may be signalled.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return ProcessState::kAlive;
  // EPERM means the process exists but belongs to another user, so it still counts as running.
  if (errno == EPERM) return ProcessState::kAlive;
  if (errno == ESRCH) return ProcessState::kGone;
  // Any other error is left undecided rather than taken as an ended process.
  return ProcessState::kUnknown;
}

bool FolderIsPrivate(const std::string& path) {
  struct stat st {};
  // lstat rather than stat, so a symbolic link pointing at a folder fails the S_ISDIR test and is
  // refused.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakePrivateFolder(const std::string& path) {
  // EEXIST is accepted: an existing folder goes through the same checks as a new one.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A folder the user owns but that group or others may write is narrowed to 0700 rather than
  // refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return FolderIsPrivate(path);
}

}  // namespace orlo::sim_host
