// The capture before an update, the choice of the kept capture that goes
// back, and what stays kept at the end (see settings_safekeeping.h).
#include "app/settings_safekeeping.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/folder_record_store.h"
#include "app/kept_settings_rules.h"
#include "app/run_claim.h"
#include "app/shared_records.h"
#include "app/store_uri.h"
#include "app/store_lock.h"
#include "app/update_sequence.h"
#include "link/result_codes.h"
#include "link/timing.h"
#include "link/utf8_path.h"
#include "protocol/instrument_link.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_file.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// The tag on the host's own lines in the diagnostic log.
constexpr const char* kHostTag = "OrloBSL Host";
// The title of both the one-capture question and the choice among several captures.
constexpr const char* kEarlierTitle = "Earlier Settings Found";

// The port as the operator sees it: its description when there is one, else its name.
std::string PortShown(const UpdaterState& s) { return s.portDescription.empty() ? s.portName : s.portDescription; }

std::string RetrieveErrorText(const UpdaterState& s) {
  return "This " + s.caption + " could not retrieve the settings from your " + s.productName +
         ".\nPlease try again or contact Quorvel for help.";
}

std::string NothingChanged(const UpdaterState& s) {
  return "\n\nNothing has been changed on your " + s.productName + ".";
}

// What went wrong with a capture that was read but not written.
std::string CaptureErrorText(const UpdaterState& s, int32_t rc, bool readButNotWritten, const std::string& path) {
  // The value was read but cannot be stored in a settings file, so the text names the one remedy:
  // change that setting on the instrument.
  if (rc == kErrValueNotStorable) {
    return "The " + s.caption + " read the settings of your " + s.productName +
           ", but one of them holds a double quote or a line end,\nwhich a settings file cannot keep unchanged." +
           NothingChanged(s) + " Please change that setting on the " + s.productName + " and try again.";
  }
  // readButNotWritten is link.settingsValid at the call site. The settings were read, so the
  // failure lay in writing the file, and the disk text names that path.
  if (readButNotWritten) return DiskErrorText(s, "write the settings of your " + s.productName + " to", path, rc);
  return RetrieveErrorText(s);
}

std::string SerialUnreadableText(const UpdaterState& s, int32_t rc) {
  return "The " + s.caption + " could not read the serial number of your " + s.productName + " (error " +
         std::to_string(rc) + ").\nWithout it the updater cannot tell whose kept settings it may use." +
         NothingChanged(s) + "\n\nPlease check the cable and try again.";
}

std::string SerialsDifferText(const UpdaterState& s, const std::string& first, const std::string& second) {
  return "The " + s.caption + " read the serial number of your " + s.productName + " twice and got \"" + first +
         "\" and \"" + second + "\".\nThe line may be disturbed; the updater does not go on with an instrument it " +
         "cannot tell apart from another." + NothingChanged(s) + "\n\nPlease check the cable and try again.";
}

std::string OtherInstrumentText(const UpdaterState& s, const std::string& path, const std::string& fileSerial,
                                const std::string& serial) {
  return "The settings in\n" + path + "\nbelong to the " + s.productName + " with serial number " + fileSerial +
         ", but the connected " + s.productName + " has serial number " + serial +
         ".\nThey are never written into another instrument by an update." + NothingChanged(s) +
         "\n\nTo copy settings into another instrument on purpose, use \"orlobsl-cli settings restore "
         "--to-another-instrument\" (its serial number is kept).";
}

// Settings that could not be read will have their factory values after the
// update: the operator decides whether to go on. True for OK.
bool AcceptPartialCapture(UpdaterState* state, OperatorUi* ui, const std::string& words) {
  // The names of the unread settings go to the log before the question; the full question text
  // goes to the log once the operator has answered.
  LogMessage(state->log.get(), kLogError, kHostTag, "Could not read the settings %s", words.c_str());
  const std::string text = "The " + state->caption + " could not read these settings of your " + state->productName +
                           ": " + words + ".\nAfter the update they will have their factory values.\n\n" +
                           "Click OK to update anyway.\nClick CANCEL to stop; nothing has been changed.";
  const bool ok = ui->AskOkCancel(text, "Settings Not Read");
  if (state->log) LogMessage(state->log.get(), kLogError, "ErrorOK Told User:", "%s", text.c_str());
  return ok;
}

