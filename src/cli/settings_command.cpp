// "settings save --port P [FILE]", "settings restore --port P
// [--to-another-instrument] FILE", "settings list [--sn SN]" and "settings
// retire FILE": an instrument's settings without an update.
// A save captures them into FILE (when given) and always into the settings
// archive. A restore writes a capture back after checking that the file is
// one of this product's and of this instrument (same serial number, or the
// instrument shows none); into another instrument only when the operator
// says so, and then without the file's identity. The list shows the kept
// captures (settings not yet back in their instrument) and the archive;
// retire ends a kept capture. A technician so puts a replaced or
// factory-reset instrument back to its old settings.
#include <cstdio>
#include <filesystem>

#include "app/exit_status.h"
#include "app/kept_settings_rules.h"
#include "app/settings_archive.h"
#include "app/settings_safekeeping.h"
#include "app/store_lock.h"
#include "app/update_sequence.h"
#include "bsl/device_table.h"
#include "cli/commands.h"
#include "app/store_uri.h"
#include "store/store_setup.h"
#include "cli/dialog_text.h"
#include "cli/port_problem.h"
#include "cli/port_search.h"
#include "link/result_codes.h"
#include "link/utf8_path.h"
#include "protocol/instrument_link.h"
#include "protocol/settings_file.h"

