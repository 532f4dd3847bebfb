// A fault campaign: many updates of a simulated TALVEN, each cut off at a
// random point of the loader session (the line drops or the power fails) or
// while the settings are being put back after the restart (the instrument
// falls silent), each followed by a power cycle and a second run. Every instrument must end
// on the new firmware with the settings it started with: never bricked,
// never without its settings.
//
// usage: fault_campaign [RUNS] [SEED]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "app/operator_ui.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "link/timing.h"
#include "sim/device.h"
#include "sim/sim_instrument.h"

namespace {

// Answers every question with OK and keeps only the last dialog.
class QuietUi : public orlo::OperatorUi {
 public:
  // When given, the instrument falls silent as the restore begins.
  explicit QuietUi(orlo::sim::SimInstrument* cutAtRestore = nullptr) : cutAtRestore_(cutAtRestore) {}
  void SetStatus(const std::string& text) override {
    if (cutAtRestore_ && text == "Restoring settings...") {
      std::string error;
      cutAtRestore_->InjectFault("silent", &error);
    }
  }
  void ShowStatus(bool) override {}
  void SetProgress(int position) override { progress_ = position; }
  int Progress() const override { return progress_; }
  void SetConnectLabel(const std::string&) override {}
  void ShowMessage(const std::string&, const std::string& title, orlo::DialogKind) override { lastTitle = title; }
  bool AskOkCancel(const std::string&, const std::string&) override { return true; }
  void Beep(orlo::DialogKind) override {}
  void Pump() override {}
  std::string lastTitle;

 private:
  int progress_ = 0;
  orlo::sim::SimInstrument* cutAtRestore_;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  std::mt19937 random(seed);
  // Framed loader commands of one update of the carried image: about 3 INFO
  // erases, 239 flash erases, 4 addresses, about 310 blocks and the vectors.
  std::uniform_int_distribution<int> command(1, 550);
  orlo::SetTestWaitDivisor(20);

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orlobsl-fault-campaign";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  std::map<std::string, int> firstRunEndings;
  int recovered = 0;
  for (int run = 0; run < runs; ++run) {
    const int kind = run % 3;
    const std::string fault = kind == 2 ? std::string("silent at restore")
                                        : std::string(kind ? "power-loss=" : "drop-line=") + std::to_string(command(random));
    orlo::sim::SimOptions options;
    if (kind != 2) options.faults = {fault};
    std::string error;
    auto instrument = orlo::sim::SimInstrument::Create(options, &error);
    if (!instrument || !instrument->Start(&error)) {
      std::fprintf(stderr, "cannot start the simulated instrument: %s\n", error.c_str());
      return 1;
    }
    instrument->Modify([run](orlo::sim::Device& d) {
      d.State().settings.values["sn"] = "QH-" + std::to_string(1000 + run);
      d.State().settings.values["usage"] = "campaign run " + std::to_string(run);
    });
    const orlo::sim::DeviceSettings before = instrument->Settings();

    orlo::UpdaterState state;
    orlo::InitUpdaterState(&state, {}, folder.string());
    orlo::UsePort(&state, instrument->PortPath());
    QuietUi first(kind == 2 ? instrument.get() : nullptr);
    int32_t result = orlo::RunUpdate(&state, &first);
    ++firstRunEndings[result > 0 ? "finished anyway" : first.lastTitle];

    if (result <= 0) {
      instrument->ClearFaults();
      instrument->PowerCycle();
      QuietUi second;
      result = orlo::RunUpdate(&state, &second);
    }
    const bool ok = result > 0 && instrument->RunningFirmware() == "QHI 1.08" && instrument->Settings() == before;
    if (!ok) {
      std::printf("run %d (%s): NOT recovered: result %d, firmware \"%s\", settings %s\n", run, fault.c_str(), result,
                  instrument->RunningFirmware().c_str(), instrument->Settings() == before ? "kept" : "LOST");
    } else {
      ++recovered;
    }
    instrument->Stop();
  }
  std::filesystem::remove_all(folder);

  std::printf("%d of %d cut-off updates recovered with their settings (seed %u)\n", recovered, runs, seed);
  for (const auto& [ending, count] : firstRunEndings) std::printf("  first run: %-28s %d\n", ending.c_str(), count);
  return recovered == runs ? 0 : 1;
}
