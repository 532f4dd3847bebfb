// POSIX implementation of the safe file replacement.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "protocol/safe_file.h"

namespace orlo {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself durable.
int SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

}  // namespace

int32_t ReplaceFileSafely(const std::string& path, std::string_view bytes, FileStep* failedStep) {
  FileStep ignored;
  FileStep& step = failedStep ? *failedStep : ignored;
  step = FileStep::kCreate;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return -errno;

  auto fail = [&](FileStep at, int error) {
    step = at;
    ::close(fd);
    ::unlink(temp.c_str());
    return -error;
  };

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(FileStep::kWrite, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(FileStep::kSync, errno);
  if (::close(fd) != 0) {
    const int error = errno;
    step = FileStep::kWrite;
    ::unlink(temp.c_str());
    return -error;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    step = FileStep::kRename;
    ::unlink(temp.c_str());
    return -error;
  }
  const int error = SyncFolder(path);
  if (error != 0) {
    step = FileStep::kSync;
    return -error;
  }
  return 1;
}

int32_t SyncFileToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int32_t result = ::fsync(fd) == 0 ? 1 : -errno;
  ::close(fd);
  if (result < 0) return result;
  const int error = SyncFolder(path);
  return error == 0 ? 1 : -error;
}

int32_t WriteNewFileSafely(const std::string& path, std::string_view bytes) {
  // Whole under a name of this process first; link() then gives it the
  // final name only when no file has it.
  const std::string temp = path + ".new-" + std::to_string(::getpid());
  const int32_t written = ReplaceFileSafely(temp, bytes, nullptr);
  if (written < 0) return written;
  const int linked = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (linked != 0) return -linked;
  const int error = SyncFolder(path);
  return error == 0 ? 1 : -error;
}

int32_t AppendLineSafely(const std::string& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -errno;
  std::string bytes;
  char last = '\n';
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) last = '\n';
  if (last != '\n') bytes += '\n';
  bytes.append(line);
  if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
  // One write: an append of this size to a local file is not split.
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  int error = n < 0 ? errno : (static_cast<size_t>(n) != bytes.size() ? ENOSPC : 0);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  return error == 0 ? 1 : -error;
}

}  // namespace orlo