namespace orlo::cli {
namespace {

// Both constants are handed straight to OPConnect in Connect: the baud code and the number of
// tries it gets for the port.
constexpr int32_t kCommandBaudCode = 2;  // 9600, as the update connects
constexpr int32_t kSerialTries = 3;

// Appended to the usage error for an unknown subcommand, so the operator sees every accepted form
// in one line.
const char* kSubcommands =
    "settings save --port P [FILE] | settings restore --port P [--to-another-instrument] FILE | "
    "settings list [--sn SN] | settings retire FILE";

// The device table row whose settings file this is (the build's product
// first), with the file's serial number. 1, or PeekInfoFile's code for
// the build's product when the file is of no known type or unreadable.
int32_t FileDeviceType(UpdaterState* state, const std::string& path, uint8_t* type, std::string* serial) {
  // The build's own product is peeked first, and only this first peek is given the live link; the
  // other rows below are peeked with nullptr.
  const uint8_t own = static_cast<uint8_t>(state->loader->imageDeviceType);
  const int32_t peek = PeekInfoFile(state->link.get(), path, own, serial);
  // A positive peek means the file matched the build's product. The type is written only then.
  if (peek > 0) *type = own;
  // Any result other than kErrNotUnderstood is final, whether success or a read error. An
  // unreadable file is therefore not tried against the other rows.
  if (peek != kErrNotUnderstood) return peek;
  // Otherwise each other row from 1 upward is tried in table order, skipping row 0 and the own
  // row, and the first positive peek wins. Example: with own row 3, rows 1, 2, 4 and so on are
  // peeked until one matches.
  for (int row = 1; row < kDeviceTableRows; ++row) {
    if (row == own || PeekInfoFile(nullptr, path, static_cast<uint8_t>(row), serial) <= 0) continue;
    *type = static_cast<uint8_t>(row);
    return 1;
  }
  // No row matched, so the caller gets the build's kErrNotUnderstood, which Restore reports as a
  // file of no known device.
  return peek;
}

// Connects to the instrument on port and logs in where its type needs it.
// expectedType: the device table row the settings are for; 0 for any
// device whose settings this updater keeps (loggers included).
// Prints what went wrong and returns the exit status, or -1 when connected.
int Connect(const CliContext& context, UpdaterState* state, const std::string& port, uint8_t expectedType) {
  // OPConnect fills the identity inside state, and it stays there: Save and Restore read
  // identity.name after Connect returns.
  DeviceIdentity& identity = state->identity;
  const int32_t rc = state->link->OPConnect(port, kCommandBaudCode, kSerialTries, &identity);
  // A negative code means there is no connection, so this path does not disconnect.
  if (rc < 0) {
    std::string text = PortErrorText(rc, port);
    // A loader that is still active or waiting means an update was left unfinished. The generic
    // port text is replaced by the command that finishes it.
    if (rc == kErrLoaderActive || rc == kErrLoaderWaiting) {
      text = "The instrument on Comm Port \"" + port + "\" is waiting in its firmware loader: an update did not finish.\n"
             "Run \"orlobsl-cli update --port " + port + "\" to finish it.";
    }
    PrintDialog(context.io.err, text, "Connection Error", DialogKind::kError);
    // kErrNotSupported is reported with the wrong-device status; every other code is mapped by
    // ExitStatusForCode. The result line repeats the code and status on the error stream.
    const int status = rc == kErrNotSupported ? kExitWrongDevice : ExitStatusForCode(rc);
    std::fprintf(context.io.err, "%s\n", ResultLine(rc, status).c_str());
    return status;
  }
  // An expected type of 0 accepts any device that saves settings. A nonzero type must also equal
  // identity.type, so a file of one product is never restored into another.
  if (!identity.savesSettings || (expectedType != 0 && identity.type != expectedType)) {
    const std::string wanted = expectedType != 0 ? std::string(DeviceDisplayName(expectedType)) + ", whose settings the file holds"
                                                 : "device whose settings this updater keeps";
    PrintDialog(context.io.err,
                "The device on Comm Port \"" + port + "\" is a " + identity.name + ", not a " + wanted +
                    ". No setting was sent to it.",
                "Wrong Device", DialogKind::kError);
    // Every failure after a successful connect disconnects with false; the finished save and
    // restore pass true.
    state->link->OPDisconnect(false);
    return kExitWrongDevice;
  }
  // Login is attempted only when the identity asks for it. A failed login returns
  // kExitSettingsNotSaved, for a restore as well.
  if (identity.needsLogin && state->link->OPLogin() < 0) {
    PrintDialog(context.io.err, "Could not log into the " + identity.name + " on Comm Port \"" + port + "\".",
                "Login Error", DialogKind::kError);
    state->link->OPDisconnect(false);
    return kExitSettingsNotSaved;
  }
  // -1 tells the caller to go on. Every failure returns a non-negative exit status, which the
  // callers test with status >= 0.
  return -1;
}

// Connects expecting any settings-keeping device, captures, disconnects, and then archives the
// capture whether or not FILE was given.
int Save(const CliContext& context, const CommandArgs& parsed, UpdaterState* state) {
  const std::string port = parsed.Value("--port");
  if (int status = Connect(context, state, port, 0); status >= 0) return status;
  const std::string product = state->identity.name;
  // The capture goes to the named file, or to a temporary one that only
  // feeds the archive.
  const bool named = parsed.operands.size() > 1;
  const std::string path = named ? parsed.operands[1]
                                 : JoinUtf8Path(state->logFolder, product + ".settings.capture.txt");
  const int32_t rc = state->link->OPSaveInfo(path);
  // The serial number and the missed setting words are taken from the link right after the capture
  // and before the disconnect.
  const std::string serial = state->link->CapturedSerialNumber();
  const std::string missed = state->link->MissedSettingWords();
  state->link->OPDisconnect(true);
  // kErrSomeSettingsFailed is a partial capture: it is still archived and reported at the end. Any
  // other negative code stops before the archive is touched.
  if (rc < 0 && rc != kErrSomeSettingsFailed) {
    PrintDialog(context.io.err, "Could not read the settings of the " + product + " on Comm Port \"" + port +
                                    "\" (error " + std::to_string(rc) + ").",
                "Settings Error", DialogKind::kError);
    return kExitSettingsNotSaved;
  }
  std::string archived;
  // Archive returns a positive value on success and fills archived with the entry's name. A zero
  // or negative value is printed as the archive error.
  const int32_t kept = RecordsOf(state)->Archive(product, serial, path, state->portName, &archived);
  // The temporary capture is deleted whether or not archiving worked. Without FILE a failed
  // archive therefore leaves no copy, hence the failure exit below only in that case.
  if (!named) std::filesystem::remove(PathFromUtf8(path));
  if (named) std::fprintf(context.io.out, "Saved the settings of %s (serial number %s) to %s\n",
                          product.c_str(), serial.empty() ? "none" : serial.c_str(), path.c_str());
  if (kept > 0) {
    std::fprintf(context.io.out, "Archived as %s\n", archived.c_str());
  } else {
    std::fprintf(context.io.err, "Could not archive the settings (error %d)\n", static_cast<int>(kept));
    // With a named FILE the capture still exists on disk, so a failed archive alone does not fail
    // the save.
    if (!named) return kExitFailure;
  }
  // A partial capture ends with kExitSettingsNotSaved, after both the file and the archive have
  // been written.
  if (rc == kErrSomeSettingsFailed) {
    std::fprintf(context.io.err, "Not read: %s\n", missed.c_str());
    return kExitSettingsNotSaved;
  }
  return kExitOk;
}

int Restore(const CliContext& context, const CommandArgs& parsed, UpdaterState* state) {
  // SettingsCommand allows one or two operands, so this catches "restore" with no FILE, before any
  // port is opened.
  if (parsed.operands.size() != 2) return UsageError(context, "settings restore needs FILE");
  const std::string port = parsed.Value("--port");
  const std::string& path = parsed.operands[1];
  // The file is checked before the instrument is touched.
  std::string fileSerial;
  uint8_t fileType = 0;
  // The file's device type becomes the type Connect demands. Example: a file recognised as row 4
  // is restored only into a device whose identity.type is 4.
  const int32_t peek = FileDeviceType(state, path, &fileType, &fileSerial);
  // kErrNotUnderstood means no known device type matched. Any other zero or negative value is a
  // read failure and is shown by number.
  if (peek <= 0) {
    const std::string why = peek == kErrNotUnderstood ? std::string("is not a settings file of a device this updater knows")
                                                      : "cannot be read (error " + std::to_string(peek) + ")";
    PrintDialog(context.io.err, "The file " + path + " " + why + ". Nothing was sent to the instrument.",
                "Settings Error", DialogKind::kError);
    return kExitFailure;
  }
  if (int status = Connect(context, state, port, fileType); status >= 0) return status;
  const std::string product = state->identity.name;
  // Another instrument's identity is never written by accident.
  std::string serial;
  // kErrNotAvailable lets the restore go on with an empty instrument serial. Any other failure
  // disconnects before anything is written.
  const int32_t read = state->link->OPReadSerialNumber(&serial);
  if (read < 0 && read != kErrNotAvailable) {
    state->link->OPDisconnect(false);
    PrintDialog(context.io.err,
                "Could not read the serial number of the " + product + " on Comm Port \"" + port +
                    "\" (error " + std::to_string(read) + "). Nothing was sent to the instrument.",
                "Settings Error", DialogKind::kError);
    return kExitSettingsNotSaved;
  }
  // Only two serials that are both non-empty and differ count as another instrument; an empty
  // serial on either side passes. Example: file serial "A1" and an instrument reporting none
  // restore without the option.
  const bool another = !serial.empty() && !fileSerial.empty() && serial != fileSerial;
  if (another && !parsed.Has("--to-another-instrument")) {
    state->link->OPDisconnect(false);
    PrintDialog(context.io.err,
                "The settings in " + path + " are of the " + product + " with serial number " +
                    fileSerial + ", but the one on Comm Port \"" + port + "\" has serial number " + serial +
                    ".\nNothing was sent to the instrument.\n\nTo copy them into it on purpose, add "
                    "--to-another-instrument: every setting is written but its serial number (for a logger "
                    "also its device id and name).",
                "Other Instrument", DialogKind::kError);
    return kExitWrongDevice;
  }
  // The link reads keepIdentity during OPRestoreInfo. It is true whenever the option is given,
  // even if the serials match; the operator's text says the serial number (for a logger also
  // device id and name) is then not written.
  state->link->keepIdentity = parsed.Has("--to-another-instrument");
  const int32_t rc = state->link->OPRestoreInfo(path, nullptr);
  // As in Save, the missed words are taken from the link before the disconnect.
  const std::string missed = state->link->MissedSettingWords();
  state->link->OPDisconnect(true);
  // Any negative code fails the restore; unlike Save, a partial restore has no success path.
  if (rc < 0) {
    std::string text = "Not every setting of " + path + " went into the " + product + " on Comm Port \"" +
                       port + "\" (error " + std::to_string(rc) + ").";
    if (!missed.empty()) text += "\nNot restored: " + missed + ".";
    PrintDialog(context.io.err, text, "Settings Error", DialogKind::kError);
    return kExitSettingsNotRestored;
  }
  // Success points the operator to the error file for the list of settings written.
  std::fprintf(context.io.out, "Restored the settings of %s (serial number %s) into the %s on %s%s; the error file %s lists them\n",
               path.c_str(), fileSerial.empty() ? "none" : fileSerial.c_str(), product.c_str(), port.c_str(),
               state->link->keepIdentity ? " (its own identity kept)" : "", state->errorFilePath.c_str());
  return kExitOk;
}

// "2026-03-01T08:00:00" as the archive's names hold times, "20260301-080000"
// (as far as it goes).
std::string CompactTime(const std::string& time) {
  // Keeps digits only, and adds a dash when a 'T' arrives right after the eighth digit.
  // "YYYY-MM-DDThh:mm" gives "YYYYMMDD-hhmm", and a date alone gives "YYYYMMDD" with no dash.
  std::string out;
  for (char c : time) {
    if (c >= '0' && c <= '9') out += c;
    if (out.size() == 8 && c == 'T') out += '-';
  }
  return out;
}

// The kept captures of the product, under the store's lock. False (told)
// when the store cannot be read.
bool ListKept(const CliContext& context, UpdaterState* state, std::vector<KeptCapture>* kept) {
  // KeptLock is held from here until return. The listing runs only when its Result is positive,
  // and a negative lock result is reported like a read failure.
  RecordStore* store = RecordsOf(state);
  KeptLock lock(store);
  int32_t rc = lock.Result();
  if (rc > 0) rc = store->ListKept(state->productName, static_cast<uint8_t>(state->loader->imageDeviceType), kept);
  // A lock result of exactly 0 neither lists nor fails: the caller gets true with no kept
  // captures.
  if (rc < 0) {
    std::fprintf(context.io.err, "orlobsl-cli: cannot read the kept settings in %s (error %d)\n",
                 store->Where().c_str(), static_cast<int>(rc));
    return false;
  }
  return true;
}

// Prints the kept captures first, then either the shared store's captures (fleet store without
// --local) or this bench's archive.
int List(const CliContext& context, const CommandArgs& parsed, UpdaterState* state) {
  std::vector<KeptCapture> kept;
  if (!ListKept(context, state, &kept)) return kExitFailure;
  const std::string sn = parsed.Value("--sn");
  const std::string bench = BenchName();
  bool anyKept = false;
  for (const KeptCapture& k : kept) {
    // With --sn, CaptureOfSerial decides which captures match; without it every kept capture is
    // shown.
    if (!sn.empty() && !CaptureOfSerial(k, sn)) continue;
    // The heading is printed once, just before the first capture shown.
    if (!anyKept) std::fprintf(context.io.out, "Kept settings (not yet back in their instrument):\n");
    anyKept = true;
    // The second line gives "its update was cut off" for an interrupted capture, otherwise its
    // reason, followed by the claim holder when the capture is claimed.
    std::fprintf(context.io.out, "  %s\n    %s%s%s\n    %s\n", DescribeCapture(k, bench).c_str(),
                 k.interrupted ? "its update was cut off" : k.reason.c_str(),
                 k.claim.empty() ? "" : "; being put back by ", k.claim.c_str(), k.path.c_str());
  }
  if (!anyKept) std::fprintf(context.io.out, "No kept settings.\n");
  // With a fleet store the shared listing replaces the local archive below. The kept section above
  // is printed either way.
  FleetRecordStore* fleet = dynamic_cast<FleetRecordStore*>(state->records.get());
  if (fleet && !parsed.Has("--local")) {
    // Every bench's captures, from the shared store.
    const SharedQuery query{sn, parsed.Value("--bench"), parsed.Value("--since")};
    std::vector<SharedCapture> captures;
    size_t sent = 0;
    std::string error;
    // The outbox is synced before the query. A failed sync skips the query and fails the list, and
    // the message names --local as the fallback.
    int32_t rc = fleet->Sync(&sent, &error);
    if (rc > 0) rc = fleet->Shared()->Captures(query, &captures, &error);
    if (rc < 0) {
      std::fprintf(context.io.err,
                   "orlobsl-cli settings list: the shared store could not be read: %s\n"
                   "(\"orlobsl-cli settings list --local\" shows this bench's own archive)\n",
                   error.c_str());
      return kExitFailure;
    }
    std::fprintf(context.io.out, "Settings captures of every bench:\n");
    for (const SharedCapture& c : captures) {
      std::fprintf(context.io.out, "%s  %-16s %-8s %-16s %s\n", c.time.c_str(), c.bench.c_str(), c.product.c_str(),
                   c.serial.empty() ? "no-sn" : c.serial.c_str(), c.port.c_str());
    }
    if (captures.empty()) std::fprintf(context.io.out, "No settings captured.\n");
    return kExitOk;
  }
  std::fprintf(context.io.out, "Settings archive:\n");
  // The archive is filtered by serial inside ListSettingsArchive and by --since in the loop below.
  const std::vector<ArchivedSettings> entries = ListSettingsArchive(state->dataFolder, sn);
  const std::string since = CompactTime(parsed.Value("--since"));
  size_t shown = 0;
  for (const ArchivedSettings& e : entries) {
    // This is a string comparison in CompactTime's form. Example: --since "YYYY-MM-DD" becomes
    // "YYYYMMDD", which sorts before every time of that day, so that day's entries stay.
    if (!since.empty() && e.time < since) continue;
    ++shown;
    std::fprintf(context.io.out, "%s  %-8s %-16s %s\n", e.time.c_str(), e.product.c_str(), e.serialNumber.c_str(),
                 e.path.c_str());
  }
  if (shown == 0) std::fprintf(context.io.out, "No settings archived.\n");
  return kExitOk;
}

int Retire(const CliContext& context, const CommandArgs& parsed, UpdaterState* state) {
  // SettingsCommand requires exactly two operands for retire, so operands[1] is FILE.
  const std::string& path = parsed.operands[1];
  RecordStore* store = RecordsOf(state);
  // The lock is held across both the listing and the removal.
  KeptLock lock(store);
  int32_t rc = lock.Result();
  std::vector<KeptCapture> kept;
  if (rc > 0) rc = store->ListKept(state->productName, static_cast<uint8_t>(state->loader->imageDeviceType), &kept);
  if (rc < 0) {
    std::fprintf(context.io.err, "orlobsl-cli: cannot read the kept settings in %s (error %d)\n",
                 store->Where().c_str(), static_cast<int>(rc));
    return kExitFailure;
  }
  std::error_code ec;
  for (const KeptCapture& k : kept) {
    // equivalent matches differently spelled paths to the same file. On an error, such as a
    // missing file, it sets ec and the capture counts as no match.
    if (!std::filesystem::equivalent(PathFromUtf8(k.path), PathFromUtf8(path), ec)) continue;
    // A claimed capture belongs to a running update and is not removed.
    if (!k.claim.empty()) {
      std::fprintf(context.io.err, "orlobsl-cli: %s is being put back by a running update (%s)\n", path.c_str(),
                   k.claim.c_str());
      return kExitFailure;
    }
    // On success the operator is told the capture stays in the archive and is no longer offered.
    rc = store->RemoveKept(k, true);
    if (rc < 0) {
      std::fprintf(context.io.err, "orlobsl-cli: cannot retire %s (error %d)\n", path.c_str(), static_cast<int>(rc));
      return kExitFailure;
    }
    std::fprintf(context.io.out, "Retired %s: it is in the settings archive and no longer offered\n", path.c_str());
    return kExitOk;
  }
  // Reached when no kept capture is the same file as FILE.
  std::fprintf(context.io.err, "orlobsl-cli: %s is not one of the kept settings (settings list shows them)\n",
               path.c_str());
  return kExitFailure;
}

}  // namespace

int SettingsCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  // The first list holds the switches tested with Has, the second the options read with Value. One
  // or two operands follow: the subcommand, then FILE.
  const OptionSpec accepted{{"--to-another-instrument", "--local"}, {"--port", "--sn", "--bench", "--since"}, 1, 2, "save, restore, list or retire", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  const std::string& what = parsed.operands[0];
  if (what != "save" && what != "restore" && what != "list" && what != "retire") {
    return UsageError(context, "unknown settings command \"" + what + "\": " + kSubcommands);
  }
  if (parsed.Has("--to-another-instrument") && what != "restore") {
    return UsageError(context, "--to-another-instrument is for settings restore");
  }
  // Each subcommand's options are checked before the updater state is opened, so a misuse fails
  // without touching the store or a port.
  if (what == "list") {
    if (parsed.operands.size() > 1 || parsed.Has("--port")) {
      return UsageError(context, "settings list takes --sn, --bench, --since and --local");
    }
  } else if (what == "retire") {
    if (parsed.operands.size() != 2 || parsed.Has("--port") || parsed.Has("--sn") || parsed.Has("--bench") ||
        parsed.Has("--since") || parsed.Has("--local")) {
      return UsageError(context, "settings retire takes FILE only");
    }
  } else {
    if (parsed.Value("--port").empty()) return UsageError(context, "--port is required");
    // save and restore talk to one named port, so the automatic and all-ports values are refused.
    if (parsed.Value("--port") == kAutoPort || parsed.Value("--port") == kAllPorts) {
      return UsageError(context, "settings " + what + " needs the instrument's port");
    }
    for (const char* option : {"--sn", "--bench", "--since", "--local"}) {
      if (parsed.Has(option)) return UsageError(context, std::string(option) + " is for settings list");
    }
  }
  // State is opened only after every check passes; each subcommand takes its link, loader or
  // records from it.
  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  if (what == "save") return Save(context, parsed, &state);
  if (what == "restore") return Restore(context, parsed, &state);
  if (what == "retire") return Retire(context, parsed, &state);
  return List(context, parsed, &state);
}

}  // namespace orlo::cli
