// libFuzzer target for the settings file readers of every device type (and
// the logger layout and the Base64 user records): any file is read or
// refused with a code, without reading or writing outside the link's store.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bsl/device_table.h"
#include "link/diag_log.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_file.h"
#include "protocol/settings_file.h"
#include "protocol/settings_store.h"

namespace {

const std::string& FilePath() {
  static const std::string path = "/tmp/orlo-settings-fuzz-" + std::to_string(::getpid()) + ".txt";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orlo::DiagLog log("/dev/null", orlo::kLogError);
  if (size == 0) return 0;
  // The first byte picks the device type the file is read as.
  const uint8_t type = static_cast<uint8_t>(data[0] % orlo::kDeviceTableRows);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::FILE* file = std::fopen(FilePath().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);

  orlo::InstrumentLink link(&log);
  link.identityType = type;
  (void)orlo::ReadInfoFile(&link, FilePath());
  std::string serial;
  (void)orlo::PeekInfoFile(&link, FilePath(), type, &serial);
  orlo::InstrumentLink logger(&log);
  logger.identityType = type;
  (void)orlo::ReadLoggerLayout(&logger, text);
  // The same text as records of both sets, one a line: named and sorted.
  for (int32_t setType : {orlo::kRecordsEqn, orlo::kRecordsUser}) {
    orlo::RecordSet set;
    size_t from = 0;
    while (from <= text.size() && set.records.size() < 64) {
      const size_t end = std::min(text.find('\n', from), text.size());
      set.records.push_back({"", text.substr(from, end - from)});
      from = end + 1;
    }
    (void)orlo::AlphabetizeRecords(&link, &set, setType);
    for (const orlo::Record& r : set.records) {
      if (r.name.size() > orlo::kRecordNameChars) std::abort();
    }
  }
  return 0;
}
