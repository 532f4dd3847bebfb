// Saving the connected instrument's settings, deciding about a settings file
// kept by an earlier run, and settling the files after a successful update.
#include "app/settings_safekeeping.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/settings_archive.h"
#include "app/update_sequence.h"
#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/instrument_link.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_file.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHostTag = "OrloBSL Host";
// A file set aside because it belongs to another instrument.
constexpr const char* kOtherLabel = "other";
// A kept file the operator chose not to use.
constexpr const char* kKeptLabel = "kept";
// The connected instrument's settings, saved before a kept file replaces them.
constexpr const char* kBeforeRestoreLabel = "before-restore";

int32_t FromErrorCode(const std::error_code& ec) { return ec.value() > 0 ? -ec.value() : -EIO; }

std::string TimeStamp() {
  std::tm local{};
  LocalCalendarTime(std::time(nullptr), &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// "<folder>/TALVEN.settings.<label>-<time>[-n].txt", a name not yet taken.
std::string SidePath(const std::string& settingsPath, const char* label) {
  const fs::path path(settingsPath);
  const std::string stem = path.stem().string() + "." + label + "-" + TimeStamp();
  std::error_code ec;
  for (int n = 1;; ++n) {
    const fs::path side = path.parent_path() / (stem + (n > 1 ? "-" + std::to_string(n) : "") + ".txt");
    if (!fs::exists(side, ec) || n >= 999) return side.string();
  }
}

// Renames a settings file and makes the new name durable. 1 or minus errno.
int32_t MoveSettingsFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return FromErrorCode(ec);
  const int32_t synced = SyncInfoFile(to);
  return synced < 0 ? synced : kOk;
}

std::string SerialText(const std::string& serial) { return serial.empty() ? "none" : serial; }

std::string EarlierSettingsText(const UpdaterState& s, const std::string& fileSerial, const std::string& deviceSerial,
                                const std::string& sidePath) {
  const std::string& product = s.productName;
  return "The " + s.caption + " found the settings file of an earlier update of a " + product +
         " that did not put every setting back\n(the update was cut off, or the " + product +
         " refused some settings).\n\n" + "Serial number in the settings file: " + SerialText(fileSerial) +
         "\nSerial number of the connected " + product + ": " +
         (deviceSerial.empty() ? "none (as after an update that was cut off)" : deviceSerial) + "\n\n" +
         "Click OK to put the settings of that file into the connected " + product +
         "\n(its current settings are saved first, as " + fs::path(sidePath).filename().string() + ").\n" +
         "Click CANCEL to keep the current settings of the connected " + product +
         "\n(the earlier file is kept as a copy).";
}

std::string SetAsideText(const UpdaterState& s, const std::string& fileSerial, const std::string& deviceSerial,
                         const std::string& asidePath) {
  const std::string& product = s.productName;
  return "The " + s.caption + " found the settings file of another " + product + " (serial number " +
         SerialText(fileSerial) + "),\nkept by an earlier update that did not put every setting back.\n\n" +
         "The connected " + product + " has serial number " + SerialText(deviceSerial) +
         ", so that file is never written into it.\nIt is set aside as\n" + asidePath +
         "\nand offered again when its own " + product + " is connected.";
}

std::string DiskErrorText(const UpdaterState& s, const std::string& path, int32_t rc) {
  return "The " + s.caption + " could not move the settings file of an earlier update aside:\n" + path + "\n(" +
         std::strerror(-rc) + ").\n\nNothing has been changed on your " + s.productName +
         ". Please check the disk and try again.";
}

std::string RetrieveErrorText(const UpdaterState& s) {
  return "This " + s.caption + " could not retrieve the settings from your " + s.productName +
         ".\nPlease try again or contact Quorvel for help.";
}

// Settings that could not be read will have their factory values after the
// update: the operator decides whether to go on. True for OK.
bool AcceptPartialCapture(UpdaterState* state, OperatorUi* ui) {
  // Settings the instrument answered empty have nothing to lose.
  if (state->link->settingsFailed == 0) return true;
  const std::string words = state->link->MissedSettingWords();
  LogMessage(state->log.get(), kLogError, kHostTag, "Could not read the settings %s", words.c_str());
  const std::string text = "The " + state->caption + " could not read these settings of your " + state->productName +
                           ": " + words + ".\nAfter the update they will have their factory values.\n\n" +
                           "Click OK to update anyway.\nClick CANCEL to stop; nothing has been changed.";
  const bool ok = ui->AskOkCancel(text, "Settings Not Read");
  if (state->log) LogMessage(state->log.get(), kLogError, "ErrorOK Told User:", "%s", text.c_str());
  return ok;
}

// The newest file set aside for another instrument, "" when there is none.
std::string NewestOtherFile(const std::string& settingsPath) {
  const fs::path path(settingsPath);
  const std::string prefix = path.stem().string() + "." + kOtherLabel + "-";
  std::string newest;
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The time stamp sorts as text.
    if (name.rfind(prefix, 0) == 0 && (newest.empty() || name > fs::path(newest).filename().string())) {
      newest = it->path().string();
    }
  }
  return newest;
}

