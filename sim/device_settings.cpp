#include "sim/device_settings.h"

namespace orlo::sim {

DeviceSettings DeviceSettings::Defaults(const InstrumentType& type) {
  DeviceSettings s;
  s.typeCode = type.replyCode;
  for (const SettingSpec& spec : type.settings) {
    if (spec.kind == SettingKind::kText || spec.kind == SettingKind::kInteger) {
      s.values[spec.word] = spec.defaults.empty() ? std::string() : spec.defaults.front();
    } else {
      s.lists[spec.word] = spec.defaults;
    }
  }
  return s;
}

}  // namespace orlo::sim
