// libFuzzer target for the window's start-up switches: any argument list
// (the input split at zero bytes) gives options without failing, and a port
// is only ever an argument that was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const orlo::StartupOptions options = orlo::ParseCommandLine(arguments);
  if (options.factory && !options.rep) std::abort();
  if (!options.port.empty()) {
    bool given = false;
    for (const std::string& a : arguments) given = given || a == options.port;
    if (!given) std::abort();
  }
  return 0;
}
