// The settings of the instrument around an update: the capture before its
// flash is erased, which kept capture goes back into it, and what stays kept
// at the end.
//
// The promise: an instrument keeps its own settings and never receives
// another's. Every capture goes to the settings archive. The capture an
// update is going to restore is kept in the record store (record_store.h)
// from before the loader starts until every setting is back, so a run cut
// off anywhere leaves it for the next run. Which kept capture an instrument
// gets is decided by its serial number (kept_settings_rules.h): the
// instrument's own capture from a cut-off run goes back without a question;
// any other capture only after the operator says so, and an instrument that
// cannot say who it is never gets one the updater would have to guess.
//
// Call order in an update: SaveSettingsBeforeUpdate (an instrument running
// its firmware) or ChooseSettingsForLoader (one waiting in its loader), then
// KeepSettingsSource before the loader is started, SettleSettingsSource
// after the restore, and EndSettingsRun at the end of every run.
#pragma once

#include <cstdint>
#include <string>

#include "app/operator_ui.h"
#include "app/record_store.h"
#include "app/updater_state.h"

namespace orlo {

// The state's record store, made from its data folder when it has none.
RecordStore* RecordsOf(UpdaterState* state);

// Starts a run: its claim, nothing chosen yet.
void BeginSettingsRun(UpdaterState* state);

// For an instrument running its firmware whose row saves settings: the
// login, the serial number read twice, the capture (archived), and the
// choice of what goes back (this capture or a kept one). 1, or the update's
// negative result after telling the operator (nothing has been changed on
// the instrument): the login's code ("Login Error"); the serial number's
// read code or kErrSerialReadsDiffer (-141); the capture's code ("Settings
// Error", naming the disk when the file could not be written);
// kErrCancelled (-40) when the operator stopped at settings that could not
// be read; kErrOtherInstrument (-142) when the settings asked for
// (UpdaterState::settingsOf) belong to another serial number; a store code.
int32_t SaveSettingsBeforeUpdate(UpdaterState* state, OperatorUi* ui);

// For an instrument waiting in its loader: which kept capture goes back
// (the one asked for, the one candidate when the operator agrees, the one
// the operator picks of several, or none). 1, or a store error (told).
int32_t ChooseSettingsForLoader(UpdaterState* state, OperatorUi* ui);

// Before the loader starts: the capture that goes back is kept in the store
// and marked as belonging to a run not yet ended. 1, or a disk error
// (told; nothing has been changed on the instrument).
int32_t KeepSettingsSource(UpdaterState* state, OperatorUi* ui);

// After the restore: the kept capture ends when every setting went back,
// else it stays kept with the reason; lineLost: the restore was cut off
// (the instrument stopped answering), so the capture still counts as one
// whose update did not end. A disk that will not let it go is told.
void SettleSettingsSource(UpdaterState* state, OperatorUi* ui, bool everySettingBack, bool lineLost);

// At the end of every run: the claim is released and a capture that was
// never kept is thrown away (the archive has it).
void EndSettingsRun(UpdaterState* state);

// The newSerial argument of the restore: --new-sn, else the serial number
// the kept capture is to leave when it differs from the one it holds.
std::string SerialForRestore(const UpdaterState& state);

// The text of a disk failure, naming the path and what went wrong.
std::string DiskErrorText(const UpdaterState& state, const std::string& what, const std::string& path,
                          int32_t rc);

}  // namespace orlo
