/*
 * Turns an OPConnect result code into the message shown about a port, quoting the port's name.
 */
#include "cli/port_problem.h"

#include "link/result_codes.h"

namespace orlo::cli {

// Several codes that mean nothing replied share one message; a code not listed is printed as its
// number after "error".
std::string PortErrorText(int32_t code, const std::string& port) {
  const std::string quoted = "Comm Port \"" + port + "\"";
  switch (code) {
    case kErrPortNotFound:
      return quoted + " isn't available.";
    case kErrPortBusy:
      return quoted + " is already in use by another application.";
    case kErrPortNoPermission:
      return quoted + " may not be opened by this user.";
    case kErrNotSerialPort:
      return "\"" + port + "\" is not a serial port.\nPlease give the name of a serial port (\"orlobsl-cli ports\" lists them).";
    case kErrNothingListening:
    case kErrPortClosed:
    case kErrNoAnswer:
      return "Nothing answered on " + quoted + ".\nPlease check your serial cable and Comm Port choice.";
    default:
      return "Could not connect on " + quoted + ": error " + std::to_string(code) + ".";
  }
}

}  // namespace orlo::cli
