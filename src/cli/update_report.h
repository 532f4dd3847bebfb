// How a run on one port tells the run that started it (several ports at
// once) what it is doing: one JSON object a line on its standard output,
//   {"event":"progress","stage":"upload","percent":45}
//   {"event":"record","record":{...the update record...}}
// The record is the last line.
#pragma once

#include <string>

#include "app/update_record.h"

namespace orlo::cli {

std::string ProgressEvent(UpdateStage stage, int percent);
std::string RecordEvent(const UpdateRecord& record);

struct ReportEvent {
  enum class Kind { kProgress, kRecord } kind = Kind::kProgress;
  UpdateStage stage = UpdateStage::kNone;
  int percent = 0;
  UpdateRecord record;
};

// False for a line that is not such an event.
bool ParseReportEvent(const std::string& line, ReportEvent* event);

}  // namespace orlo::cli
