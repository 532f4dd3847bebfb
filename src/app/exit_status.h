// Exit statuses of orlobsl-cli, one per kind of failure, so that scripts and
// production-line tools can tell what went wrong without reading the text.
// docs/cli.md lists them for the operator. They live with the engine because
// every update record (and so the history file) carries one, whichever front
// end ran the update.
#pragma once

#include <cstdint>
#include <string>

#include "app/update_record.h"

namespace orlo {

constexpr int kExitOk = 0;
// Anything not listed below: an image file that cannot be read or written,
// a log folder that cannot be made, a carried image that failed its check,
// a result code of no known kind.
constexpr int kExitFailure = 1;
// Nothing answered, or the port is missing, in use or not permitted
// (-20, and the port codes -2, -5, -21, -1013...). Nothing was changed.
constexpr int kExitNoConnection = 2;
// Wrong device (-121), or firmware too old or outside the versions this
// updater supports (-120), or settings named (--settings) that belong to
// another serial number (-142). Nothing was changed.
constexpr int kExitWrongDevice = 3;
// A question was answered Cancel (by the operator, by --no, or because no
// terminal could ask): -40 newer firmware, and the refused overrides of a
// wrong device or version window. Nothing was changed.
constexpr int kExitRefused = 4;
// The battery is below 10 percent (-130). Nothing was changed.
constexpr int kExitBatteryLow = 5;
// The login or the reading of the settings failed before the loader was
// started ("Login Error", "Settings Error"). Nothing was changed.
constexpr int kExitSettingsNotSaved = 6;
// The loader could not be reached (-110), there is no working loader (-112),
// or erasing, uploading or the vectors failed: the instrument is left in its
// loader; run the update again to finish it.
constexpr int kExitLoaderFailure = 7;
// The new firmware was written, but the reconnection, the firmware check or
// the data erase failed after the restart.
constexpr int kExitAfterRestart = 8;
// The update finished and the instrument runs its new firmware, but not
// every setting went back into it (the restore was partial or failed, or
// the settings file was missing or unreadable). The settings file is kept
// where there is one; the next update of that instrument offers it.
constexpr int kExitSettingsNotRestored = 9;
// check-version: a newer firmware updater is available.
constexpr int kExitNewerVersion = 10;
// check-version, send-feedback: the web service could not be reached or its
// answer read.
constexpr int kExitWebUnavailable = 11;
// send-feedback: the web service answered, but not that it took the
// feedback (no "Script Completed", or an HTTP error status).
constexpr int kExitFeedbackNotAccepted = 12;
// Bad command line (the BSD EX_USAGE number).
constexpr int kExitUsage = 64;

// The exit status of an update from its record: the stage it failed in
// decides, with the result code and whether it ended at a question answered
// Cancel; a success that did not put every setting back is 9.
int UpdateExitStatus(const UpdateRecord& record);

// The exit status for a result code alone (identify, and updates whose
// dialog names no stage).
int ExitStatusForCode(int32_t code);

// A few words for the operator: "no connection", "wrong device", ...
const char* ExitStatusMeaning(int status);

// "Result code -20: no connection (exit status 2)".
std::string ResultLine(int32_t code, int status);

}  // namespace orlo
