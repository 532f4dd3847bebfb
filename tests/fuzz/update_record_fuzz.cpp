// libFuzzer target for the update records read back from the history file
// and the event lines a run on one port sends to the run that started it:
// any line is a record (that writes back and reads again the same) or
// refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/update_record.h"
#include "cli/update_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  orlo::UpdateRecord record;
  if (orlo::RecordFromJson(line, &record)) {
    orlo::UpdateRecord again;
    if (!orlo::RecordFromJson(orlo::RecordToJson(record), &again)) std::abort();
    if (again.port != record.port || again.result != record.result || again.failedStage != record.failedStage) {
      std::abort();
    }
  }
  orlo::cli::ReportEvent event;
  (void)orlo::cli::ParseReportEvent(line, &event);
  return 0;
}
