// The settings file around an update: saving the connected instrument's
// settings before its flash is erased, a file kept by an earlier run that
// did not put every setting back, and what is left on the disk at the end.
//
// A kept file is offered only to the instrument it came from (same serial
// number) or to one that shows no serial number (as an update cut off after
// the erase leaves it). Whatever the answer, the connected instrument's own
// settings are saved first, so neither set is ever lost. A kept file of
// another instrument is set aside as "<product>.settings.other-<time>.txt",
// never applied, and put back in its place after a later run that no longer
// needs the name; a file the operator chose not to use is kept as
// "<product>.settings.kept-<time>.txt".
#pragma once

#include <cstdint>

#include "app/operator_ui.h"
#include "app/updater_state.h"

namespace orlo {

// The save step of the update, for an instrument whose row saves settings
// (login included). Returns 1 when the settings file holds what the restore
// is to put back (the link's settings-valid flag tells whether they are in
// memory), or the update's negative result after telling the operator:
// the login's or the capture's code ("Login Error", "Settings Error"),
// minus errno when a file could not be moved aside, kErrCancelled (-40)
// when the operator stopped at settings that could not be read.
int32_t SaveSettingsBeforeUpdate(UpdaterState* state, OperatorUi* ui);

// After a successful update: deletes the settings file when every setting
// went back, else tells the operator that it is kept and why; then puts a
// file set aside for another instrument back in its place when the name is
// free again.
void SettleSettingsFiles(UpdaterState* state, OperatorUi* ui);

}  // namespace orlo
