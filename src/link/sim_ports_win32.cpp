// Windows side of the simulated-instrument registry. The simulator runs on
// Linux only; on Windows the registry folder lives in the user's own local
// application-data folder (never a folder shared by every user such as
// C:\tmp), and it is used only when the user owns it.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "link/sim_host.h"
#include "link/utf8_path.h"

namespace orlo::sim_host {
namespace {

// The security identifier of the user this process runs as; empty when the
// process token cannot be read.
std::vector<BYTE> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  if (!read) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::vector<BYTE> copy(::GetLengthSid(sid));
  if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
  return copy;
}

bool OwnedByCurrentUser(const std::wstring& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<BYTE> user = CurrentUserSid();
  const bool same = owner && !user.empty() && ::EqualSid(owner, user.data());
  ::LocalFree(descriptor);
  return same;
}

}  // namespace

uint32_t UserId() { return 0; }

std::string UserRuntimeFolder() {
  PWSTR folder = nullptr;
  std::string path;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK && folder) {
    path = Utf8FromWide(folder);
  }
  ::CoTaskMemFree(folder);
  if (path.empty()) {
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA")) path = Utf8FromWide(local);
  }
  return path;
}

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
  const std::filesystem::path folder = PathFromUtf8(path);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec) || std::filesystem::is_symlink(folder, ec)) return false;
  return OwnedByCurrentUser(folder.native());
}

bool MakePrivateFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directory(PathFromUtf8(path), ec);
  return FolderIsPrivate(path);
}

}  // namespace orlo::sim_host