// inLoader tells an instrument waiting in its loader apart from one that runs firmware but shows
// an empty serial number.
std::string WhyUnknown(bool inLoader) {
  return inLoader ? "it waits in its firmware loader, left there by an update that did not finish"
                  : "it shows no serial number, as after an update that was cut off";
}

std::string AskOneText(const UpdaterState& s, const KeptCapture& k, const std::string& serial, bool inLoader,
                       const std::string& bench) {
  const std::string& product = s.productName;
  std::string text = "The " + s.caption + " keeps settings of a " + product +
                     " that did not get every setting back:\n    " + DescribeCapture(k, bench) + "\n    (" +
                     k.reason + ")\n    " + k.path + "\n\n";
  // A known serial means the capture was matched to this instrument, so the question only asks
  // whether to restore it.
  if (!serial.empty()) {
    text += "They are of the connected " + product + " (serial number " + serial + ").\n\n" +
            "Click OK to put them into it (its current settings are saved first, in the settings archive).\n" +
            "Click CANCEL to keep its current settings (the earlier ones stay kept).";
    return text;
  }
  // With the identity unknown, OK claims the capture for this instrument. In the loader no capture
  // could be taken, so the note about saving its current settings first is left out.
  text += "The " + product + " on Comm Port \"" + PortShown(s) + "\" cannot say which instrument it is:\n" +
          WhyUnknown(inLoader) + ".\n\n" + "Click OK if they are this " + product + "'s: they are put into it" +
          (inLoader ? "" : " (its current settings are saved first, in the settings archive)") + ".\n" +
          "Click CANCEL if they are not: they stay kept for their own " + product + ".";
  return text;
}

std::string ChooseText(const UpdaterState& s, bool inLoader) {
  const std::string& product = s.productName;
  return "The " + product + " on Comm Port \"" + PortShown(s) + "\" cannot say which instrument it is:\n" +
         WhyUnknown(inLoader) + ".\n\nThe " + s.caption + " keeps settings of several " + product +
         "s that did not get every setting back.\nChoose the one that belongs to this " + product +
         ", or none: the updater never guesses.";
}

std::string DescribeWithPath(const KeptCapture& k, const std::string& bench) {
  return DescribeCapture(k, bench) + " (" + k.path + ")";
}

// Every disk failure here adds the note that nothing was changed on the instrument.
void TellDisk(UpdaterState* state, OperatorUi* ui, const std::string& what, const std::string& path, int32_t rc) {
  ShowErrorDialog(state, ui, DiskErrorText(*state, what, path, rc) + NothingChanged(*state), "Settings Error",
                  DialogKind::kError);
}

// Two paths name the same file.
bool SameFile(const std::string& a, const std::string& b) {
  // fs::equivalent fails when either file is missing. The weakly canonical forms are then
  // compared, which still relates a missing file to an existing one by path.
  std::error_code ec;
  const fs::path pa = PathFromUtf8(a);
  const fs::path pb = PathFromUtf8(b);
  if (fs::equivalent(pa, pb, ec)) return true;
  return fs::weakly_canonical(pa, ec) == fs::weakly_canonical(pb, ec);
}

