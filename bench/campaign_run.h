// Runs of the updater for the fault campaigns (fault_campaign,
// noise_campaign): each update in a process of its own, so it can be killed
// or found hanging, against an in-process simulated instrument (a TALVEN or
// a Kv20 data logger) with fast timing and the device layers' waits scaled
// down.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/update_record.h"
#include "sim/sim_instrument.h"

namespace orlo::bench {

// The device layers' fixed waits and reply time-outs are divided by this.
constexpr uint32_t kWaitDivisor = 20;
// An update that takes longer than this is a hang.
constexpr auto kHangLimit = std::chrono::seconds(120);

// The instrument a campaign updates: the TALVEN with its carried image, or a
// Kv20 data logger (radio and cellular upload) with a replacement image, as
// a service bench would update it ("-rep").
enum class Model { kTalven, kKv20 };

// "talven" / "kv20"; false for anything else.
bool ParseModel(const std::string& text, Model* model);
const char* ModelName(Model model);
// The firmware the instrument runs after a finished update.
std::string NewFirmware(Model model);

struct RunResult {
  int status = -1;  // exit status; -1 killed or crashed
  bool hung = false;
  UpdateStage stage = UpdateStage::kNone;  // the last stage it entered
  bool dialogShown = false;                // it told the operator of an error or warning
};

// The stage an update child is in, readable by the parent at any moment
// (an integer on a page the two processes share).
class LiveStage {
 public:
  LiveStage();
  ~LiveStage();
  LiveStage(const LiveStage&) = delete;
  LiveStage& operator=(const LiveStage&) = delete;
  void Set(UpdateStage stage);
  UpdateStage Get() const;

 private:
  std::atomic<int>* value_;
};

// Updates the instrument on port in a child process that answers OK to
// every question (as the window's default buttons do), with its error and
// settings files in folder. The child exits 0 (updated, every setting
// back), 9 (updated, settings not all back) or 1; a child that outlives
// kHangLimit is killed and reported hung. *running holds the child's pid
// while it runs (a host-kill hook kills it); live, when given, follows the
// child's stage.
RunResult RunUpdateProcess(Model model, const std::string& port, const std::string& folder,
                           std::atomic<pid_t>* running, LiveStage* live = nullptr);

// Whether a run that used folder left its failure in the error file.
bool ErrorFileWritten(const std::string& folder);

// What differs between two settings of an instrument, as "word: before ->
// after; " for each value that differs; empty when none.
std::string SettingsDiff(const sim::DeviceSettings& before, const sim::DeviceSettings& after);

// A simulated instrument with fast timing, the given faults and settings of
// its own made from serial: a TALVEN's serial number, usage text and
// contrast; a logger's serial number, name, device id, site, position, time
// zone, radio channel, and upload account (apn, user, password, host, key,
// port), every one different from another serial's and from the factory's.
std::unique_ptr<sim::SimInstrument> Instrument(Model model, const std::string& serial,
                                               const std::vector<std::string>& faults);

}  // namespace orlo::bench
