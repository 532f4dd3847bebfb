// Windows side of the simulated-instrument registry. The simulator runs on
// Linux only; on Windows the registry folder lives in the user's own
// profile, which Windows already keeps private to the user.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "link/sim_host.h"

namespace orlo::sim_host {

uint32_t UserId() { return 0; }

int32_t ProcessId() { return static_cast<int32_t>(::GetCurrentProcessId()); }

ProcessState ProbeProcess(int32_t pid) {
  if (pid <= 0) return ProcessState::kGone;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED ? ProcessState::kAlive : ProcessState::kGone;
  const DWORD state = ::WaitForSingleObject(process, 0);
  ::CloseHandle(process);
  return state == WAIT_TIMEOUT ? ProcessState::kAlive : ProcessState::kGone;
}

bool FolderIsPrivate(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && !std::filesystem::is_symlink(path, ec);
}

bool MakePrivateFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directory(path, ec);
  return FolderIsPrivate(path);
}

}  // namespace orlo::sim_host