// The settings the operator named (--settings FILE): a kept capture claimed
// for this run, or a settings file of the product. serial is what the
// instrument shows ("" none or unknown).
int32_t UseNamedSettings(UpdaterState* state, OperatorUi* ui, std::vector<KeptCapture>* kept,
                         const std::string& serial) {
  const std::string& path = state->settingsOf;
  std::string fileSerial;
  // A positive peek means the file is a settings file for the loader's device type, and fileSerial
  // then holds its serial number.
  const int32_t peek = PeekInfoFile(state->link.get(), path, static_cast<uint8_t>(state->loader->imageDeviceType),
                                    &fileSerial);
  if (peek <= 0) {
    const std::string why = peek == kErrNotUnderstood ? "is not a settings file of a " + state->productName
                                                      : "cannot be read (error " + std::to_string(peek) + ")";
    ShowErrorDialog(state, ui, "The file " + path + " " + why + "." + NothingChanged(*state), "Settings Error",
                    DialogKind::kError);
    // A peek of 0 carries no error code, so kErrSettingsFileBad stands in for it.
    return peek < 0 ? peek : kErrSettingsFileBad;
  }
  // kept comes from ListKept under the lock that ChooseKept still holds. If several captures name
  // the same file, the last one wins.
  KeptCapture* match = nullptr;
  for (KeptCapture& k : *kept) {
    if (SameFile(k.path, path)) match = &k;
  }
  // Any claim still on the record blocks the named file, even when the operator named it
  // explicitly.
  if (match && !match->claim.empty()) {
    ShowErrorDialog(state, ui,
                    "The kept settings\n" + path + "\nare being put back by another run (" + match->claim + ")." +
                        NothingChanged(*state),
                    "Settings Error", DialogKind::kError);
    return kErrStoreLocked;
  }
  const std::string leaves = match ? match->serialAfter : fileSerial;
  const bool ofSerial = match ? CaptureOfSerial(*match, serial) : fileSerial == serial;
  // The file is refused only when both serial numbers are known and differ; an unknown serial on
  // either side lets it through.
  if (!serial.empty() && !leaves.empty() && !ofSerial) {
    ShowErrorDialog(state, ui, OtherInstrumentText(*state, path, leaves, serial), "Other Instrument",
                    DialogKind::kError);
    return kErrOtherInstrument;
  }
  if (match) {
    // The claim is written under the lock that also covered the list. kErrClaimedElsewhere means a
    // shared store saw another bench's claim first.
    match->claim = state->runClaim;
    const int32_t rc = RecordsOf(state)->SaveKept(*match);
    if (rc == kErrClaimedElsewhere) {
      ShowErrorDialog(state, ui,
                      "The kept settings\n" + path + "\nare being put back at another bench." + NothingChanged(*state),
                      "Settings Error", DialogKind::kError);
      return kErrStoreLocked;
    }
    if (rc < 0) {
      TellDisk(state, ui, "claim the kept settings", match->path, rc);
      return rc;
    }
    state->settingsSource = *match;
    state->sourceKept = true;
  } else {
    // A file outside the store gets sourceKept false, so KeepSettingsSource and
    // SettleSettingsSource leave it alone. Its before and after serials are equal, so
    // SerialForRestore gives "" unless a new serial was asked for.
    KeptCapture named;
    named.path = path;
    named.product = state->productName;
    named.serialBefore = named.serialAfter = fileSerial;
    state->settingsSource = named;
    state->sourceKept = false;
  }
  LogMessage(state->log.get(), kLogError, kHostTag, "Putting the settings of %s (serial number \"%s\") back as asked",
             path.c_str(), fileSerial.c_str());
  return kOk;
}

