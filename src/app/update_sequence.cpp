// The instrument update sequence and the Start button's frame around it.
#include "app/update_sequence.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/exit_status.h"
#include "app/port_hints.h"
#include "app/update_history.h"
#include "app/kept_settings_rules.h"
#include "app/settings_safekeeping.h"
#include "bsl/device_table.h"
#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_rows.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_file.h"

namespace orlo {
namespace {

constexpr const char* kHostTag = "OrloBSL Host";
constexpr int kCommandBaudCode = 2;
constexpr int kSerialTries = 3;
constexpr uint32_t kLoaderTries = 3;
constexpr int kReconnectTries = 3;
constexpr uint32_t kReconnectPauseMs = 1500;
constexpr int32_t kLowestBatteryPercent = 10;
constexpr const char* kCalibratedAdc = "50.98";
constexpr const char* kLiteratureAddress = "https://www.quorvel.example/literature/stomaflux";

// Device table rows with a calibration notice.
constexpr uint32_t kTq5Plus = 7;
constexpr uint32_t kLumivarZr60 = 8;
constexpr uint32_t kStomaflux = 9;

std::string Signed(int32_t n) { return std::to_string(n); }

// Words shared by the messages of one run.
struct Words {
  std::string caption;
  std::string product;
  std::string port;      // as the port list shows it
  std::string portName;  // the device path
};

// The common text of the loader and reconnection failures.
std::string WorkingError(const Words& w, int32_t rc) {
  return "The " + w.caption + " encountered an error working with your " + w.product + ".\n\nPlease try again.\n\n[Error " +
         Signed(rc) + "]";
}

std::string ConnectionErrorText(const Words& w, int32_t rc, const DeviceIdentity& identity) {
  switch (rc) {
    case kErrPortBusy:
      return "Comm Port \"" + w.port + "\" is already in use by another application.\n" +
             "Please choose a new Comm Port to use or quit the application using this port.";
    case kErrPortNotFound:
      return "Comm Port \"" + w.port + "\" isn't available.\nPlease choose a new Comm Port to use.";
    case kErrNotSerialPort:
      return "\"" + w.portName + "\" is not a serial port.\nPlease choose a new Comm Port to use.";
    case kErrNothingListening:
    case kErrPortClosed:
      return "The " + w.caption + " is unable to connect to your " + w.product + "\n on Comm Port \"" + w.port +
             "\".\n\nPlease check your serial cable and Comm Port choice.";
    case kErrNotSupported:
      if (identity.version != 0 && identity.type != 0) {
        return "The " + w.caption + " does not support your " + identity.name + "\n" + "running version " +
               std::to_string(identity.version) + ".";
      }
      return "The " + w.caption + " is unable to connect to your unknown device" + "\n on Comm Port \"" + w.port +
             "\".\n\nPlease check your serial cable and Comm Port choice.\n\n" + "Please verify the device connected is a \"" +
             w.product + "\" and has a version of\nfirmware that supports updates.";
    case kErrLoginFailed:
      return "The " + w.caption + " is unable to log into to your " + w.product + "\n on Comm Port \"" + w.port +
             "\".\n\nPlease try again or contact your Quorvel representative.";
    case kErrPortNoPermission:
      // The port exists but this user may not open it: say how to fix that.
      return "The " + w.caption + " is unable to connect to your " + w.product + "\n on Comm Port \"" + w.port +
             "\".\n\n" + PortAccessHint(w.portName);
    default:
      return "The " + w.caption + " is unable to connect to your " + w.product + "\n on Comm Port \"" + w.port +
             "\".\n\nPlease check your serial cable and Comm Port choice.\nError " + Signed(rc);
  }
}

std::string VersionText(uint32_t version) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", version * 0.01);
  return text;
}

void Status(OperatorUi* ui, const std::string& text) {
  ui->SetStatus(text);
  ui->Pump();
}

void EnterStage(UpdaterState* state, UpdateStage stage) {
  state->stage = stage;
  if (state->stageObserver) state->stageObserver(stage);
}

void Advance(OperatorUi* ui, int by) { ui->SetProgress(std::min(100, ui->Progress() + by)); }

// The run's record is complete: its result, where it failed, the exit
// status a script sees, and one more line in the history.
void FinishRecord(UpdaterState* state, OperatorUi* ui, int32_t result, std::chrono::steady_clock::duration took) {
  UpdateRecord& r = state->record;
  r.result = result;
  r.failedStage = result < 0 ? state->stage : UpdateStage::kNone;
  r.refused = result < 0 && state->refused;
  r.settingsRestored = result >= 0 && state->settingsRestored;
  if (!r.settingsRestored && r.settingsMissing.empty() && result >= 0) r.settingsMissing = state->settingsKeptReason;
  r.keptSettings = state->sourceKept ? state->settingsSource.path : "";
  r.seconds = std::chrono::duration<double>(took).count();
  r.exitStatus = UpdateExitStatus(r);
  EnterStage(state, UpdateStage::kNone);
  if (state->historyFilePath.empty()) return;
  const int32_t rc = RecordsOf(state)->AppendHistory(r);
  if (rc < 0) {
    LogMessage(state->log.get(), kLogError, kHostTag, "Could not add the update to the history file %s (error %d)",
               state->historyFilePath.c_str(), static_cast<int>(rc));
    ShowErrorDialog(state, ui,
                    DiskErrorText(*state, "add this update to the history file on", state->historyFilePath, rc),
                    "History Not Written", DialogKind::kWarning);
  }
}

// Puts the settings chosen for this run back (settingsSource) and settles
// their kept copy; failures are told, and the run goes on.
void RestoreSettings(UpdaterState* state, OperatorUi* ui, const Words& w) {
  InstrumentLink& link = *state->link;
  state->settingsRestored = !state->identity.savesSettings;
  state->settingsKeptReason.clear();
  if (!state->identity.savesSettings) return;
  std::string text;
  std::string unresolvedText;
  std::string notRestored;
  const std::string& path = state->settingsSource.path;
  int32_t rc = kOk;
  if (!state->unresolved.empty()) {
    // Kept settings that may be this instrument's were not chosen: it keeps
    // its own (or none, from its loader), and the run does not say that its
    // settings are back.
    unresolvedText = "The " + w.caption + " could not tell whether these kept settings belong to your " + w.product +
                     ", and none of them was chosen for it:";
    for (const KeptCapture& k : state->unresolved) {
      unresolvedText += "\n    " + DescribeCapture(k, "") + "\n    " + k.path;
    }
    unresolvedText += "\n\nThey stay kept. Put the right one into it when you know which it is.";
    if (path.empty()) {
      state->settingsKeptReason = "kept settings that may be its own were not chosen";
      ShowErrorDialog(state, ui, unresolvedText, "Settings Not Restored", DialogKind::kError);
      return;
    }
  }
  if (path.empty()) {
    rc = kErrSettingsFileMissing;
  } else {
    const std::string serial = SerialForRestore(*state);
    rc = link.OPRestoreInfo(path, serial.empty() ? nullptr : serial.c_str());
    notRestored = link.MissedSettingWords();
  }
  if (rc == kErrSettingsFileMissing) {
    text = "The " + w.caption + " couldn't find the settings file for your " + w.product +
           ".\n\nPlease try again or contact Quorvel for help.";
  } else if (rc == kErrSettingsFileUnreadable || rc == kErrSettingsFileBad) {
    text = "The " + w.caption + " failed to read the settings file for your " + w.product +
           ".\n\nPlease try again or contact Quorvel for help." + "\n\nError: " + Signed(rc);
  } else if (rc == kErrSomeSettingsFailed) {
    text = "The " + w.caption + " failed to restore some of the settings for your " + w.product +
           ".\n\nPlease check the settings after this updater is finished.";
  } else if (rc < 0) {
    text = "The " + w.caption + " failed to restore the settings for your " + w.product +
           ".\n\nPlease try again.\n\n[Error " + Signed(rc) + "]";
  }
  const bool allBack = text.empty();
  if (!allBack) {
    // The operator learns which settings are missing from the instrument.
    if (!notRestored.empty()) text += "\n\nNot restored: " + notRestored + ".";
    state->settingsKeptReason = path.empty()       ? "no kept settings for it"
                                : notRestored.empty() ? "error " + Signed(rc)
                                                      : "not restored: " + notRestored;
    ShowErrorDialog(state, ui, text, "Settings Error", DialogKind::kError);
  }
  const bool lineLost = rc == kErrPortClosed || rc == kErrNoAnswer || rc == kErrNothingListening;
  SettleSettingsSource(state, ui, allBack, lineLost);
  if (!allBack && state->sourceKept) {
    ShowErrorDialog(state, ui,
                    "Not every setting could be put back into your " + w.product + " (" + state->settingsKeptReason +
                        ").\n\nThe settings are kept in the file\n" + path + "\n\nThe next update of this " +
                        w.product + " offers to put them back.",
                    "Settings File Kept", DialogKind::kWarning);
  }
  // Settings the firmware now running does not have (an older version)
  // are lost: said, and never kept, since no later run could put them back.
  const std::string absent = link.AbsentSettingWords();
  if (allBack && !absent.empty()) {
    LogMessage(state->log.get(), kLogError, kHostTag, "The new firmware has no place for the settings %s: they are lost",
               absent.c_str());
    ShowErrorDialog(state, ui,
                    "The firmware now running in your " + w.product + " has no place for these settings: " + absent +
                        ".\nThey could not be kept; set them again if the " + w.product + " needs them.",
                    "Settings Not Kept", DialogKind::kWarning);
    state->settingsKeptReason = "not kept by its firmware: " + absent;
    return;
  }
  if (allBack && !state->unresolved.empty()) {
    state->settingsKeptReason = "kept settings that may be its own were not chosen";
    ShowErrorDialog(state, ui, unresolvedText, "Settings Not Restored", DialogKind::kError);
    return;
  }
  if (allBack && !state->settingsNotRead.empty()) {
    // What could not be read was never kept: it has its factory value now.
    state->settingsKeptReason = "not read: " + state->settingsNotRead;
    return;
  }
  state->settingsRestored = allBack;
}

// orlobsl-cli update --settings FILE on an instrument that runs its
// firmware: the named settings go back without a new firmware (its current
// settings are archived first).
int32_t RestoreNamedSettings(UpdaterState* state, OperatorUi* ui, const Words& w) {
  InstrumentLink& link = *state->link;
  EnterStage(state, UpdateStage::kSettings);
  Status(ui, "Saving settings for this " + w.product + "...");
  int32_t rc = SaveSettingsBeforeUpdate(state, ui);
  state->record.serialNumber = state->instrumentSerial;
  if (rc < 0) {
    state->refused = rc == kErrCancelled;
    return rc;
  }
  state->record.firmwareAfter = state->identity.version;
  EnterStage(state, UpdateStage::kRestore);
  Status(ui, "Restoring settings...");
  RestoreSettings(state, ui, w);
  link.OPDisconnect(true);
  return kOk;
}

}  // namespace

