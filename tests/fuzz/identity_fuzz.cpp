// libFuzzer target for the identification reply and the device table: any
// reply either names a row with its version or is refused, and the row it
// names fills an identity without reading outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bsl/device_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);  // may hold zero bytes
  orlo::DeviceIdentity identity;
  const int32_t r = orlo::ParseIdentityReply(reply.c_str(), &identity);
  if (identity.type >= static_cast<uint32_t>(orlo::kDeviceTableRows)) std::abort();
  if (r >= 0 && identity.name.empty() && identity.type != 0) std::abort();
  (void)orlo::DeviceReplyCode(identity.type);
  (void)orlo::DeviceReplyCode(size > 0 ? data[0] : 0);  // also rows outside the table
  orlo::DeviceIdentity filled;
  orlo::FillIdentity(identity.type, identity.version, &filled);
  return 0;
}
