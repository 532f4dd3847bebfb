// The update record and its JSON form.
#include "app/update_record.h"

#include <cstdint>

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

// "1.08" as 108; 0 for anything else (a version above 9999.99 included).
uint32_t VersionValue(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 4 || text.size() - dot - 1 != 2) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

// A whole-number field from lo to hi into *out; an absent field leaves *out
// as it is. false for any other value (a fraction, text, a number out of
// range), which converted would be undefined or wrapped.
template <typename T>
bool IntegerField(const Json& j, const char* key, int64_t lo, int64_t hi, T* out) {
  if (!j.contains(key)) return true;
  const Json& v = j[key];
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return false;
    *out = static_cast<T>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  const int64_t n = v.get<int64_t>();
  if (n < lo || n > hi) return false;
  *out = static_cast<T>(n);
  return true;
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
      {"settingsMissing", r.settingsMissing},
      {"keptSettings", r.keptSettings},
      // Cut to tenths, never rounded up: the whole seconds stay those the
      // operator was told ("in 17 seconds" is never kept as 18.0).
      {"seconds", static_cast<double>(static_cast<int64_t>(r.seconds * 10)) / 10},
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
    if (!IntegerField(j, "deviceType", 0, UINT32_MAX, &r.deviceType)) return false;
    r.serialNumber = j.value("serialNumber", "");
    r.firmwareBefore = VersionValue(j.value("firmwareBefore", ""));
    r.firmwareAfter = VersionValue(j.value("firmwareAfter", ""));
    if (!IntegerField(j, "result", INT32_MIN, INT32_MAX, &r.result) ||
        !IntegerField(j, "exitStatus", 0, 255, &r.exitStatus)) {
      return false;
    }
    if (j.contains("failedStage") && j["failedStage"].is_string() &&
        !StageFromName(j["failedStage"].get<std::string>(), &r.failedStage)) {
      return false;
    }
    r.refused = j.value("refused", false);
    r.settingsRestored = j.value("settingsRestored", false);
    r.fromLoader = j.value("fromLoader", false);
    r.settingsMissing = j.value("settingsMissing", "");
    r.keptSettings = j.value("keptSettings", "");
    r.seconds = j.value("seconds", 0.0);
    *record = r;
    return true;
  } catch (const Json::exception&) {
    return false;  // a field of the wrong type
  }
}

}  // namespace orlo
