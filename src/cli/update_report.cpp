// The event lines between a run on one port and the run that started it.
#include "cli/update_report.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace orlo::cli {

using Json = nlohmann::json;

std::string ProgressEvent(UpdateStage stage, int percent) {
  return Json{{"event", "progress"}, {"stage", StageName(stage)}, {"percent", percent}}.dump();
}

std::string RecordEvent(const UpdateRecord& record) {
  return "{\"event\":\"record\",\"record\":" + RecordToJson(record) + "}";
}

bool ParseReportEvent(const std::string& line, ReportEvent* event) {
  // Parsing with exceptions off gives a discarded value for malformed text, which fails is_object,
  // so a bad line returns false instead of throwing.
  const Json j = Json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("event") || !j["event"].is_string()) return false;
  const std::string kind = j["event"].get<std::string>();
  if (kind == "progress") {
    if (!j.contains("stage") || !j["stage"].is_string() || !j.contains("percent") ||
        !j["percent"].is_number_integer()) {
      return false;
    }
    // Read as 64-bit, so a huge number is rejected by the 0 to 100 check before it is narrowed to
    // int.
    const int64_t percent = j["percent"].get<int64_t>();
    if (percent < 0 || percent > 100) return false;
    event->kind = ReportEvent::Kind::kProgress;
    event->percent = static_cast<int>(percent);
    // kind and percent are already written into the event when an unknown stage name makes this
    // return false.
    return StageFromName(j["stage"].get<std::string>(), &event->stage);
  }
  if (kind == "record" && j.contains("record")) {
    event->kind = ReportEvent::Kind::kRecord;
    // The record subtree is dumped back to text for RecordFromJson, whose result decides the
    // return.
    return RecordFromJson(j["record"].dump(), &event->record);
  }
  return false;
}

}  // namespace orlo::cli
