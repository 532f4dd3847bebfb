#include "sim/device_settings.h"

namespace orlo::sim {

DeviceSettings DeviceSettings::Defaults(const InstrumentType& type) {
  DeviceSettings s;
  s.typeCode = type.replyCode;
  for (const SettingSpec& setting : type.settings) {
    if (setting.kind == SettingKind::kText || setting.kind == SettingKind::kInteger) {
      s.values[setting.word] = setting.defaults.empty() ? std::string() : setting.defaults.front();
    } else {
      s.lists[setting.word] = setting.defaults;
    }
  }
  return s;
}

DeviceSettings DeviceSettings::AfterInfoErase(const InstrumentType& type) {
  DeviceSettings s = Defaults(type);
  auto sn = s.values.find("sn");
  if (sn != s.values.end()) sn->second.clear();
  return s;
}

}  // namespace orlo::sim