// Every capture also goes into the settings archive; the update does not
// depend on it, so a failure is only logged.
void ArchiveCapture(UpdaterState* state, const std::string& capturePath) {
  std::string archived;
  const int32_t rc = ArchiveSettingsCapture(state->dataFolder, state->productName,
                                            state->link->CapturedSerialNumber(), capturePath, &archived);
  if (rc > 0) {
    LogMessage(state->log.get(), kLogError, kHostTag, "Archived the settings as %s", archived.c_str());
  } else {
    LogMessage(state->log.get(), kLogError, kHostTag, "Could not archive the settings of %s (error %d)",
               capturePath.c_str(), static_cast<int>(rc));
  }
}

// The save when no earlier file is on the disk.
int32_t SaveFresh(UpdaterState* state, OperatorUi* ui) {
  InstrumentLink& link = *state->link;
  const int32_t rc = link.OPSaveInfo(state->settingsFilePath);
  if (rc < 0 && rc != kErrSomeSettingsFailed) {
    ShowErrorDialog(state, ui, RetrieveErrorText(*state), "Settings Error", DialogKind::kError);
    return rc;
  }
  ArchiveCapture(state, state->settingsFilePath);
  if (rc == kErrSomeSettingsFailed && !AcceptPartialCapture(state, ui)) {
    // Nothing has been changed: the instrument still holds its settings.
    std::error_code ec;
    fs::remove(state->settingsFilePath, ec);
    return kErrCancelled;
  }
  return kOk;
}

}  // namespace

