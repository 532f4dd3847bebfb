/*
 * Builds the Linux text for a serial port the user may not open, pointing at "dialout" group
 * membership and a re-login.
 */
#include "app/port_hints.h"

namespace orlo {

std::string PortAccessHint(const std::string& portName) {
  return "You have no permission to open \"" + portName +
         "\". On Linux serial ports belong to the group \"dialout\": add yourself with\n"
         "  sudo usermod -aG dialout $USER\n"
         "then log out and in again. See docs/ports.md for a udev rule and other causes.";
}

}  // namespace orlo