void ShowErrorDialog(UpdaterState* state, OperatorUi* ui, const std::string& text, const std::string& title,
                     DialogKind kind) {
  ui->ShowMessage(text, title, kind);
  if (state->log) LogMessage(state->log.get(), kLogError, "ErrorOK Told User:", "%s", text.c_str());
}

bool LoaderProgress(UpdaterState* state, OperatorUi* ui, int32_t, int32_t, int, char code) {
  if (code == 'X') {
    Advance(ui, state->progressStep);
  } else if (code == 'W') {
    state->uploadProgress += state->uploadIncrement;
    ui->SetProgress(std::min(100, static_cast<int>(state->uploadProgress + 0.5f)));
  }
  ui->Pump();
  return state->continueFlag;
}

bool CheckVersionLimits(UpdaterState* state, OperatorUi* ui, const DeviceIdentity& identity) {
  if (!identity.versionWindowApplies) return true;
  std::string text;
  const std::string head = "The " + state->caption + " doesn't support this " + state->productName +
                           "\nrunning version " + VersionText(identity.version) +
                           ".\n\nThis updater only works with firmware version ";
  if (identity.version > identity.highestVersion) {
    text = head + VersionText(identity.highestVersion) + " (or older).";
  } else if (identity.version < identity.lowestVersion) {
    text = head + VersionText(identity.lowestVersion) + " (or newer).";
  } else {
    return true;
  }
  if (state->repFlag || state->factoryFlag) {
    text += "\n\nClick OK to force the update anyway.";
    text += "\nClick CANCEL to quit the updater.";
    return ui->AskOkCancel(text, "Wrong Firmware Version");
  }
  ShowErrorDialog(state, ui, text, "Wrong Firmware Version", DialogKind::kError);
  return false;
}