// The choice of what goes back, under the store's lock. serial is what the
// instrument shows; running tells whether it runs its firmware (this run
// then holds its fresh capture).
int32_t ChooseKept(UpdaterState* state, OperatorUi* ui, const std::string& serial, bool running) {
  // Works in two locked phases with the questions asked between them. The first phase lists the
  // kept captures, and the second relists them and claims the one chosen, but only if it is still
  // unclaimed.
  RecordStore* store = RecordsOf(state);
  DiagLog* log = state->log.get();
  const std::string bench = BenchName();
  std::vector<KeptCapture> kept;
  {
    KeptLock lock(store);
    int32_t rc = lock.Result();
    // ListKept runs only when Lock succeeded; a failed Lock's code itself reaches the check below.
    if (rc > 0) rc = store->ListKept(state->productName, static_cast<uint8_t>(state->loader->imageDeviceType), &kept);
    if (rc < 0) {
      TellDisk(state, ui, "read the kept settings in", store->Where(), rc);
      return rc;
    }
    // A named file is settled inside this lock scope, so its claim is written under the same lock
    // as the list it was matched against.
    if (!state->settingsOf.empty()) return UseNamedSettings(state, ui, &kept, serial);
  }

  const std::string& asked = state->settingsOfSerial;
  // A serial named by the operator must match the instrument when it shows one. With serial "" (in
  // the loader, or no serial number) the named one is used.
  if (!asked.empty() && !serial.empty() && serial != asked) {
    ShowErrorDialog(state, ui, OtherInstrumentText(*state, "the kept settings of " + asked, asked, serial),
                    "Other Instrument", DialogKind::kError);
    return kErrOtherInstrument;
  }
  // The questions are asked without the lock: a candidate is claimed only
  // after the operator has answered, and only when still unclaimed then.
  // With a serial number named, its capture is taken as if the instrument
  // had shown it, and nothing is asked.
  const KeptDecision decision = DecideKept(kept, state->productName, asked.empty() ? serial : asked);
  // An index into kept; it stays -1 when nothing kept goes back.
  int chosen = -1;
  if (!asked.empty()) {
    // With a serial named, kOwn is treated as no kept capture for it, which is an error rather
    // than a silent fallback to the instrument's own settings.
    if (decision.choice == KeptChoice::kOwn) {
      ShowErrorDialog(state, ui,
                      "No kept settings of a " + state->productName + " with serial number " + asked +
                          " wait to be put back" + (state->storeUri.empty() ? "" : " at any bench") + "." +
                          NothingChanged(*state),
                      "Settings Error", DialogKind::kError);
      return kErrSettingsFileMissing;
    }
    chosen = static_cast<int>(decision.candidates[0]);
  }
  // A named serial forces the kOwn case, so nothing below asks the operator; chosen is already
  // set.
  switch (asked.empty() ? decision.choice : KeptChoice::kOwn) {
    case KeptChoice::kOwn:
      break;
    case KeptChoice::kRestoreAtOnce:
      // No question is asked here: the first candidate goes back and the log records why.
      chosen = static_cast<int>(decision.candidates[0]);
      LogMessage(log, kLogError, kHostTag,
                 "The kept settings %s are this instrument's (serial number \"%s\") from an update that was cut off: "
                 "they go back",
                 kept[static_cast<size_t>(chosen)].path.c_str(), serial.c_str());
      break;
    case KeptChoice::kAsk: {
      const KeptCapture& k = kept[decision.candidates[0]];
      // When several ports are driven at once and the serial is known, nothing is asked. The
      // instrument gets its fresh capture back and the kept one waits.
      if (state->severalPorts && !serial.empty()) {
        LogMessage(log, kLogError, kHostTag,
                   "Kept settings %s of this instrument stay kept: a run on several ports keeps the instrument's own",
                   k.path.c_str());
        break;
      }
      if (ui->AskOkCancel(AskOneText(*state, k, serial, !running, bench), kEarlierTitle)) {
        chosen = static_cast<int>(decision.candidates[0]);
      } else if (serial.empty()) {
        state->unresolved = {k};
      }
      break;
    }
    case KeptChoice::kChoose: {
      std::vector<std::string> items;
      for (size_t i : decision.candidates) items.push_back(DescribeWithPath(kept[i], bench));
      // With several ports nothing is shown, and picked is -1, so every candidate becomes
      // unresolved. The range check guards against an index from the front end that lies outside
      // the list.
      const int picked = state->severalPorts ? -1 : ui->ChooseOne(ChooseText(*state, !running), kEarlierTitle, items);
      if (picked >= 0 && static_cast<size_t>(picked) < items.size()) {
        chosen = static_cast<int>(decision.candidates[static_cast<size_t>(picked)]);
      } else {
        for (size_t i : decision.candidates) state->unresolved.push_back(kept[i]);
        LogMessage(log, kLogError, kHostTag, "%d kept settings could be this instrument's; none was chosen",
                   static_cast<int>(items.size()));
      }
      break;
    }
  }
  // Nothing chosen: settingsSource is left as it was and the result is kOk.
  if (chosen < 0) return kOk;

  // Phase two relists under a new lock, because the list from before the question may be out of
  // date.
  KeptLock lock(store);
  int32_t rc = lock.Result();
  std::vector<KeptCapture> now;
  if (rc > 0) rc = store->ListKept(state->productName, static_cast<uint8_t>(state->loader->imageDeviceType), &now);
  if (rc < 0) {
    TellDisk(state, ui, "read the kept settings in", store->Where(), rc);
    return rc;
  }
  // wanted comes from the first list and is found in the fresh one by id, never by index.
  const KeptCapture& wanted = kept[static_cast<size_t>(chosen)];
  for (KeptCapture& k : now) {
    if (k.id != wanted.id) continue;
    // Claimed by anyone in the meantime: the loop ends and the capture counts as taken.
    if (!k.claim.empty()) break;
    k.claim = state->runClaim;
    rc = store->SaveKept(k);
    if (rc == kErrClaimedElsewhere) break;
    if (rc < 0) {
      TellDisk(state, ui, "claim the kept settings", k.path, rc);
      return rc;
    }
    state->settingsSource = k;
    state->sourceKept = true;
    // The instrument now has a capture to restore, so earlier unresolved candidates no longer
    // apply.
    state->unresolved.clear();
    return kOk;
  }
  // Another run took it (here or at another bench), or it was retired,
  // while the operator was asked.
  LogMessage(log, kLogError, kHostTag, "The kept settings %s were taken by another run meanwhile", wanted.path.c_str());
  if (!asked.empty()) {
    ShowErrorDialog(state, ui,
                    "The kept settings of serial number " + asked + " are being put back by another run." +
                        NothingChanged(*state),
                    "Settings Error", DialogKind::kError);
    return kErrStoreLocked;
  }
  // With an unknown serial the wanted capture is noted as unresolved; with a known serial the run
  // goes on with the instrument's own settings.
  if (serial.empty()) state->unresolved = {wanted};
  return kOk;
}

}  // namespace

