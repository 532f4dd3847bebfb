// Finding the ports with an instrument (see port_search.h).
#include "cli/port_search.h"

#include "app/startup.h"
#include "bsl/device_table.h"
#include "link/result_codes.h"
#include "protocol/instrument_link.h"

namespace orlo::cli {
namespace {

// As the update's first connection asks.
constexpr int32_t kCommandBaudCode = 2;
// Passed to OPConnect as its count of tries on each port.
constexpr int32_t kSerialTries = 3;

}  // namespace

// For each listed port: ask the identification query, disconnect at once, and only if nothing was
// listening check for a waiting loader at the product's loader baud. Each port lands in exactly
// one of found, skipped or silent, except unnamed entries, which appear nowhere.
PortSearch SearchInstrumentPorts(UpdaterState* state) {
  PortSearch search;
  RefreshPortList(state);
  DeviceIdentity product;
  // Only the loader baud of this target identity is used, for the loader check.
  FillIdentity(kTargetDeviceType, 999, &product);
  for (uint32_t i = 0; i < state->portCount; ++i) {
    const CommPortEntry& entry = state->portTable[i];
    if (entry.name.empty()) continue;
    // Busy ports are never opened and are reported as skipped.
    if (entry.busy) {
      search.skipped.push_back(entry.description);
      continue;
    }
    DeviceIdentity identity;
    int32_t rc = state->link->OPConnect(entry.name, kCommandBaudCode, kSerialTries, &identity);
    // Disconnects whatever the result, so the port is free for the loader check and the next port.
    state->link->OPDisconnect(false);
    bool inLoader = rc == kErrLoaderActive || rc == kErrLoaderWaiting;
    if (rc == kErrNothingListening) {
      const int32_t probe = state->loader->BSLCheck(entry.name.c_str(), product.loaderBaud);
      state->loader->BSLDisconnect();
      inLoader = probe == kErrLoaderActive || probe == kErrLoaderWaiting;
    }
    // Anything that identified itself is an instrument, also one this
    // updater will refuse: the update says why.
    if (inLoader || rc >= 0 || !identity.reply.empty()) {
      // The reply is left empty for an instrument in its loader.
      search.found.push_back({entry.name, entry.description, inLoader, inLoader ? "" : identity.reply});
    } else if (rc == kErrPortBusy || rc == kErrPortNoPermission) {
      search.skipped.push_back(entry.description);
    } else {
      search.silent.push_back(entry.description);
    }
  }
  return search;
}

// Lists the instruments found, or says none answered, then each skipped and each silent port on a
// line of its own.
std::string SearchReport(const PortSearch& search) {
  std::string text;
  if (search.found.empty()) {
    text = "No instrument answered on any port.\n";
  } else {
    text = std::to_string(search.found.size()) + " instruments answered:\n";
    for (const FoundInstrument& f : search.found) {
      text += "  " + f.description + ": " + (f.inLoader ? "waiting in its firmware loader" : f.reply) + "\n";
    }
  }
  for (const std::string& s : search.skipped) text += "  " + s + ": not asked\n";
  for (const std::string& s : search.silent) text += "  " + s + ": no answer\n";
  return text;
}

}  // namespace orlo::cli