std::string WhyNotUpdatable(const UpdaterState& state, const DeviceIdentity& identity) {
  if (identity.type != state.loader->imageDeviceType && !state.factoryFlag) {
    return "this updater updates a " + state.productName + ", not a " + identity.name;
  }
  if (!identity.updatable) return "its firmware is too old for this updater";
  if (identity.versionWindowApplies && !state.repFlag && !state.factoryFlag) {
    if (identity.version > identity.highestVersion) {
      return "this updater only works with firmware version " + VersionText(identity.highestVersion) + " (or older)";
    }
    if (identity.version < identity.lowestVersion) {
      return "this updater only works with firmware version " + VersionText(identity.lowestVersion) + " (or newer)";
    }
  }
  return "";
}

void ShowCalibrationNotice(UpdaterState* state, OperatorUi* ui, uint32_t type) {
  std::string title;
  std::string text;
  switch (type) {
    case kTq5Plus:
      title = "TQ5 Plus Calibration";
      text = std::string("The calibration of your TQ5 Plus is outdated or missing.\n\n") +
             "Please contact Quorvel or your authorized Quorvel representative\n" + "to have your TQ5 Plus calibrated.";
      break;
    case kLumivarZr60:
      title = "Please Calibrate Your ZR-60";
      text = std::string("Updating the firmware in your Lumivar ZR-60 requires you to calibrate\n") +
             "the internal sensors using the external sensor as a reference.\n\n" +
             "Please see your ZR-60 user manual for probe calibration instructions.\n\n" +
             "Please also reset the Daylight Savings setting in your Lumivar ZR-60.";
      break;
    case kStomaflux:
      title = "Please Calibrate Your Stomaflux";
      text = std::string("Updating the firmware in your Stomaflux requires you to calibrate\n") +
             "the the sensor head using the Quorvel-supplied calibration plate.\n\n" +
             "Please see the Stomaflux user manual (version 7 or newer) for\n" +
             "calibration instructions. The latest user manual is available for download from:\n" + kLiteratureAddress;
      break;
    default:
      return;
  }
  ShowErrorDialog(state, ui, text, title, DialogKind::kWarning);
}

