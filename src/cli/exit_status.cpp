#include "cli/exit_status.h"

#include <map>

#include "link/result_codes.h"

namespace orlo::cli {
namespace {

// The failure dialogs of the update and the stage each one ends.
const std::map<std::string, int>& StageByTitle() {
  static const std::map<std::string, int> stages = {
      {"Wrong Device", kExitWrongDevice},
      {"Firmware Too Old", kExitWrongDevice},
      {"Wrong Firmware Version", kExitWrongDevice},
      {"Batteries Too Low", kExitBatteryLow},
      {"Login Error", kExitSettingsNotSaved},
      {"Settings Error", kExitSettingsNotSaved},
      {"Firmware Loader Error", kExitLoaderFailure},
      {"INFO Memory Erase Error", kExitLoaderFailure},
      {"Firmware Erase Error", kExitLoaderFailure},
      {"Firmware Upload Error", kExitLoaderFailure},
      {"Firmware Error", kExitAfterRestart},
      {"Data Erase Error", kExitAfterRestart},
  };
  return stages;
}

}  // namespace

int ExitStatusForCode(int32_t code) {
  if (code >= 0) return kExitOk;
  switch (code) {
    case kErrNothingListening:
    case kErrPortClosed:
    case kErrNoAnswer:
    case kErrPortNotFound:
    case kErrPortBusy:
    case kErrNoPortName:
    case kErrPortNoPermission:
      return kExitNoConnection;
    case kErrWrongDevice:
    case kErrNotSupported:
      return kExitWrongDevice;
    case kErrCancelled:
      return kExitRefused;
    case kErrBatteryLow:
      return kExitBatteryLow;
    case kErrWrongLoaderAnswer:
    case kErrNoLoader:
      return kExitLoaderFailure;
    default:
      // Other operating-system failures of the port.
      if (code <= kErrSystemBase) return kExitNoConnection;
      return kExitFailure;
  }
}

int UpdateExitStatus(const UpdateOutcome& outcome) {
  if (outcome.result >= 0) return outcome.settingsRestored ? kExitOk : kExitSettingsNotRestored;
  // A question answered Cancel ends the run without a dialog; a run that went
  // on after a Cancel and then failed is judged by its failure.
  if (outcome.refused && outcome.failureTitle.empty()) return kExitRefused;
  if (outcome.failureTitle == "Connection Error") {
    // The same title ends the first connection and the one after the restart;
    // a device that identified itself but may not be updated (-120 on
    // connect) is an unsupported device, not a missing one.
    if (outcome.restarted) return kExitAfterRestart;
    return outcome.deviceIdentified ? kExitWrongDevice : kExitNoConnection;
  }
  auto it = StageByTitle().find(outcome.failureTitle);
  if (it != StageByTitle().end()) return it->second;
  return ExitStatusForCode(outcome.result);
}

const char* ExitStatusMeaning(int status) {
  switch (status) {
    case kExitOk: return "success";
    case kExitNoConnection: return "no connection";
    case kExitWrongDevice: return "wrong or unsupported device";
    case kExitRefused: return "refused by the operator";
    case kExitBatteryLow: return "battery too low";
    case kExitSettingsNotSaved: return "settings could not be saved";
    case kExitLoaderFailure: return "loader or programming failure";
    case kExitAfterRestart: return "failure after the restart";
    case kExitSettingsNotRestored: return "updated, but not every setting was restored";
    case kExitUsage: return "usage error";
    default: return "failure";
  }
}

std::string ResultLine(int32_t code, int status) {
  return "Result code " + std::to_string(code) + ": " + ExitStatusMeaning(status) + " (exit status " +
         std::to_string(status) + ")";
}

}  // namespace orlo::cli
