/*
 * Implements Pty on the POSIX pseudo-terminal calls. Open allocates a non-blocking master, unlocks
 * its slave for the host, records the slave path and puts the line into raw 9600 baud. Read, Write
 * and DiscardInput work on that master descriptor. HostRate reads the line settings back through
 * the master. Close, also run by the destructor and by any new Open, gives the descriptor back and
 * forgets the path.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orlo::sim {

// Only the rates listed here are known; any other constant, B0 included, gives 0, which callers
// take as an unknown rate.
int32_t RateFromSpeed(unsigned speed) {
  switch (speed) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

Pty::~Pty() { Close(); }

bool Pty::Open(std::string* error) {
  // Opening again closes the earlier master first, so one Pty never holds two descriptors.
  Close();
  // O_NONBLOCK lets Read return at once when nothing is waiting; O_NOCTTY keeps the master from
  // becoming the process's controlling terminal.
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  // The host cannot open the slave until both calls succeed; on failure the descriptor is closed
  // so it does not leak.
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    if (error) *error = std::string("grantpt/unlockpt: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  char name[128];
  if (::ptsname_r(fd, name, sizeof name) != 0) {
    if (error) *error = std::string("ptsname: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Raw from the start, so nothing is echoed or translated before the host
  // applies its own settings.
  termios t{};
  // When tcgetattr fails, the system's default settings stay and Open still succeeds.
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  master_ = fd;
  slavePath_ = name;
  return true;
}

void Pty::Close() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  slavePath_.clear();
}

int32_t Pty::HostRate() const {
  termios t{};
  if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return 0;
  // The output speed is read on the master, so the result follows whatever rate the host last set
  // on its side.
  return RateFromSpeed(::cfgetospeed(&t));
}

long Pty::Read(void* buffer, size_t capacity) {
  const ssize_t n = ::read(master_, buffer, capacity);
  if (n > 0) return static_cast<long>(n);
  // EAGAIN (nothing waiting on the non-blocking master) and EINTR both count as zero bytes; end of
  // file and every other error count as the host being gone.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;  // EIO: no slave open
}

void Pty::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Partial writes are resumed from where they stopped; EAGAIN on a full buffer ends the loop
    // and loses the rest.
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void Pty::DiscardInput() {
  char scratch[1024];
  // Reads until read gives 0 or fails (EAGAIN once the non-blocking master is empty).
  while (::read(master_, scratch, sizeof scratch) > 0) {
  }
}

}  // namespace orlo::sim