int32_t RunInstrumentUpdate(UpdaterState* state, OperatorUi* ui) {
  InstrumentLink& link = *state->link;
  HostBSL& loader = *state->loader;
  DeviceIdentity& identity = state->identity;
  const Words w{state->caption, state->productName,
                state->portDescription.empty() ? state->portName : state->portDescription, state->portName};
  const char* port = state->portName.c_str();
  auto fail = [&](const std::string& text, const std::string& title, int32_t result) {
    ShowErrorDialog(state, ui, text, title, DialogKind::kError);
    return result;
  };

  // 1-3: connect; a silent device may be waiting in its loader.
  int32_t rc = link.OPConnect(port, kCommandBaudCode, kSerialTries, &identity);
  // Nothing answered: the identity is the expected product's, only for the
  // loader check and the texts, never recorded as what was found.
  const bool nothingAnswered = rc == kErrNothingListening;
  if (nothingAnswered) {
    FillIdentity(kTargetDeviceType, 999, &identity);
    rc = loader.BSLCheck(port, identity.loaderBaud);
    loader.BSLDisconnect();
  }
  const bool inLoader = rc == kErrLoaderActive || rc == kErrLoaderWaiting;
  state->firstConnectResult = rc;
  if (rc < 0 && !inLoader) {
    // An instrument that answered but may not be updated failed the checks,
    // not the connection.
    if (rc == kErrNotSupported || rc == kErrWrongDevice) EnterStage(state, UpdateStage::kChecks);
    state->record.deviceType = nothingAnswered ? 0 : identity.type;
    state->record.firmwareBefore = nothingAnswered ? 0 : identity.version;
    return fail(ConnectionErrorText(w, rc, identity), "Connection Error", kErrNothingListening);
  }

  if (inLoader) {
    // 4: left in its loader by an earlier run: program it straight away and
    // restore the settings that run saved.
    Advance(ui, 2);
    FillIdentity(loader.imageDeviceType, 999, &identity);
    state->record.fromLoader = true;
    state->record.deviceType = identity.type;
    // The instrument cannot say who it is now: a kept capture goes back
    // only when the operator agrees, or names it.
    if (identity.savesSettings) {
      EnterStage(state, UpdateStage::kSettings);
      rc = ChooseSettingsForLoader(state, ui);
      if (rc < 0) return rc;
      state->record.serialNumber = state->settingsSource.serialAfter;
    }
  } else {
    EnterStage(state, UpdateStage::kChecks);
    state->record.deviceType = identity.type;
    state->record.firmwareBefore = identity.version;
    // 5: the device type.
    if (identity.type != loader.imageDeviceType) {
      std::string text = "The " + w.caption + " expected to find a " + w.product + ";\nhowever, it found a " +
                         identity.name + ".\n\nThis updater can not update a " + identity.name + ".";
      if (!state->factoryFlag) return fail(text, "Wrong Device", kErrWrongDevice);
      text += "\n\n[Factory Mode Override: Click OK to load FW anyway]";
      if (!ui->AskOkCancel(text, "Wrong Device")) {
        state->refused = true;
        return kErrWrongDevice;
      }
    }
    // Settings named by the operator go into an instrument that runs its
    // firmware without reflashing it.
    if (!state->settingsOf.empty()) return RestoreNamedSettings(state, ui, w);
    // 6: too old.
    if (!identity.updatable) {
      return fail("The firmware in the connected " + w.product + "\nis too old.\n\nThis updater can not update this device.",
                  "Firmware Too Old", kErrNotSupported);
    }
    // 7: newer than the image.
    if (identity.version > state->imageVersion && !state->factoryFlag) {
      std::string text = "The firmware in your " + w.product + "\nis newer than the version in this updater.\n\n" +
                         "Are you sure you want to load older firmware.";
      if (!ui->AskOkCancel(text, "Newer Firmware")) {
        state->refused = true;
        return kErrCancelled;
      }
    }
    // 8: version window.
    if (!CheckVersionLimits(state, ui, identity)) {
      // With a service switch the limit was a question; without, an error.
      state->refused = state->repFlag || state->factoryFlag;
      return kErrNotSupported;
    }
    // 9: battery.
    if (identity.checksBattery) {
      Status(ui, "Checking battery power...");
      int32_t percent = 0;
      rc = link.OPCheckBattery(&percent);
      if (rc > 0 && percent >= 0 && percent < kLowestBatteryPercent) {
        return fail(std::string("The battery power is too low!\n\n") +
                        "Please replace the batteries before running this updater.",
                    "Batteries Too Low", kErrBatteryLow);
      }
    }
    // 10-11: save the settings.
    Advance(ui, 2);
    if (identity.savesSettings) {
      EnterStage(state, UpdateStage::kSettings);
      Status(ui, "Saving settings for this " + w.product + "...");
      rc = SaveSettingsBeforeUpdate(state, ui);
      state->record.serialNumber = state->instrumentSerial;
      if (rc < 0) {
        state->refused = rc == kErrCancelled;
        return rc;
      }
      // A logger with a device id keeps the serial number production gave
      // it: a new one would be dropped by the restore, so it is refused now.
      if (state->replaceSerialNumber && !state->newSerialNumber.empty() && row::IsLogger(identity.type) &&
          (link.info.validFlags & logbit::kDeviceId) != 0) {
        EnterStage(state, UpdateStage::kChecks);
        return fail("The " + w.caption + " cannot give your " + identity.name + " the serial number " +
                        state->newSerialNumber + ":\nit has the device id " + link.info.deviceId +
                        ", which carries its serial number, and an update never changes it.\n\n" +
                        "Nothing has been changed on your " + identity.name + ".",
                    "Serial Number Not Changed", kErrNotAvailable);
      }
    }
  }
  // What the restore may put back: this run's capture, the kept file the
  // operator chose, or on the loader path the file of the run it finishes.
  const bool haveSettings = inLoader || identity.savesSettings;

  // The settings that go back are kept on the disk before the instrument
  // can lose anything.
  if (haveSettings) {
    rc = KeepSettingsSource(state, ui);
    if (rc < 0) return rc;
  }

  // 12-13: hand the device to its loader.
  EnterStage(state, UpdateStage::kLoader);
  link.OPDisconnect(false);
  ui->SetProgress(6);
  Status(ui, "Starting the firmware loader...");
  loader.SetProgressHook([state, ui](int32_t total, int32_t done, int phase, char code) {
    return LoaderProgress(state, ui, total, done, phase, code);
  });
  rc = loader.BSLConnect(port, identity.loaderBaud, true, kLoaderTries);
  if (rc == kErrNoLoader) {
    return fail("This " + w.product + " does not have a working firmware loader." + "\n\nPlease contact Quorvel for help.",
                "Firmware Loader Error", kErrNoLoader);
  }
  if (rc < 0) {
    return fail("The " + w.caption + " is unable to connect to the firmware loader in your " + w.product +
                    ".\n\nPlease try again.",
                "Firmware Loader Error", kErrWrongLoaderAnswer);
  }

  // 14: erase.
  EnterStage(state, UpdateStage::kErase);
  Advance(ui, 2);
  Status(ui, "Erasing firmware memory...");
  const bool extended = identity.extendedAddressing;
  rc = loader.BSLEraseINFO(identity.infoStart, identity.infoSegments, identity.infoSegmentBytes, extended);
  if (rc < 0) return fail(WorkingError(w, rc), "INFO Memory Erase Error", rc);
  rc = loader.BSLEraseFlash(identity.flashFirst, identity.flashLast, extended);
  if (rc < 0) return fail(WorkingError(w, rc), "Firmware Erase Error", rc);

  // 15-16: upload, vectors.
  EnterStage(state, UpdateStage::kUpload);
  state->uploadProgress = 21.0f;
  ui->SetProgress(21);
  Status(ui, "Uploading new firmware code...");
  rc = loader.BSLSendFirmware(extended);
  if (rc < 0) return fail(WorkingError(w, rc), "Firmware Upload Error", rc);
  Status(ui, "Restarting the " + w.product + ", please wait...");
  rc = loader.BSLSendVectors();
  if (rc < 0) return fail(WorkingError(w, rc), "Firmware Upload Error", rc);

  // 17-18: restart and reconnect.
  EnterStage(state, UpdateStage::kRestart);
  loader.BSLDisconnect();
  WaitMs(identity.restartWaitMs);
  ui->SetProgress(92);
  for (int attempt = 0; attempt < kReconnectTries; ++attempt) {
    rc = link.OPConnect(port, kCommandBaudCode, kSerialTries, &identity);
    if (rc > 0) break;
    WaitMs(static_cast<uint32_t>(attempt) * kReconnectPauseMs);
  }
  if (rc < 0) return fail(WorkingError(w, rc), "Connection Error", rc);
  state->record.firmwareAfter = identity.version;
  if (identity.type != loader.imageDeviceType) {
    // The image held another product's firmware: that is a failure, and
    // settings of this product are never written into it.
    return fail("The " + w.caption + " restarted your " + w.product + ", but it now runs the firmware of a " +
                    identity.name + " (version " + VersionText(identity.version) + "), not of a " + w.product +
                    ".\n\nThe firmware image does not suit this " + w.product +
                    ". Its settings are kept for the next update.\n" +
                    "Please update it again with the right firmware, or contact Quorvel for help.",
                "Wrong Firmware", kErrWrongDevice);
  }

  // 19-23 follow the row of the firmware now running (the reconnection
  // refilled the identity): after a factory "Wrong Device" override that is
  // another row than the one found before.
  // 19: log in again.
  if (identity.needsLogin && link.OPLogin() < 0) {
    ShowErrorDialog(state, ui,
                    "This " + w.caption + " failed to log into your " + w.product +
                        ".\nPlease check the settings on your instrument or contact Quorvel for help.",
                    "Login Error", DialogKind::kError);
  }

  // 20: the new code checks itself.
  Advance(ui, 2);
  Status(ui, "Checking new firmware...");
  rc = link.OPCheckFirmware(identity.postInit);
  if (rc < 0) {
    return fail("The new firmware for your " + w.product + " is corrupt!\n\nPlease try again or contact Quorvel.",
                "Firmware Error", rc);
  }

  // 21: settings back; failures are told and the sequence goes on.
  EnterStage(state, UpdateStage::kRestore);
  Advance(ui, 2);
  Status(ui, "Restoring settings...");
  if (identity.savesSettings && !haveSettings) {
    // Nothing was saved from the device found before (its row keeps no
    // settings): kept settings belong to other runs.
    LogMessage(state->log.get(), kLogError, kHostTag, "No settings were saved before the update: nothing to restore");
    state->settingsRestored = true;
  } else {
    RestoreSettings(state, ui, w);
  }

  // 22: the clock.
  EnterStage(state, UpdateStage::kClock);
  if (identity.setsClock) link.OPSetTime();

  // 23: old data.
  EnterStage(state, UpdateStage::kDataErase);
  Advance(ui, 2);
  if (identity.erasesData && !state->dontEraseData) {
    Status(ui, "Erasing old data...");
    rc = link.OPEraseData();
    if (rc == kErrDataFlashBroken) {
      return fail("The " + w.caption + " was unable to erase the data in your " + w.product +
                      "because the data storage chip is reporting errors.\n\nPlease contact Quorvel for help.",
                  "Data Erase Error", rc);
    }
    if (rc == kErrIdentityMismatch && row::IsLogger(identity.type)) {
      return fail("The " + w.caption + " did not erase the data in your " + w.product +
                      ":\nit could not confirm that this logger is the one whose settings it saved\n" +
                      "(the name it reports is not the saved one, or no settings were saved).\n" +
                      "Its data is kept. Please check its settings.\n[Error: " + Signed(rc) + "]",
                  "Data Erase Error", rc);
    }
    if (rc < 0) {
      return fail("The " + w.caption + " was unable to erase the data in your " + w.product + ".\nPlease try again.\n[Error: " +
                      Signed(rc) + "]",
                  "Data Erase Error", rc);
    }
  }

  // 24: an instrument that lost its calibration gets a notice.
  const std::string& adc = link.store.adc;
  if (adc.empty() || adc != kCalibratedAdc) identity.followUp = true;

  // 25.
  link.OPDisconnect(true);
  return kOk;
}

