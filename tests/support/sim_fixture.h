// A simulated instrument running in-process on a pseudo-terminal, for tests
// of the host layers. Waits of the device layers are scaled down while one
// exists (the simulator runs its fast timing).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/timing.h"
#include "sim/sim_instrument.h"

namespace orlo::test {

constexpr uint32_t kTestWaitDivisor = 20;

class SimInstrumentTest : public ::testing::Test {
 protected:
  // Starts an instrument; call from the test body (faults may be given).
  void StartSim(const std::string& type = "QHI", const std::string& version = "1.07",
                const std::vector<std::string>& faults = {}, const std::string& statePath = "") {
    sim::SimOptions options;
    options.type = type;
    options.version = version;
    options.faults = faults;
    options.statePath = statePath;
    options.trace = std::getenv("ORLO_SIM_TRACE") != nullptr;
    std::string error;
    instrument = sim::SimInstrument::Create(options, &error);
    ASSERT_TRUE(instrument) << error;
    ASSERT_TRUE(instrument->Start(&error)) << error;
    port = instrument->PortPath();
  }
  void SetUp() override { SetTestWaitDivisor(kTestWaitDivisor); }
  void TearDown() override {
    if (instrument) instrument->Stop();
    SetTestWaitDivisor(1);
  }

  std::unique_ptr<sim::SimInstrument> instrument;
  std::string port;
};

}  // namespace orlo::test
