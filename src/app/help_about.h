// The Help and About texts, assembled from the current product.
#pragma once

#include <string>

#include "app/updater_state.h"

namespace orlo {

std::string HelpText(const UpdaterState& state);
std::string AboutTitle(const UpdaterState& state);  // "About TALVEN Firmware Updater"
std::string AboutText();

// The program's version, "1.16.0.90" in this build.
constexpr const char* kEngineVersion = "1.16.0.90";
constexpr const char* kProtocolVersion = "1.8.5";

}  // namespace orlo