int32_t RunUpdate(UpdaterState* state, OperatorUi* ui) {
  // The window keeps processing events during an update, so a second start
  // request can arrive while one runs.
  if (state->sequenceRunning) return kErrUpdateRunning;
  state->sequenceRunning = true;
  state->updating = true;
  state->continueFlag = true;
  state->settingsRestored = false;
  ui->SetProgress(0);
  const std::string& product = state->productName;
  ui->SetConnectLabel("Do NOT disconnect " + product + " until finished.");
  state->link->ClearSession();
  BeginSettingsRun(state);
  state->identity = DeviceIdentity{};
  EnterStage(state, UpdateStage::kConnect);
  state->refused = false;
  state->record = UpdateRecord{};
  state->record.time = LocalTimeText(std::time(nullptr));
  state->record.port = state->portName;
  state->record.product = product;
  Status(ui, "Connecting to " + product + "...");
  ui->ShowStatus(true);
  state->startTick = TickMs();
  const auto started = std::chrono::steady_clock::now();

  int32_t result = RunInstrumentUpdate(state, ui);
  // The run's duration as the operator is told it and as the record keeps
  // it: up to the moment the instrument was done.
  const std::chrono::steady_clock::duration took = std::chrono::steady_clock::now() - started;

  if (result < 0) {
    ui->ShowStatus(false);
    ui->SetProgress(0);
    state->loader->BSLDisconnect();
    state->link->OPDisconnect(false);
    ui->SetConnectLabel("Connect " + product + " to computer comm port.");
  } else {
    const auto seconds = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count());
    if (state->identity.followUp) ShowCalibrationNotice(state, ui, state->identity.type);
    ui->SetProgress(100);
    const bool reflashed = state->record.fromLoader || state->settingsOf.empty();
    Status(ui, reflashed ? "Successfully updated firmware in " + std::to_string(seconds) + " seconds."
                         : "Put the settings back in " + std::to_string(seconds) + " seconds.");
    ui->Beep(DialogKind::kInformation);
    ui->Pump();
    LogMessage(state->log.get(), kLogError, kHostTag, "Finished updating device in %d seconds",
               static_cast<int>(seconds));
    ui->SetConnectLabel("You may disconnect your " + product + " now.");
  }
  EndSettingsRun(state);
  FinishRecord(state, ui, result, took);
  state->updating = false;
  state->sequenceRunning = false;
  return result;
}

}  // namespace orlo
