// The instrument update: from the running old firmware through the resident
// loader to the new firmware, keeping the instrument's settings.
#pragma once

#include <cstdint>
#include <string>

#include "app/operator_ui.h"
#include "app/updater_state.h"

namespace orlo {

// Already running: the update is never entered a second time.
constexpr int32_t kErrUpdateRunning = -9;

// One whole update as the Start button runs it: status and labels, the
// sequence, the success or failure ending, the settings file kept or deleted.
// The front end disables its controls before and returns to idle after.
// Returns RunInstrumentUpdate's result, or kErrUpdateRunning.
int32_t RunUpdate(UpdaterState* state, OperatorUi* ui);

// The sequence itself; 1 on success or a negative code (see the codes of the
// steps). Every failure has been told to the operator when it returns.
int32_t RunInstrumentUpdate(UpdaterState* state, OperatorUi* ui);

// False when the device's version lies outside its type's window and the
// operator did not force the update (the refusal has been told).
bool CheckVersionLimits(UpdaterState* state, OperatorUi* ui, const DeviceIdentity& identity);

// Why an update of the instrument that gave this identity would be refused
// by this updater with its options and image (the wrong device, firmware
// too old, a version outside its window); empty when it would go on (maybe
// after a question an operator may answer OK).
std::string WhyNotUpdatable(const UpdaterState& state, const DeviceIdentity& identity);

// The calibration notice of the three device types that need one.
void ShowCalibrationNotice(UpdaterState* state, OperatorUi* ui, uint32_t type);

// Progress of the loader: 'X' steps the bar, 'W' moves it by the upload
// increment. Returns the continue flag.
bool LoaderProgress(UpdaterState* state, OperatorUi* ui, int32_t total, int32_t done, int phase, char code);

// Shows a message and records in the log what the operator was told.
void ShowErrorDialog(UpdaterState* state, OperatorUi* ui, const std::string& text, const std::string& title,
                     DialogKind kind);

}  // namespace orlo
