/*
 * Maps the outcome of an update, or a bare result code, to the exit statuses in exit_status.h and
 * turns a status into words for the operator. UpdateExitStatus decides mainly by the stage the
 * update failed in. When no stage is named, it falls back to the refusal flag and then to
 * ExitStatusForCode.
 */
#include "app/exit_status.h"

#include "app/record_store.h"
#include "link/result_codes.h"

namespace orlo {
int ExitStatusForCode(int32_t code) {
  // Any non-negative code counts as success, not only zero.
  if (code >= 0) return kExitOk;
  switch (code) {
    case kErrNothingListening:
    case kErrPortClosed:
    case kErrNoAnswer:
    case kErrPortNotFound:
    case kErrPortBusy:
    case kErrNoPortName:
    case kErrNotSerialPort:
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

int UpdateExitStatus(const UpdateRecord& record) {
  // A success still exits with status 9 when the restore did not put every setting back.
  if (record.result >= 0) return record.settingsRestored ? kExitOk : kExitSettingsNotRestored;
  switch (record.failedStage) {
    case UpdateStage::kConnect:
      return kExitNoConnection;
    case UpdateStage::kChecks:
      // In the checks stage a refusal outranks the code; apart from a low battery, every other
      // code there means the wrong device.
      if (record.refused) return kExitRefused;
      return record.result == kErrBatteryLow ? kExitBatteryLow : kExitWrongDevice;
    case UpdateStage::kSettings:
      // Settings named for another instrument: it is the wrong one for them.
      if (record.result == kErrOtherInstrument) return kExitWrongDevice;
      return record.refused ? kExitRefused : kExitSettingsNotSaved;
    case UpdateStage::kLoader:
    case UpdateStage::kErase:
    case UpdateStage::kUpload:
      return kExitLoaderFailure;
    case UpdateStage::kRestart:
    case UpdateStage::kRestore:
    case UpdateStage::kClock:
    case UpdateStage::kDataErase:
      return kExitAfterRestart;
    case UpdateStage::kNone:
      break;
  }
  // Reached only for kNone.
  return record.refused ? kExitRefused : ExitStatusForCode(record.result);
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

// E.g. ResultLine(5, 0) gives "Result code 5: success (exit status 0)".
std::string ResultLine(int32_t code, int status) {
  return "Result code " + std::to_string(code) + ": " + ExitStatusMeaning(status) + " (exit status " +
         std::to_string(status) + ")";
}

}  // namespace orlo
