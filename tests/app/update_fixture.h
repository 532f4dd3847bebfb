// The update engine against an in-process simulated instrument, with a
// recording operator.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "app/startup.h"
#include "app/update_sequence.h"
#include "app/updater_state.h"
#include "link/timing.h"
#include "sim/device.h"
#include "support/recording_ui.h"
#include "support/kept_captures.h"
#include "support/sim_fixture.h"

namespace orlo::test {

// Settings a field instrument might carry, all different from the factory's.
inline const std::map<std::string, std::string> kFieldSettings = {
    {"sn", "QH-FIELD-7"}, {"contr", "3"}, {"usage", "Site B north transect"},
    {"p", "99.125"},      {"units", "psi"}, {"tadj", "-0.4"},
};

class UpdateTest : public SimInstrumentTest {
 protected:
  void SetUp() override {
    SimInstrumentTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("orlo-app-" + std::to_string(::getpid()) + "-" +
              std::to_string(++folderCount_));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    SimInstrumentTest::TearDown();
    std::filesystem::remove_all(folder);
  }

  // The application as the front ends build it, on the instrument's port.
  void StartApp(const std::vector<std::string>& arguments = {}) {
    state = std::make_unique<UpdaterState>();
    InitUpdaterState(state.get(), ParseCommandLine(arguments), folder.string());
    ASSERT_EQ(state->loader->constructionError, 0);
    UsePort(state.get(), port);
  }

  void GiveFieldSettings() {
    instrument->Modify([](sim::Device& device) {
      for (const auto& [word, value] : kFieldSettings) device.State().settings.values[word] = value;
    });
  }

  // The kept TALVEN captures in the test's data folder, oldest first.
  std::vector<KeptCapture> Kept() const { return KeptCapturesIn(folder.string()); }
  static std::string TextOf(const std::string& path) { return FileText(path); }

  // Seconds since 1 Jan 2000 on the local wall clock.
  static int64_t LocalSecondsSince2000() {
    return static_cast<int64_t>(std::time(nullptr)) + LocalUtcOffset() - 946684800;
  }

  static inline int folderCount_ = 0;
  std::filesystem::path folder;
  std::unique_ptr<UpdaterState> state;
  RecordingUi ui;
};

}  // namespace orlo::test
