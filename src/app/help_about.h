// The Help and About texts, assembled from the current product.
#pragma once

#include <string>

#include "app/program_version.h"
#include "app/updater_state.h"

namespace orlo {

std::string HelpText(const UpdaterState& state);
std::string AboutTitle(const UpdaterState& state);  // "About TALVEN Firmware Updater"
std::string AboutText();

constexpr const char* kProtocolVersion = "1.8.5";

}  // namespace orlo
