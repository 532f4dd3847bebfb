// What one update did, as data: the stage it reached or failed in, the
// instrument before and after, the result and how long it took. The engine
// fills it as it goes; the front ends print it (orlobsl-cli --json), and
// every update appends it to the history file (update_history.h).
#pragma once

#include <cstdint>
#include <string>

namespace orlo {

// The stages of an update, in order. kNone: the run did not get to the
// instrument (or finished without failing).
enum class UpdateStage {
  kNone,
  kConnect,    // the first connection and identification
  kChecks,     // device type, version, battery
  kSettings,   // login and the settings capture
  kLoader,     // handing the instrument to its loader
  kErase,      // INFO and main flash erase
  kUpload,     // the firmware and the vectors
  kRestart,    // restart, reconnection, the new code's self-check
  kRestore,    // the settings written back
  kClock,      // the clock set
  kDataErase,  // the old measurements erased
};

// "connect", "checks", "settings", "loader", "erase", "upload", "restart",
// "restore", "clock", "data erase"; "" for kNone.
const char* StageName(UpdateStage stage);
// The stage of a name as StageName gives it; false for any other text.
bool StageFromName(const std::string& name, UpdateStage* stage);

struct UpdateRecord {
  std::string time;             // local start time, "2026-12-12T23:05:11"
  std::string port;             // the port's name (device path, COM5)
  std::string product;          // "TALVEN"
  uint32_t deviceType = 0;      // device table row found, 0 when none
  std::string serialNumber;     // as the instrument gave it, empty when unknown
  uint32_t firmwareBefore = 0;  // version x100 before the update, 0 when unknown (loader)
  uint32_t firmwareAfter = 0;   // version x100 after the restart, 0 when it did not get there
  int32_t result = 0;           // the update's result code
  int exitStatus = 0;           // orlobsl-cli's exit status for it (exit_status.h)
  UpdateStage failedStage = UpdateStage::kNone;  // where it failed, kNone on success
  bool refused = false;         // a question was answered Cancel
  bool settingsRestored = false;  // every setting went back (or there were none to keep)
  bool fromLoader = false;      // it finished an update an earlier run left in the loader
  // Why not every setting is in the instrument ("not read: contr", "not
  // restored: usage", ...); empty when they are.
  std::string settingsMissing;
  std::string keptSettings;     // the kept capture that holds them, empty when none
  double seconds = 0;           // wall time of the run
};

// The record as one line of JSON (no line end), and back. FromJson is false
// for a line that is not such a record (the fields it names are then
// left as they were).
std::string RecordToJson(const UpdateRecord& record);
bool RecordFromJson(const std::string& line, UpdateRecord* record);

}  // namespace orlo
