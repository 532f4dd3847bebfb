// The update record and its JSON form.
#include "app/update_record.h"

#include <nlohmann/json.hpp>

namespace orlo {
namespace {

using Json = nlohmann::json;

constexpr const char* kStageNames[] = {"",        "connect", "checks",  "settings", "loader",    "erase",
                                       "upload",  "restart", "restore", "clock",    "data erase"};

std::string VersionText(uint32_t hundredths) {
  if (hundredths == 0) return "";
  char text[24];
  std::snprintf(text, sizeof text, "%u.%02u", hundredths / 100, hundredths % 100);
  return text;
}

uint32_t VersionValue(const std::string& text) {
  unsigned whole = 0;
  unsigned part = 0;
  if (std::sscanf(text.c_str(), "%u.%2u", &whole, &part) != 2) return 0;
  return whole * 100 + part;
}

}  // namespace

const char* StageName(UpdateStage stage) { return kStageNames[static_cast<int>(stage)]; }

bool StageFromName(const std::string& name, UpdateStage* stage) {
  for (int i = 0; i < static_cast<int>(std::size(kStageNames)); ++i) {
    if (name == kStageNames[i]) {
      *stage = static_cast<UpdateStage>(i);
      return true;
    }
  }
  return false;
}

std::string RecordToJson(const UpdateRecord& r) {
  Json j = {
      {"time", r.time},
      {"port", r.port},
      {"product", r.product},
      {"deviceType", r.deviceType},
      {"serialNumber", r.serialNumber},
      {"firmwareBefore", VersionText(r.firmwareBefore)},
      {"firmwareAfter", VersionText(r.firmwareAfter)},
      {"result", r.result},
      {"exitStatus", r.exitStatus},
      {"failedStage", r.failedStage == UpdateStage::kNone ? Json(nullptr) : Json(StageName(r.failedStage))},
      {"refused", r.refused},
      {"settingsRestored", r.settingsRestored},
      {"fromLoader", r.fromLoader},
      {"seconds", static_cast<double>(static_cast<int64_t>(r.seconds * 10 + 0.5)) / 10},
  };
  // Device strings may hold anything: never fail on bad UTF-8.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool RecordFromJson(const std::string& line, UpdateRecord* record) {
  const Json j = Json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("port") || !j.contains("result")) return false;
  try {
    UpdateRecord r;
    r.time = j.value("time", "");
    r.port = j.value("port", "");
    r.product = j.value("product", "");
    r.deviceType = j.value("deviceType", 0u);
    r.serialNumber = j.value("serialNumber", "");
    r.firmwareBefore = VersionValue(j.value("firmwareBefore", ""));
    r.firmwareAfter = VersionValue(j.value("firmwareAfter", ""));
    r.result = j.value("result", 0);
    r.exitStatus = j.value("exitStatus", 0);
    if (j.contains("failedStage") && j["failedStage"].is_string() &&
        !StageFromName(j["failedStage"].get<std::string>(), &r.failedStage)) {
      return false;
    }
    r.refused = j.value("refused", false);
    r.settingsRestored = j.value("settingsRestored", false);
    r.fromLoader = j.value("fromLoader", false);
    r.seconds = j.value("seconds", 0.0);
    *record = r;
    return true;
  } catch (const Json::exception&) {
    return false;  // a field of the wrong type
  }
}

}  // namespace orlo
