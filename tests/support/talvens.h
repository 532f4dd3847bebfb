// Simulated TALVENs with settings of their own, for tests that follow each
// instrument's settings through cut-off updates, several ports or several
// benches.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/device.h"
#include "sim/sim_instrument.h"

namespace orlo::test {

// Setting words and their values.
using Values = std::map<std::string, std::string>;

// Three TALVENs' own settings, serial numbers first.
inline const Values kA = {{"sn", "QHA00001"}, {"usage", "Weir A gauge"}, {"contr", "4"}, {"tadj", "0.7"}};
inline const Values kB = {{"sn", "QHB00002"}, {"usage", "Bog B transect"}, {"contr", "11"}, {"tadj", "-0.2"}};
inline const Values kC = {{"sn", "QHC00003"}, {"usage", "Ridge C mast"}, {"contr", "7"}, {"tadj", "0.1"}};

// The instrument holds every one of the values.
inline bool Carries(sim::SimInstrument* device, const Values& values) {
  for (const auto& [word, value] : values) {
    if (device->Setting(word) != value) return false;
  }
  return true;
}

// The TALVENs (or other instruments) of a test, each with the values it was
// started with; all stopped by StopAll (call it before the test's folders
// go) or at the end.
class Talvens {
 public:
  struct Started {
    std::unique_ptr<sim::SimInstrument> device;
    Values own;
  };

  ~Talvens() { StopAll(); }

  // A TALVEN (or the instrument options describe) running with the values
  // set over the simulator's own settings, and the simulator faults given
  // ("drop-line=upload").
  sim::SimInstrument* Start(const Values& values, const std::vector<std::string>& faults = {},
                            sim::SimOptions options = {}) {
    options.faults = faults;
    std::string error;
    auto made = sim::SimInstrument::Create(options, &error);
    EXPECT_TRUE(made && made->Start(&error)) << error;
    made->Modify([&](sim::Device& d) {
      for (const auto& [word, value] : values) d.State().settings.values[word] = value;
    });
    all_.push_back({std::move(made), values});
    return all_.back().device.get();
  }

  const std::vector<Started>& All() const { return all_; }

  void StopAll() {
    for (Started& s : all_) {
      if (s.device) s.device->Stop();
    }
  }

 private:
  std::vector<Started> all_;
};

}  // namespace orlo::test
