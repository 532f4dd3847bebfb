// libFuzzer target for the instrument's answers: a device on a real
// pseudo-terminal answers every command the host sends with the next part of
// the input (parts split at 0xFF, each ended by the prompt so no exchange
// waits out its time-out). The host reads values, numbers, the "show"
// answer and a connection's identification from them; whatever the device
// says, the host ends with a result code and stays inside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "link/diag_log.h"
#include "link/serial_port.h"
#include "link/timing.h"
#include "protocol/device_channel.h"
#include "protocol/device_connect.h"
#include "protocol/instrument_link.h"
#include "support/pty_pair.h"
#include "support/scripted_device.h"

namespace {

struct Device {
  orlo::test::PtyPair pty;
  orlo::test::ScriptedDevice device{pty};
  std::mutex lock;
  std::vector<std::string> answers;
  size_t next = 0;

  Device() {
    device.Fallback([this](const std::string&) {
      std::lock_guard<std::mutex> hold(lock);
      // Out of answers: an empty one, at once.
      return next < answers.size() ? answers[next++] + "\r>" : std::string("\r>");
    });
  }
  void Script(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    answers.assign(1, "");
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == 0xFF) {
        answers.emplace_back();
      } else {
        answers.back() += static_cast<char>(data[i]);
      }
    }
    next = 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orlo::DiagLog log("/dev/null", orlo::kLogError);
  static Device* device = [] {
    orlo::SetTestWaitDivisor(1000);  // a time-out costs one empty read, not seconds
    return new Device;
  }();
  if (size == 0) return 0;
  const uint8_t what = data[0] % 4;
  device->Script(data + 1, size - 1);

  if (what == 3) {
    // A whole connection: identification, then whatever it goes on to ask.
    orlo::InstrumentLink link(&log);
    orlo::DeviceIdentity identity;
    (void)link.OPConnect(device->pty.slavePath(), 2, 1, &identity);
    link.OPDisconnect(false);
    return 0;
  }
  orlo::DeviceChannel channel(&log);
  channel.tries = 1;
  if (orlo::OSOpen(&channel.port, device->pty.slavePath().c_str(), 9600) != 1) return 0;
  std::string text;
  long number = 0;
  switch (what) {
    case 0:
      (void)orlo::GetValueString(&channel, "get -usage", 2000, &text, 500);
      if (text.size() > 500) std::abort();  // never more than asked for
      break;
    case 1: (void)orlo::GetValueLong(&channel, "get -n", 2000, &number); break;
    default: (void)orlo::ParseShowCommand(&channel, &text); break;
  }
  orlo::OSClose(&channel.port);
  return 0;
}