std::string DiskErrorText(const UpdaterState& state, const std::string& what, const std::string& path, int32_t rc) {
  std::string why;
  // kErrStoreLocked is tested before the errno range below, which would otherwise pass it to
  // strerror.
  if (rc == kErrStoreLocked) {
    why = "another run of the updater held the kept settings for too long";
  } else if (rc < 0 && rc > -200) {
    // Example: -ENOSPC gives strerror(ENOSPC).
    why = std::strerror(-rc);
  } else {
    why = "error " + std::to_string(rc);
  }
  return "The " + state.caption + " could not " + what + " the disk:\n" + path + "\n(" + why +
         ").\n\nPlease check the disk (free space, write permission) and try again.";
}

// The store is made on first use in the data folder, or the log folder when no data folder is set.
// A store already set in state->records is used as it is.
RecordStore* RecordsOf(UpdaterState* state) {
  if (!state->records) {
    const std::string folder = state->dataFolder.empty() ? state->logFolder : state->dataFolder;
    state->records = std::make_unique<FolderRecordStore>(folder, state->historyFilePath, state->log.get());
  }
  return state->records.get();
}

// Each run gets a fresh claim, and every per-run field is cleared so nothing carries over from an
// earlier run on the same state.
void BeginSettingsRun(UpdaterState* state) {
  state->runClaim = NewClaim();
  state->settingsSource = KeptCapture{};
  state->sourceKept = false;
  state->freshCapturePath.clear();
  state->unresolved.clear();
  state->settingsNotRead.clear();
  state->instrumentSerial.clear();
}