int32_t SaveSettingsBeforeUpdate(UpdaterState* state, OperatorUi* ui) {
  InstrumentLink& link = *state->link;
  DiagLog* log = state->log.get();
  const std::string& settingsPath = state->settingsFilePath;

  if (state->identity.needsLogin) {
    const int32_t rc = link.OPLogin();
    if (rc < 0) {
      ShowErrorDialog(state, ui, RetrieveErrorText(*state), "Login Error", DialogKind::kError);
      return rc;
    }
  }
  std::error_code ec;
  if (!fs::exists(settingsPath, ec)) return SaveFresh(state, ui);

  // A file kept by an earlier run: whose is it? The connected instrument's
  // own settings go to the disk first, so that whatever is decided both
  // sets exist.
  std::string fileSerial;
  const int32_t peek = PeekInfoFile(&link, settingsPath, link.identityType, &fileSerial);
  const std::string sidePath = SidePath(settingsPath, kBeforeRestoreLabel);
  const int32_t saved = link.OPSaveInfo(sidePath);
  if (saved < 0 && saved != kErrSomeSettingsFailed) {
    ShowErrorDialog(state, ui, RetrieveErrorText(*state), "Settings Error", DialogKind::kError);
    return saved;
  }
  ArchiveCapture(state, sidePath);
  const std::string deviceSerial = link.CapturedSerialNumber();
  const bool sameInstrument = peek > 0 && (deviceSerial.empty() || deviceSerial == fileSerial);

  if (sameInstrument &&
      ui->AskOkCancel(EarlierSettingsText(*state, fileSerial, deviceSerial, sidePath), "Earlier Settings Found")) {
    LogMessage(log, kLogError, kHostTag,
               "Restoring the settings file of an earlier run (serial number \"%s\") into the instrument with serial "
               "number \"%s\"; its current settings are saved as %s",
               fileSerial.c_str(), deviceSerial.c_str(), sidePath.c_str());
    // The restore reads the kept file.
    link.settingsValid = false;
    return kOk;
  }

  // This instrument's own settings become the settings file; the kept file
  // moves aside, never to be written into this instrument.
  // Another instrument's file waits aside for its instrument; one the
  // operator declined, or one that names no instrument of this type, is
  // only kept.
  const bool otherInstrument = peek > 0 && !sameInstrument;
  const std::string asidePath = SidePath(settingsPath, otherInstrument ? kOtherLabel : kKeptLabel);
  int32_t rc = MoveSettingsFile(settingsPath, asidePath);
  if (rc < 0) {
    ShowErrorDialog(state, ui, DiskErrorText(*state, settingsPath, rc), "Settings Error", DialogKind::kError);
    return rc;
  }
  if (!otherInstrument) {
    LogMessage(log, kLogError, kHostTag, "Kept the settings file of an earlier run as %s (file check %d)",
               asidePath.c_str(), static_cast<int>(peek));
  } else {
    LogMessage(log, kLogError, kHostTag,
               "Set aside the settings file of an earlier run as %s: it holds serial number \"%s\", the connected "
               "instrument has \"%s\"",
               asidePath.c_str(), fileSerial.c_str(), deviceSerial.c_str());
  }
  rc = MoveSettingsFile(sidePath, settingsPath);
  if (rc < 0) {
    ShowErrorDialog(state, ui, DiskErrorText(*state, sidePath, rc), "Settings Error", DialogKind::kError);
    return rc;
  }
  if (otherInstrument) {
    ShowErrorDialog(state, ui, SetAsideText(*state, fileSerial, deviceSerial, asidePath), "Settings File Set Aside",
                    DialogKind::kWarning);
  }
  if (saved == kErrSomeSettingsFailed && !AcceptPartialCapture(state, ui)) {
    // Nothing has been changed: put the earlier file back in its place.
    fs::remove(settingsPath, ec);
    MoveSettingsFile(asidePath, settingsPath);
    return kErrCancelled;
  }
  return kOk;
}

void SettleSettingsFiles(UpdaterState* state, OperatorUi* ui) {
  DiagLog* log = state->log.get();
  const std::string& settingsPath = state->settingsFilePath;
  std::error_code ec;
  if (state->settingsRestored) {
    fs::remove(settingsPath, ec);
  } else if (fs::exists(settingsPath, ec)) {
    LogMessage(log, kLogError, kHostTag, "Kept settings file %s: the settings were not all restored (%s)",
               settingsPath.c_str(), state->settingsKeptReason.c_str());
    const std::string& product = state->productName;
    ShowErrorDialog(state, ui,
                    "Not every setting could be put back into your " + product + " (" + state->settingsKeptReason +
                        ").\n\nThe settings are kept in the file\n" + settingsPath + "\n\nThe next update of this " +
                        product + " offers to put them back.",
                    "Settings File Kept", DialogKind::kWarning);
    return;
  }
  // The name is free again: a file set aside for another instrument goes
  // back, so that its instrument finds it (also when it waits in its loader).
  if (fs::exists(settingsPath, ec)) return;
  const std::string other = NewestOtherFile(settingsPath);
  if (other.empty()) return;
  const int32_t rc = MoveSettingsFile(other, settingsPath);
  LogMessage(log, kLogError, kHostTag, "Put the settings file %s back as %s (%d)", other.c_str(), settingsPath.c_str(),
             static_cast<int>(rc));
}

}  // namespace orlo
