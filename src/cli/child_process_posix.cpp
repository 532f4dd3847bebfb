// POSIX side of the child-process seam: fork and exec with a pipe for the
// child's standard output and /dev/null as its input.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/child_process.h"

namespace orlo::cli {
namespace {

// Owns the read end of the child's stdout pipe and its pid; pid_ becomes -1 once the child is
// reaped, and later Wait calls just return the saved exitStatus_.
class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int readFd) : pid_(pid), fd_(readFd) {}
  // Closes the pipe first, then kills and reaps a child that was never waited for, so no zombie is
  // left.
  ~PosixChild() override {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      std::string ignored;
      Kill();
      Wait(&ignored);
    }
  }

  // Retries reads cut short by a signal; 0 means end of stream once every write end is closed, -1
  // any other error.
  int64_t Read(char* buffer, size_t capacity) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  int Wait(std::string* how) override {
    if (pid_ <= 0) return exitStatus_;
    int status = 0;
    // Any waitpid failure other than EINTR marks the child as gone and returns -1 with the reason
    // in how.
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        *how = std::string("lost: ") + std::strerror(errno);
        pid_ = -1;
        return exitStatus_ = -1;
      }
    }
    pid_ = -1;
    // Only a normal exit yields its status; death by signal gives -1, e.g. after Kill "ended by
    // signal 9".
    if (WIFEXITED(status)) {
      *how = "exited with status " + std::to_string(WEXITSTATUS(status));
      return exitStatus_ = WEXITSTATUS(status);
    }
    *how = WIFSIGNALED(status) ? std::string("ended by signal ") + std::to_string(WTERMSIG(status)) : "ended";
    return exitStatus_ = -1;
  }

  void Kill() override {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  int fd_;
  int exitStatus_ = -1;
};

}  // namespace

std::string OwnProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  return path;
}

std::unique_ptr<ChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the new program; the dup2 copy on stdout does not carry
  // the flag, so only that end survives exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argvText, which must outlive execv; all of it is built before fork so
  // the child allocates nothing.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return nullptr;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    const int nullFd = ::open("/dev/null", O_RDONLY);
    // If /dev/null cannot be opened the child keeps this process's stdin.
    if (nullFd >= 0) ::dup2(nullFd, STDIN_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The write end was closed just above so Read sees end of stream when the child exits; an exec
  // failure shows as exit status 127.
  return std::make_unique<PosixChild>(pid, pipeFds[0]);
}

}  // namespace orlo::cli
