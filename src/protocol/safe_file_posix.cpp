// POSIX implementation of the safe file replacement.
#include <fcntl.h>
#include <sys/file.h>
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

// A writer killed in the middle of its write leaves the start of its line
// (a write of more than a page can be cut between pages). The file is cut
// back to its last line end, so every line in it is whole. 0 or errno.
int CutUnfinishedLine(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) return errno;
  off_t end = size;
  char chunk[4096];
  while (end > 0) {
    const off_t from = end > static_cast<off_t>(sizeof chunk) ? end - static_cast<off_t>(sizeof chunk) : 0;
    const ssize_t got = ::pread(fd, chunk, static_cast<size_t>(end - from), from);
    if (got != end - from) return got < 0 ? errno : EIO;
    for (ssize_t i = got; i > 0; --i) {
      if (chunk[i - 1] == '\n') {
        const off_t lineEnd = from + i;
        if (lineEnd == size) return 0;
        return ::ftruncate(fd, lineEnd) == 0 ? 0 : errno;
      }
    }
    end = from;
  }
  // No line end at all: the whole file is one unfinished line.
  return size == 0 || ::ftruncate(fd, 0) == 0 ? 0 : errno;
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
  // One writer at a time: the lock goes with the descriptor, so a writer
  // that is killed gives it up.
  int error = 0;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (error == 0) error = CutUnfinishedLine(fd);
  if (error == 0) {
    std::string bytes(line);
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    ssize_t n;
    do {
      n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    error = n < 0 ? errno : (static_cast<size_t>(n) != bytes.size() ? ENOSPC : 0);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
  }
  ::close(fd);
  return error == 0 ? 1 : -error;
}

}  // namespace orlo
