// A minimal raw serial client for the simulator's tests: the host side of a
// pseudo-terminal driven with plain POSIX calls (open, termios, write,
// read), independent of the updater's own port driver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/sim_instrument.h"

namespace orlo::sim::test {

class PtyClient {
 public:
  PtyClient() = default;
  ~PtyClient();
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  // Opens the port raw at rate; false when it cannot.
  bool Open(const std::string& path, int32_t rate = 9600);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool SetRate(int32_t rate);

  void Write(const std::string& bytes);
  void Purge();
  // Collects what arrives until done(received) holds or timeoutMs passes.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs = 2000);
  // Everything that arrives within ms.
  std::string ReadFor(int ms);

  // Firmware exchange: purge, send the command, read up to the prompt.
  std::string Command(const std::string& text, int timeoutMs = 2000);
  // Loader exchange: purge, send, read until the reply ends with '\r'.
  std::string LoaderCommand(const std::string& frame, int timeoutMs = 2000);

 private:
  int fd_ = -1;
};

// "<letter><payload>.<checksum>\r" as the loader expects it.
std::string LoaderFrame(char letter, const std::string& payload);
// Flash bytes as loader words: each pair b0 b1 as the four digits of the word
// b1b0 (an odd last byte is padded with 0xFF).
std::string HexWords(const uint8_t* bytes, size_t count);

// An in-process instrument with fast timing and a client on its port.
struct SimUnderTest {
  std::unique_ptr<SimInstrument> sim;
  PtyClient client;
};
// Starts an instrument with the options (fast timing unless set) and opens
// its port at 9600. Fails the calling test on error.
void StartSim(SimUnderTest* out, SimOptions options = {});

// Takes a running firmware into its connected loader at the row's loader
// rate ("boot YWFC", carriage return, 'P'). Returns what the handshake
// heard, "$#" on success.
std::string ConnectLoader(SimUnderTest& t);

}  // namespace orlo::sim::test
