#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "sim/loader.h"
#include "sim/pty_client.h"

namespace orlo::sim::test {
namespace {

speed_t SpeedFor(int32_t rate) {
  switch (rate) {
    case 1200: return B1200;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    default: return B0;
  }
}

}  // namespace

PtyClient::~PtyClient() { Close(); }

bool PtyClient::Open(const std::string& path, int32_t rate) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return false;
  return SetRate(rate);
}

void PtyClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PtyClient::SetRate(int32_t rate) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return false;
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, SpeedFor(rate));
  ::cfsetospeed(&t, SpeedFor(rate));
  return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

void PtyClient::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
  }
}

void PtyClient::Purge() { ::tcflush(fd_, TCIFLUSH); }

std::string PtyClient::ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

std::string PtyClient::ReadFor(int ms) {
  return ReadUntil([](const std::string&) { return false; }, ms);
}

std::string PtyClient::Command(const std::string& text, int timeoutMs) {
  Purge();
  Write(text);
  return ReadUntil([](const std::string& s) { return !s.empty() && s.back() == '>'; }, timeoutMs);
}

std::string PtyClient::LoaderCommand(const std::string& frame, int timeoutMs) {
  Purge();
  Write(frame);
  return ReadUntil([](const std::string& s) { return !s.empty() && s.back() == '\r'; }, timeoutMs);
}

std::string LoaderFrame(char letter, const std::string& payload) {
  char tail[16];
  std::snprintf(tail, sizeof tail, ".%04X\r", LoaderChecksum(std::string(1, letter) + payload));
  return std::string(1, letter) + payload + tail;
}

std::string HexWords(const uint8_t* bytes, size_t count) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < count; i += 2) {
    const unsigned low = bytes[i];
    const unsigned high = i + 1 < count ? bytes[i + 1] : 0xFF;
    std::snprintf(hex, sizeof hex, "%02X%02X", high, low);
    out += hex;
  }
  return out;
}

void StartSim(SimUnderTest* out, SimOptions options) {
  std::string error;
  out->sim = SimInstrument::Create(options, &error);
  ASSERT_TRUE(out->sim) << error;
  ASSERT_TRUE(out->sim->Start(&error)) << error;
  ASSERT_TRUE(out->client.Open(out->sim->PortPath(), 9600));
}

std::string ConnectLoader(SimUnderTest& t) {
  t.client.Purge();
  t.client.Write("boot YWFC\r");
  const std::string ok = t.client.ReadUntil([](const std::string& s) { return s.find("OK\r") != std::string::npos; });
  if (ok.find("OK") == std::string::npos) return "no boot answer: " + ok;
  t.sim->WaitForMode(Mode::kLoaderWaiting, 2000);
  t.client.SetRate(t.sim->Hardware().loaderBaud);
  t.client.Write("\r");
  std::string heard = t.client.ReadUntil([](const std::string& s) { return s == "$"; }, 1000);
  t.client.Write("P");
  heard += t.client.ReadUntil([](const std::string& s) { return s == "#"; }, 1000);
  return heard;
}

}  // namespace orlo::sim::test
