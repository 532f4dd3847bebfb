// termios backend of the serial driver.
//
// Reads follow the driver's contract: return at once with what is queued, or
// wait up to 100 ms for the first byte. The port is opened non-blocking and
// the wait is a poll(), which also reports a hang-up (cable pulled, USB
// adapter unplugged, the far side of a pty closed) so no call ever blocks on
// a device that is gone.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "link/result_codes.h"
#include "link/serial_backend.h"
#include "link/serial_rules.h"
#include "link/timing.h"

namespace orlo::serial_backend {
namespace {

constexpr int kReadWaitMs = 100;
// Writes may take 100 ms plus 10 ms per byte before they are given up.
constexpr int kWriteConstantMs = 100;
constexpr int kWritePerByteMs = 10;

int Fd(PortHandle handle) { return static_cast<int>(handle); }

// The termios speed of one of the supported rates (serial_rules.h).
bool SpeedFor(int32_t baud, speed_t* speed) {
  if (!IsSupportedBaudRate(baud)) return false;
  struct Rate {
    int32_t baud;
    speed_t speed;
  };
  static const Rate kRates[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const Rate& r : kRates) {
    if (r.baud == baud) {
      *speed = r.speed;
      return true;
    }
  }
  return false;
}

// Modem-line ioctls are answered with ENOTTY or EINVAL by devices without
// modem lines (pseudo-terminals); that is not an error.
void SetModemLines(int fd, bool raise) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &lines);
}

int32_t OpenExclusive(const char* path, PortUse use, int* fdOut, int* sysError) {
  // Only a character device can be a serial port: a folder, a regular file
  // or a pipe is refused before it is opened.
  struct stat st {};
  if (::stat(path, &st) == 0 && !S_ISCHR(st.st_mode)) {
    *sysError = S_ISDIR(st.st_mode) ? EISDIR : ENOTTY;
    return kErrNotSerialPort;
  }
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *sysError = errno;
    return PortCodeFromErrno(errno, use);
  }
  // flock holds against every opener that asks for it, root included;
  // TIOCEXCL (below) also stops programs that do not ask, except root.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *sysError = errno;
    ::close(fd);
    return kErrPortBusy;
  }
  *fdOut = fd;
  return kOk;
}

}  // namespace

int32_t Open(const char* path, int32_t baud, PortHandle* handle, OpenStep* failedStep, int* sysError,
             int* queueError) {
  *failedStep = OpenStep::kOpen;
  *queueError = 0;  // a terminal's queues have fixed sizes
  speed_t speed;
  if (!SpeedFor(baud, &speed)) {
    *failedStep = OpenStep::kApplySettings;
    *sysError = EINVAL;
    return kErrOutOfRange;
  }
  int fd = -1;
  int32_t result = OpenExclusive(path, PortUse::kOpening, &fd, sysError);
  if (result < 0) return result;

  auto fail = [&](OpenStep step) {
    *failedStep = step;
    *sysError = errno;
    int32_t code = PortCodeFromErrno(errno, PortUse::kOpening);
    ::close(fd);
    return code;
  };

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    // A character device that is no terminal (/dev/null, /dev/zero).
    const bool noTerminal = errno == ENOTTY;
    const int32_t code = fail(OpenStep::kGetSettings);
    return noTerminal ? kErrNotSerialPort : code;
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Reads return at once with what is queued, or after 100 ms without.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 1;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(OpenStep::kApplySettings);
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) return fail(OpenStep::kApplySettings);

  SetModemLines(fd, true);
  ::tcflush(fd, TCIOFLUSH);
  *handle = fd;
  return kOk;
}

int32_t Close(PortHandle handle, int* sysError) {
  int fd = Fd(handle);
  SetModemLines(fd, false);
  (void)ioctl(fd, TIOCNXCL);
  if (::close(fd) != 0) {
    *sysError = errno;
    return -1;
  }
  return kOk;
}

int32_t Write(PortHandle handle, const void* bytes, size_t count, int* sysError) {
  int fd = Fd(handle);
  const auto* data = static_cast<const unsigned char*>(bytes);
  size_t done = 0;
  const uint32_t limitMs = static_cast<uint32_t>(kWriteConstantMs + kWritePerByteMs * count);
  const uint32_t start = TickMs();
  while (done < count) {
    ssize_t n = ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      *sysError = errno;
      return kErrPortClosed;
    }
    uint32_t passed = TickMs() - start;
    if (passed >= limitMs) break;  // write time-out: report what went out
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(limitMs - passed));
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      *sysError = EIO;
      return kErrPortClosed;
    }
  }
  return static_cast<int32_t>(done);
}

int32_t Read(PortHandle handle, void* destination, size_t capacity, int* sysError) {
  int fd = Fd(handle);
  if (capacity == 0) return 0;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, kReadWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    *sysError = errno;
    return kErrPortClosed;
  }
  if (ready == 0) return 0;
  if (p.revents & POLLNVAL) {
    *sysError = EBADF;
    return kErrPortClosed;
  }
  // Take any bytes still queued before reporting a hang-up.
  ssize_t n = ::read(fd, destination, capacity);
  if (n > 0) return static_cast<int32_t>(n);
  bool hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
  if (n < 0 && (errno == EAGAIN || errno == EINTR) && !hungUp) return 0;
  // Readable but no data (end of file), a hang-up or a read error: the device
  // is gone.
  *sysError = (n < 0) ? errno : EIO;
  return kErrPortClosed;
}

void PurgeInput(PortHandle handle) { ::tcflush(Fd(handle), TCIFLUSH); }

int32_t SetBaud(PortHandle handle, int32_t baud, int* sysError) {
  int fd = Fd(handle);
  speed_t speed;
  if (!SpeedFor(baud, &speed)) {
    *sysError = EINVAL;
    return kErrOutOfRange;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    *sysError = errno;
    return PortCodeFromErrno(errno, PortUse::kOpen);
  }
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  // TCSADRAIN: bytes already written still go out at the old rate.
  if (::tcsetattr(fd, TCSADRAIN, &tio) != 0) {
    *sysError = errno;
    return PortCodeFromErrno(errno, PortUse::kOpen);
  }
  return kOk;
}

int32_t Probe(const char* path) {
  int fd = -1;
  int sysError = 0;
  int32_t result = OpenExclusive(path, PortUse::kProbing, &fd, &sysError);
  if (result < 0) return result;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    int err = errno;
    ::close(fd);
    return PortCodeFromErrno(err, PortUse::kProbing);
  }
  ::close(fd);
  return kOk;
}

}  // namespace orlo::serial_backend
