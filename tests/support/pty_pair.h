// A real pseudo-terminal for driver tests: the test plays the device on the
// master side while the code under test opens the slave path as its port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace orlo::test {

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      const char* name = ptsname(master_);
      if (name) slavePath_ = name;
    }
    // Keep one slave descriptor open so the master never sees a hang-up
    // between the test's opens and closes.
    if (!slavePath_.empty()) keeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    CloseKeeper();
    CloseMaster();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }

  void DeviceSends(const std::string& bytes) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    (void)n;
  }

  // What the host wrote, gathered for up to waitMs.
  std::string DeviceReceives(int waitMs = 200) {
    std::string got;
    char buf[512];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, waitMs) > 0) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      waitMs = 20;
    }
    return got;
  }

  // The line speed the slave side is set to, as the device would see it.
  speed_t SlaveSpeed() const {
    termios tio{};
    ::tcgetattr(master_, &tio);
    return cfgetospeed(&tio);
  }

  void CloseKeeper() {
    if (keeper_ >= 0) ::close(keeper_);
    keeper_ = -1;
  }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string slavePath_;
};

}  // namespace orlo::test
