// CommPortEnum: gathers the system's serial devices and the registered
// simulated instruments, then lets the rules of port_list.cpp name, sort,
// mark and probe them with the driver's port test.
#include "link/comm_ports.h"

#include <new>

#include "link/diag_log.h"
#include "link/port_list.h"
#include "link/ports_backend.h"
#include "link/result_codes.h"
#include "link/sim_ports.h"

namespace orlo {

int32_t CommPortEnum(SerialPort* port, CommPortEntry* entries, int32_t* count, bool forceProbe) {
  const int32_t check = CheckPortTable(entries, count);
  if (check < 0) return check;

  PortSources sources;
  try {
    sources.systemListRead = ports_backend::ListSystemPorts(&sources.ttys);
    sources.sims = ListSimPorts();
    sources.probeCandidates = ports_backend::ProbeCandidates();
  } catch (const std::bad_alloc&) {
    const int32_t capacity = *count;
    for (int32_t i = 0; i < capacity; ++i) entries[i] = CommPortEntry{};
    *count = 0;
    return kErrOutOfMemory;
  }

  const int32_t result = BuildPortList(
      sources, forceProbe, [](const std::string& path) { return OSProbePort(path.c_str()); }, entries, count);
  LogMessage(port ? port->log : nullptr, kLogTrace, "OrloSerial", "CommPortEnum listed %d ports (result %d)",
             static_cast<int>(*count), static_cast<int>(result));
  return result;
}

}  // namespace orlo
