// The state file that carries an instrument across simulator restarts (a
// power cycle): a text file of "key value" lines, the settings, and every
// 256-byte flash page that is not erased as one line of hexadecimal bytes.
// Saved through a temporary file and a rename, so a crash leaves either the
// old or the new state.
#pragma once

#include <string>

#include "sim/device_state.h"
#include "sim/instrument_types.h"

namespace orlo::sim {

// true on success; false with a message in *error.
bool SaveState(const std::string& path, const InstrumentType& hardware, const DeviceState& state,
               std::string* error);

// Loads a state file written for the same instrument row. false with a
// message when the file cannot be read, is malformed, or belongs to
// another row; *state is unchanged then.
bool LoadState(const std::string& path, const InstrumentType& hardware, DeviceState* state,
               std::string* error);

}  // namespace orlo::sim
