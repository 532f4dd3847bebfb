// Common ground of the protocol tests: an InstrumentLink on a real
// pseudo-terminal whose other side is a ScriptedDevice, a log and a scratch
// folder. Every fixed wait runs 50 times faster.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "link/diag_log.h"
#include "link/timing.h"
#include "protocol/instrument_link.h"
#include "support/pty_pair.h"
#include "support/scripted_device.h"

namespace orlo::test {

constexpr uint32_t kTestWaitDivisor = 50;

// A device answer: the text between "\r\n" and "\r\n>".
inline std::string Reply(const std::string& body) { return "\r\n" + body + "\r\n>"; }
inline std::string Ok() { return Reply("OK"); }

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/orlo_protocol_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestWaitDivisor(kTestWaitDivisor);
    ASSERT_TRUE(pty.ok());
  }
  void TearDown() override { SetTestWaitDivisor(1); }

  // The device answers "get -ver" with this version line.
  void Version(const std::string& line) { device.Answer("get -ver", {Reply(line)}); }

  int32_t Connect(DeviceIdentity* identity, int32_t baudCode = 2) {
    return link.OPConnect(pty.slavePath(), baudCode, 3, identity);
  }
  // Connects to a device that reports the version line; the log of what
  // the device heard starts empty afterwards.
  void ConnectAs(const std::string& versionLine) {
    Version(versionLine);
    DeviceIdentity identity;
    ASSERT_EQ(Connect(&identity), 1);
    device.ClearLog();
  }

  std::string LogText() { return ReadWholeFile(log.FileName()); }

  ScratchFolder folder;
  DiagLog log{folder.File("log.txt").c_str(), kLogTrace};
  PtyPair pty;
  ScriptedDevice device{pty};
  InstrumentLink link{&log};
};

}  // namespace orlo::test