// The order is: log in, read the serial, capture, read the serial again, archive, settle a partial
// capture, then choose what goes back. Every failure before the choice leaves the instrument
// unchanged.
int32_t SaveSettingsBeforeUpdate(UpdaterState* state, OperatorUi* ui) {
  InstrumentLink& link = *state->link;
  DiagLog* log = state->log.get();

  if (state->identity.needsLogin) {
    const int32_t rc = link.OPLogin();
    if (rc < 0) {
      ShowErrorDialog(state, ui, RetrieveErrorText(*state), "Login Error", DialogKind::kError);
      return rc;
    }
  }

  // Who it is decides which kept settings it may get: an unreadable serial
  // number is never taken as "none".
  std::string serial;
  int32_t rc = link.OPReadSerialNumber(&serial);
  // kErrNotAvailable means the instrument keeps no serial number: serial stays "" and the second
  // read and the comparison are skipped.
  const bool keepsSerial = rc != kErrNotAvailable;
  if (rc < 0 && keepsSerial) {
    ShowErrorDialog(state, ui, SerialUnreadableText(*state, rc), "Settings Error", DialogKind::kError);
    return rc;
  }

  RecordStore* store = RecordsOf(state);
  // The capture goes to a fresh store path; EndSettingsRun deletes it unless AddKept takes it in.
  state->freshCapturePath = store->NewCapturePath();
  rc = link.OPSaveInfo(state->freshCapturePath);
  // A partial capture does not stop the run here; the operator is asked about it only after it is
  // archived.
  if (rc < 0 && rc != kErrSomeSettingsFailed) {
    ShowErrorDialog(state, ui, CaptureErrorText(*state, rc, link.settingsValid, state->freshCapturePath),
                    "Settings Error", DialogKind::kError);
    return rc;
  }
  if (keepsSerial) {
    // An instrument without a serial number answers its read with nothing;
    // the capture then has none to read either, which is no loss.
    if (serial.empty()) link.ForgiveMissedSerial();
    const std::string captured = link.CapturedSerialNumber();
    std::string again;
    const int32_t second = link.OPReadSerialNumber(&again);
    if (second < 0) {
      ShowErrorDialog(state, ui, SerialUnreadableText(*state, second), "Settings Error", DialogKind::kError);
      return second;
    }
    // Example: serial "A", again "A", captured "B": differing is "B", and the dialog shows "A" and
    // "B".
    const std::string differing = again != serial ? again : (!serial.empty() && captured != serial) ? captured : "";
    if (again != serial || (!serial.empty() && captured != serial)) {
      LogMessage(log, kLogError, kHostTag, "The serial number read \"%s\", then \"%s\" (capture \"%s\")",
                 serial.c_str(), again.c_str(), captured.c_str());
      ShowErrorDialog(state, ui, SerialsDifferText(*state, serial, differing), "Settings Error", DialogKind::kError);
      return kErrSerialReadsDiffer;
    }
  }
  // Set only once both reads, and the capture, agree.
  state->instrumentSerial = serial;

  std::string archived;
  // A failed archive is only logged; the update goes on.
  const int32_t kept = store->Archive(state->productName, serial, state->freshCapturePath, state->portName, &archived);
  if (kept > 0) {
    LogMessage(log, kLogError, kHostTag, "Archived the settings as %s", archived.c_str());
  } else {
    LogMessage(log, kLogError, kHostTag, "Could not archive the settings (error %d)", static_cast<int>(kept));
  }

  // rc still holds OPSaveInfo's result, because the later calls wrote to other variables.
  if (rc == kErrSomeSettingsFailed && link.settingsFailed != 0) {
    const std::string words = link.MissedSettingWords();
    if (!AcceptPartialCapture(state, ui, words)) return kErrCancelled;
    state->settingsNotRead = words;
  }

  // running is true: the instrument runs its firmware, and this run holds its fresh capture.
  rc = ChooseKept(state, ui, serial, true);
  if (rc < 0) return rc;
  if (state->settingsSource.path.empty()) {
    // Its own settings go back: this capture, kept from the loader on.
    KeptCapture own;
    own.path = state->freshCapturePath;
    // Settings of the device found (another product after a factory
    // override) are kept under its own name.
    own.product = state->identity.name;
    own.serialBefore = serial;
    // Example: with a new serial number given under replaceSerialNumber, serialAfter is that new
    // number, so SerialForRestore later returns it.
    own.serialAfter = state->replaceSerialNumber && !state->newSerialNumber.empty() ? state->newSerialNumber : serial;
    own.time = LocalTimeText(std::time(nullptr));
    own.port = state->portName;
    own.bench = BenchName();
    state->settingsSource = own;
  } else {
    // A kept capture goes back: the restore reads its file, and the
    // instrument's current settings stay in the archive.
    link.settingsValid = false;
    LogMessage(log, kLogError, kHostTag,
               "Putting the kept settings %s into the instrument with serial number \"%s\"; its current settings are "
               "archived as %s",
               state->settingsSource.path.c_str(), serial.c_str(), archived.c_str());
  }
  return kOk;
}

// In the loader there is no serial and no fresh capture, and the texts speak of the loader.
int32_t ChooseSettingsForLoader(UpdaterState* state, OperatorUi* ui) { return ChooseKept(state, ui, "", false); }

int32_t KeepSettingsSource(UpdaterState* state, OperatorUi* ui) {
  KeptCapture& source = state->settingsSource;
  // fresh means the instrument's own capture, which is not yet in the store.
  const bool fresh = !state->sourceKept && !source.path.empty() && source.path == state->freshCapturePath;
  if (!state->sourceKept && !fresh) return kOk;  // nothing, or a file the operator named
  RecordStore* store = RecordsOf(state);
  KeptLock lock(store);
  int32_t rc = lock.Result();
  if (rc > 0) {
    // The record is marked interrupted before the update goes on, so a run that is cut off leaves
    // it saying so. SettleSettingsSource rewrites the mark at the end.
    source.interrupted = true;
    source.reason = "its update did not end";
    // The claim is kept on the record so that no other run offers this capture meanwhile.
    source.claim = state->runClaim;
    if (fresh) {
      rc = store->AddKept(state->freshCapturePath, &source);
      if (rc > 0) {
        state->sourceKept = true;
        // AddKept moved the file and set source.path to its kept place. Clearing freshCapturePath
        // keeps EndSettingsRun from deleting it.
        state->freshCapturePath.clear();
      }
    } else {
      rc = store->SaveKept(source);
    }
  }
  if (rc < 0) {
    TellDisk(state, ui, "keep the settings of your " + state->productName + " on", store->Where(), rc);
    return rc;
  }
  LogMessage(state->log.get(), kLogError, kHostTag, "The settings to put back are kept as %s", source.path.c_str());
  // The kept file itself is synced, so its bytes are on disk and not only its record.
  const int32_t synced = SyncInfoFile(source.path);
  if (synced < 0) {
    TellDisk(state, ui, "flush the kept settings to", source.path, synced);
    return synced;
  }
  return kOk;
}

