// The simulator's end of a pseudo-terminal. The host opens the slave side
// like any serial port; the simulator reads and writes the master side and
// reads the line settings the host applied to the slave (on Linux the
// master shares the slave's terminal settings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orlo::sim {

class Pty {
 public:
  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens a new pseudo-terminal, raw at 9600 baud until the host sets it
  // up. false with a message when the system has none to give.
  bool Open(std::string* error);
  void Close();

  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // The rate the host set on its side; 0 when unknown or "hang up" (B0).
  int32_t HostRate() const;

  // Reads what the host sent: count (0 none), or -1 when the host has the
  // port closed.
  long Read(void* buffer, size_t capacity);
  // Writes what the host will read; bytes that do not fit are lost, as on
  // a line nobody reads.
  void Write(const std::string& bytes);
  // Throws away what the host sent and the instrument did not read yet.
  void DiscardInput();

 private:
  int master_ = -1;
  std::string slavePath_;
};

// The rate a termios speed constant stands for; 0 for B0 or unknown.
int32_t RateFromSpeed(unsigned speed);

}  // namespace orlo::sim
