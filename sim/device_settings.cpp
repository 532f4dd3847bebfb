/*
 * Builds a row's settings from the setting specs in its InstrumentType: the factory values, and
 * the values left after an INFO erase, which start from those factory values and then keep or
 * clear the serial number.
 */
#include "sim/device_settings.h"

namespace orlo::sim {

DeviceSettings DeviceSettings::Defaults(const InstrumentType& type) {
  DeviceSettings s;
  s.typeCode = type.replyCode;
  for (const SettingSpec& setting : type.settings) {
    if (setting.kind == SettingKind::kText || setting.kind == SettingKind::kInteger) {
      // Text and integer settings take the first listed default, or an empty string when the spec
      // lists none; the list kinds keep the whole default list.
      s.values[setting.word] = setting.defaults.empty() ? std::string() : setting.defaults.front();
    } else {
      s.lists[setting.word] = setting.defaults;
    }
  }
  return s;
}

DeviceSettings DeviceSettings::AfterInfoErase(const InstrumentType& type, const DeviceSettings& before) {
  DeviceSettings s = Defaults(type);
  auto sn = s.values.find("sn");
  if (sn == s.values.end()) return s;
  auto devid = s.values.find("devid");
  if (devid != s.values.end() && before.typeCode == type.replyCode) {
    // A logger with a device id keeps it and its serial number outside
    // INFO, where production wrote them.
    devid->second = before.values.count("devid") ? before.values.at("devid") : devid->second;
    sn->second = before.values.count("sn") ? before.values.at("sn") : sn->second;
    return s;
  }
  sn->second.clear();
  return s;
}

}  // namespace orlo::sim
