// Replacing the carried image by a TI-Text file ("-rep" / "-factory") and
// writing the image out.
#pragma once

#include <cstdint>
#include <string>

#include "app/operator_ui.h"
#include "app/updater_state.h"

namespace orlo {

// Loads the file as the image to install and renames the product after it.
// On failure the "File Error" dialog has been shown and nothing changed.
// Returns BSLLoadTIFile's result.
int32_t OpenImageFile(UpdaterState* state, OperatorUi* ui, const std::string& path);

// Writes the image in force in the dump form; a failure is told.
int32_t DumpImageFile(UpdaterState* state, OperatorUi* ui, const std::string& path);

}  // namespace orlo
