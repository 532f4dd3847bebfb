// Windows implementation of the safe file replacement: a temporary file in
// the same folder, flushed, then moved over the old one with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Paths are UTF-8 and
// reach the system through the wide calls.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "link/utf8_path.h"
#include "protocol/safe_file.h"

namespace orlo {
namespace {

// Windows errors of file operations as errno values, so callers see the
// same codes on every platform.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    default: return EIO;
  }
}

}  // namespace

int32_t ReplaceFileSafely(const std::string& path, std::string_view bytes, FileStep* failedStep) {
  FileStep ignored;
  FileStep& step = failedStep ? *failedStep : ignored;
  step = FileStep::kCreate;
  const std::string temp = path + ".tmp" + std::to_string(::GetCurrentProcessId());
  HANDLE file = ::CreateFileW(WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -ErrnoOf(::GetLastError());
  auto fail = [&](FileStep at) {
    const int error = ErrnoOf(::GetLastError());
    step = at;
    ::CloseHandle(file);
    ::DeleteFileW(WideFromUtf8(temp).c_str());
    return -error;
  };
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return fail(FileStep::kWrite);
    }
    done += written;
  }
  if (!::FlushFileBuffers(file)) return fail(FileStep::kSync);
  ::CloseHandle(file);
  if (!::MoveFileExW(WideFromUtf8(temp).c_str(), WideFromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int error = ErrnoOf(::GetLastError());
    step = FileStep::kRename;
    ::DeleteFileW(WideFromUtf8(temp).c_str());
    return -error;
  }
  return 1;
}

int32_t SyncFileToDisk(const std::string& path) {
  HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -ErrnoOf(::GetLastError());
  const bool flushed = ::FlushFileBuffers(file);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  return flushed ? 1 : -ErrnoOf(error);
}

int32_t WriteNewFileSafely(const std::string& path, std::string_view bytes) {
  // Whole under a name of this process first; a move without
  // MOVEFILE_REPLACE_EXISTING then fails when the final name is taken.
  const std::string temp = path + ".new-" + std::to_string(::GetCurrentProcessId());
  const int32_t written = ReplaceFileSafely(temp, bytes, nullptr);
  if (written < 0) return written;
  if (!::MoveFileExW(WideFromUtf8(temp).c_str(), WideFromUtf8(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    const int error = ErrnoOf(::GetLastError());
    ::DeleteFileW(WideFromUtf8(temp).c_str());
    return -error;
  }
  return 1;
}

int32_t AppendLineSafely(const std::string& path, std::string_view line) {
  HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA | GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -ErrnoOf(::GetLastError());
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size.QuadPart - 1);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (::ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n') bytes += '\n';
  }
  bytes.append(line);
  if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
  // With FILE_APPEND_DATA only, every write goes to the end of the file.
  DWORD written = 0;
  int error = 0;
  if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    error = ErrnoOf(::GetLastError());
  } else if (written != bytes.size()) {
    error = ENOSPC;
  } else if (!::FlushFileBuffers(file)) {
    error = ErrnoOf(::GetLastError());
  }
  ::CloseHandle(file);
  return error == 0 ? 1 : -error;
}

}  // namespace orlo