void SettleSettingsSource(UpdaterState* state, OperatorUi* ui, bool everySettingBack, bool lineLost) {
  // Only a capture in the store is settled; a named outside file is never touched.
  if (!state->sourceKept) return;
  RecordStore* store = RecordsOf(state);
  KeptCapture& source = state->settingsSource;
  KeptLock lock(store);
  int32_t rc = lock.Result();
  if (everySettingBack) {
    // RemoveKept with false means restored, not retired.
    if (rc > 0) rc = store->RemoveKept(source, false);
    if (rc > 0) {
      state->sourceKept = false;
      return;
    }
    // The warning names a lock failure as such; any other failure is given through strerror, with
    // EIO for codes outside the errno range.
    ShowErrorDialog(state, ui,
                    "Every setting is back in your " + state->productName + ", but the " + state->caption +
                        " could not remove its kept copy from the disk:\n" + source.path + "\n(" +
                        (rc == kErrStoreLocked ? std::string("the kept settings stayed locked")
                                               : std::string(std::strerror(rc < 0 && rc > -200 ? -rc : EIO))) +
                        ").\n\nRetire it with \"orlobsl-cli settings retire\" once the disk is writable.",
                    "Kept Settings Not Removed", DialogKind::kWarning);
    return;
  }
  // The capture stays kept, marked interrupted only when the line was lost, and its claim is
  // cleared so other runs may offer it.
  source.interrupted = lineLost;
  source.reason = lineLost ? "its restore was cut off (" + state->settingsKeptReason + ")" : state->settingsKeptReason;
  source.claim.clear();
  if (rc > 0) rc = store->SaveKept(source);
  // A failure is only logged; the record keeps its earlier state, including the interrupted mark
  // written by KeepSettingsSource.
  if (rc < 0) {
    LogMessage(state->log.get(), kLogError, kHostTag, "Could not note why %s is kept (error %d)", source.path.c_str(),
               static_cast<int>(rc));
  }
}

void EndSettingsRun(UpdaterState* state) {
  // Releases a claim still on the record, for instance when the run stopped before
  // SettleSettingsSource.
  if (state->sourceKept && !state->settingsSource.claim.empty()) {
    RecordStore* store = RecordsOf(state);
    KeptLock lock(store);
    state->settingsSource.claim.clear();
    const int32_t rc = lock.Result() > 0 ? store->SaveKept(state->settingsSource) : lock.Result();
    if (rc < 0) {
      // A claim left behind is released by the next run, once this
      // process has ended.
      LogMessage(state->log.get(), kLogError, kHostTag, "Could not release the claim on %s (error %d)",
                 state->settingsSource.path.c_str(), static_cast<int>(rc));
    }
  }
  // A fresh capture that never went into the store is deleted here; errors are ignored.
  if (!state->freshCapturePath.empty()) {
    std::error_code ec;
    fs::remove(PathFromUtf8(state->freshCapturePath), ec);
    state->freshCapturePath.clear();
  }
  // EndClaim comes last: until then ClaimIsStale treats this run's claim as live.
  EndClaim(state->runClaim);
}

// Example: a kept capture with serialBefore "QH990017" and serialAfter "QH990020" gives
// "QH990020". Equal serials give "", meaning the restore changes no serial number.
std::string SerialForRestore(const UpdaterState& state) {
  if (state.replaceSerialNumber && !state.newSerialNumber.empty()) return state.newSerialNumber;
  const KeptCapture& source = state.settingsSource;
  if (!source.serialAfter.empty() && source.serialAfter != source.serialBefore) return source.serialAfter;
  return "";
}

}  // namespace orlo
