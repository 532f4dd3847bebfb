// How a message dialog looks on a terminal: a head line with the kind as a
// word and the title, then the text, each line indented by two blanks.
//
//   Error: Connection Error
//     The TALVEN Firmware Updater is unable to connect to your TALVEN
//      on Comm Port "/dev/ttyUSB0".
#pragma once

#include <cstdio>
#include <string>

#include "app/operator_ui.h"

namespace orlo::cli {

// "Warning", "Error", "Information", "Confirmation", "Message" (plain).
const char* KindWord(DialogKind kind);

// The text indented by two blanks per line (blank lines stay empty), ending
// in a line end.
std::string IndentText(const std::string& text);

void PrintDialog(std::FILE* stream, const std::string& text, const std::string& title, DialogKind kind);

}  // namespace orlo::cli
