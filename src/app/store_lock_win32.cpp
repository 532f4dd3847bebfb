// The store's lock and process checks on Windows: LockFileEx on an open
// handle (released by the system when the process ends), OpenProcess for a
// claim's process.
#include "app/store_lock.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace orlo {
namespace {

// Converts in two passes: the first call only measures the UTF-16 length and the second fills the
// buffer. A zero or negative count, as for empty or invalid input, gives an empty string.
std::wstring Wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Works the same way as Wide in the other direction: it measures, then fills, and returns an empty
// string when the count is not positive.
std::string Utf8(const std::wstring& wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace

int32_t FileLock::Acquire(const std::string& path, uint32_t waitMs) {
  Release();
  const std::wstring wide = Wide(path);
  // OPEN_ALWAYS creates the file when it is missing. Sharing read and write lets another process
  // open the same file and wait on the lock, rather than failing to open it.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -static_cast<int32_t>(::GetLastError());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    OVERLAPPED at{};
    // Locks one byte at offset 0. LOCKFILE_FAIL_IMMEDIATELY returns at once, so this loop controls
    // the wait by polling every 20 ms until waitMs has passed.
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      handle_ = reinterpret_cast<intptr_t>(h);
      return 1;
    }
    const DWORD error = ::GetLastError();
    // A lock violation or pending I/O means another process holds the lock. Any other error ends
    // the wait at once and is returned negated.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      ::CloseHandle(h);
      return -static_cast<int32_t>(error);
    }
    if (std::chrono::steady_clock::now() >= until) {
      ::CloseHandle(h);
      return kErrStoreLocked;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void FileLock::Release() {
  if (handle_ == kNone) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // Unlocks the same one-byte range that Acquire locked.
  OVERLAPPED at{};
  ::UnlockFileEx(h, 0, 1, 0, &at);
  ::CloseHandle(h);
  handle_ = kNone;
}

int64_t CurrentProcessId() { return static_cast<int64_t>(::GetCurrentProcessId()); }

bool ProcessRunning(int64_t pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Access denied means a process with this id exists but cannot be opened by this user, so it
  // counts as running. Any other failure counts as not running.
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
  // A zero-timeout wait returns WAIT_TIMEOUT only while the process has not exited.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

std::string MachineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // On success, size is overwritten with the number of characters written, without the terminator.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return "";
  return Utf8(std::wstring(name, size));
}

}  // namespace orlo
