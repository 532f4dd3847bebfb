// Common ground of the protocol tests against the simulated instrument: an
// InstrumentLink talking to an in-process instrument over its pseudo-terminal,
// a log and a scratch folder for settings files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bsl/device_table.h"
#include "link/diag_log.h"
#include "protocol/instrument_link.h"
#include "support/sim_fixture.h"

namespace orlo::test {

class SimLinkTest : public SimInstrumentTest {
 protected:
  void SetUp() override {
    SimInstrumentTest::SetUp();
    char pattern[] = "/tmp/orlo_protocol_sim_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    folder = made;
    log = std::make_unique<DiagLog>(File("log.txt").c_str(), kLogTrace);
    link = std::make_unique<InstrumentLink>(log.get());
  }
  void TearDown() override {
    link.reset();  // closes the port before the instrument goes away
    SimInstrumentTest::TearDown();
    log.reset();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  std::string File(const std::string& name) const { return folder + "/" + name; }
  std::string LogText() const {
    std::ifstream in(File("log.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Starts an instrument of the type and connects to it at 9600 baud (or the
  // baud code given); logs in where the type asks for it.
  void StartAndConnect(const std::string& type, const std::string& version,
                       const std::vector<std::string>& faults = {}) {
    StartSim(type, version, faults);
    ASSERT_EQ(link->OPConnect(port, 2, 3, &identity), 1) << LogText();
    if (identity.needsLogin) {
      ASSERT_EQ(link->OPLogin(), 1) << LogText();
    }
  }

  // A fresh session on the same instrument, as after the firmware update:
  // nothing captured is held in memory any more.
  void Reconnect() {
    ASSERT_GE(link->OPDisconnect(true), 0);
    link = std::make_unique<InstrumentLink>(log.get());
    ASSERT_EQ(link->OPConnect(port, 2, 3, &identity), 1) << LogText();
    if (identity.needsLogin) {
      ASSERT_EQ(link->OPLogin(), 1) << LogText();
    }
  }

  std::string folder;
  std::unique_ptr<DiagLog> log;
  std::unique_ptr<InstrumentLink> link;
  DeviceIdentity identity;
};

}  // namespace orlo::test
