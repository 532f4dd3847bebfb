// The logger layout of the settings file: the writer, and the readers of
// the Kv20 family (Kv20, zQ8, TLR4), the Kv2b and the FieldHub.
#include "protocol/logger_file.h"

#include <cstdio>
#include <string>

#include "link/result_codes.h"
#include "protocol/device_rows.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"
#include "protocol/settings_file.h"

namespace orlo {
namespace {

// The capability word a logger file stands for (the settings a Kv20 family
// logger can hold).
constexpr uint32_t kKv20FileCapabilities = 0x707FFF7;
constexpr uint32_t kKv2bFileCapabilities = 0x474BE;
constexpr uint32_t kFieldHubFileCapabilities = 0x24583;
constexpr int32_t kRadioTrait = kTraitKnown | kTraitRadio;
constexpr int kKv2bPorts = 5;

std::string Five(const std::array<uint8_t, 5>& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%u %u %u %u %u", v[0], v[1], v[2], v[3], v[4]);
  return text;
}

std::string Signed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.5f", v);
  return text;
}

// The logger file's format line. Files of format 2 leave out the line of a
// setting that was not captured (so "" is an empty value the logger had)
// and escape '"' and '\' in values; files without the line are read as
// before (a setting written "" was not captured, values unescaped).
constexpr char kFormatKey[] = "format";
constexpr char kFormat2[] = "2";

class Writer {
 public:
  explicit Writer(uint32_t valid) : valid_(valid) {
    text_ = kSettingsFileHeader;
    text_ += std::string(kFormatKey) + "=\"" + kFormat2 + "\"\r\n";
  }

  void Line(const char* key, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos && badKey_.empty()) badKey_ = key;
    text_ += key;
    text_ += "=\"";
    for (char c : value) {
      if (c == '"' || c == '\\') text_ += '\\';
      text_ += c;
    }
    text_ += "\"\r\n";
  }
  // A setting that was not captured has no line: reading the file back
  // never writes a value the logger never had.
  void Known(const char* key, uint32_t bit, const std::string& value) {
    if (valid_ & bit) Line(key, value);
  }

  std::string text_;
  std::string badKey_;

 private:
  uint32_t valid_;
};

// The value of key in a format-2 file, unescaped; false when the key has
// no line or its value does not end.
bool EscapedValue(const std::string& text, const std::string& key, std::string* value) {
  const std::string start = key + "=\"";
  size_t at = text.rfind(start, 0) == 0 ? 0 : std::string::npos;
  if (at == std::string::npos) {
    const size_t line = text.find("\n" + start);
    if (line == std::string::npos) return false;
    at = line + 1;
  }
  value->clear();
  for (size_t i = at + start.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') return false;
    if (c == '"') return true;
    if (c == '\\' && i + 1 < text.size()) {
      *value += text[++i];
      continue;
    }
    *value += c;
  }
  return false;
}

class Reader {
 public:
  Reader(InstrumentLink* link, const std::string& text)
      : link_(link), info_(link->info), text_(text), format2_(HasFormat2(text)) {}

  // In a format-2 file an empty value is a value (the name excepted: a
  // logger is never without one).
  void Text(const char* key, std::string* field, size_t width, uint32_t bit) {
    if (!format2_) {
      if (ReadKeyText(link_, text_, key, field, width)) flags_ |= bit;
      return;
    }
    std::string value;
    if (!EscapedValue(text_, key, &value) || value.size() > width || (value.empty() && bit == logbit::kName)) return;
    *field = value;
    flags_ |= bit;
  }
  void Number(const char* key, int32_t* field, uint32_t bit) {
    long v = 0;
    if (ReadKeyLong(link_, text_, key, &v)) {
      *field = static_cast<int32_t>(v);
      flags_ |= bit;
    }
  }
  void Unsigned(const char* key, uint32_t* field, uint32_t bit) {
    long v = 0;
    if (ReadKeyLong(link_, text_, key, &v) && v >= 0) {
      *field = static_cast<uint32_t>(v);
      flags_ |= bit;
    }
  }
  void Real(const char* key, double* field, uint32_t bit) {
    if (ReadKeyDouble(link_, text_, key, field)) flags_ |= bit;
  }
  bool FiveValues(const char* key, std::array<uint8_t, 5>* out) {
    std::string line;
    if (!ReadKeyText(link_, text_, key, &line, 64)) return false;
    unsigned v[5];
    char extra = 0;
    if (std::sscanf(line.c_str(), "%u %u %u %u %u %c", &v[0], &v[1], &v[2], &v[3], &v[4], &extra) != 5) return false;
    for (size_t i = 0; i < 5; ++i) {
      if (v[i] > 255) return false;
      (*out)[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
  }
  void Five(const char* key, std::array<uint8_t, 5>* field, uint32_t bit) {
    if (FiveValues(key, field)) flags_ |= bit;
  }
  // Slopes and offsets of one range; 0 or 255 in the first channel means
  // the logger was never calibrated.
  void Adc(const char* slopesKey, const char* offsetsKey, std::array<uint8_t, 5>* slopes,
           std::array<uint8_t, 5>* offsets, uint32_t bit) {
    if (!FiveValues(slopesKey, slopes) || !FiveValues(offsetsKey, offsets)) return;
    const uint8_t s = (*slopes)[0];
    const uint8_t o = (*offsets)[0];
    if (s != 0 && s != 255 && o != 0 && o != 255) flags_ |= bit;
  }
  // The radio sub-channel implies a radio. Without a captured trait the
  // radio is only noted in memory: a trait that was not captured is never
  // written (an invented one would switch off what else is fitted, such as
  // the modem).
  void RadioSubChannel() {
    long v = 0;
    if (ReadKeyLong(link_, text_, "rsch", &v)) {
      info_.rsch = static_cast<int32_t>(v);
      if ((flags_ & logbit::kTrait) == 0) info_.trait |= kRadioTrait;
      flags_ |= logbit::kRsch;
    }
  }

  static bool HasFormat2(const std::string& text) {
    std::string format;
    return EscapedValue(text, kFormatKey, &format) && format == kFormat2;
  }

  uint32_t flags_ = 0;
  InstrumentLink* link_;
  DeviceInfo& info_;
  const std::string& text_;
  bool format2_;
};

bool HasTypeLine(const std::string& text, const char* word) {
  return text.find(std::string("type=\"") + word + "\"") != std::string::npos;
}

}  // namespace

const char* LoggerTypeWord(uint8_t type) {
  switch (type) {
    case row::kKv2b: return "Kv2b";
    case row::kKv20: return "Kv20";
    case row::kFieldHub: return "FieldHub";
    case row::kZQ8: return "zQ8";
    case row::kTLR4: return "TLR4";
    default: return "";
  }
}

std::string LoggerLayout(const InstrumentLink& link, std::string* badKey) {
  const DeviceInfo& i = link.info;
  Writer w(i.validFlags);
  w.Line("type", i.typeName.empty() ? LoggerTypeWord(link.identityType) : i.typeName);
  w.Known("deviceid", logbit::kDeviceId, i.deviceId);
  w.Known("name", logbit::kName, i.name);
  w.Known("sn", logbit::kSerial, i.serialNumber);
  w.Known("trait", logbit::kTrait, std::to_string(i.trait));
  w.Known("wake", logbit::kWake, std::to_string(i.wake));
  w.Known("padc", logbit::kPadc, std::to_string(i.padc));
  w.Known("ports", logbit::kPorts, Five(i.ports));
  w.Known("depth", logbit::kDepth, Five(i.depth));
  if (i.validFlags & logbit::kAdc15) {
    w.Line("ADC15 slopes", Five(i.adc15Slopes));
    w.Line("ADC15 offsets", Five(i.adc15Offsets));
  }
  if (i.validFlags & logbit::kAdc30) {
    w.Line("ADC30 slopes", Five(i.adc30Slopes));
    w.Line("ADC30 offsets", Five(i.adc30Offsets));
  }
  w.Known("rmode", logbit::kRmode, std::to_string(i.rmode));
  w.Known("rch", logbit::kRch, std::to_string(i.rch));
  w.Known("rsch", logbit::kRsch, std::to_string(i.rsch));
  w.Known("data", logbit::kData, std::to_string(i.data));
  w.Known("site", logbit::kSite, i.site);
  w.Known("lat", logbit::kLat, Signed(i.lat));
  w.Known("lon", logbit::kLon, Signed(i.lon));
  w.Known("timezone", logbit::kTimeZone, std::to_string(i.timezone));
  w.Known("report", logbit::kReport, std::to_string(i.report));
  w.Known("apn", logbit::kApn, i.apn);
  w.Known("user", logbit::kApnUser, i.apnUser);
  w.Known("passwd", logbit::kApnPasswd, i.apnPasswd);
  w.Known("host", logbit::kHost, i.host);
  w.Known("authkey", logbit::kAuthKey, i.authkey);
  w.Known("ipport", logbit::kIpPort, std::to_string(i.ipport));
  if (i.validFlags & logbit::kBuild) w.Line("OrloBuild", i.build);
  *badKey = w.badKey_;
  return w.text_;
}

int32_t ReadLoggerLayout(InstrumentLink* link, const std::string& text) {
  const uint8_t type = link->identityType;
  DeviceInfo& info = link->info;
  // The file's settings replace those in memory; what the device is stays.
  DeviceInfo fresh;
  CopyDeviceIdentity(info, &fresh);
  info = fresh;
  Reader r(link, text);

  switch (type) {
    case row::kKv20:
    case row::kZQ8:
    case row::kTLR4:
      if (!HasTypeLine(text, "Kv20") && !HasTypeLine(text, "zQ8") && !HasTypeLine(text, "TLR4")) {
        return kErrNotUnderstood;
      }
      r.Text("deviceid", &info.deviceId, 8, logbit::kDeviceId);
      r.Text("name", &info.name, 8, logbit::kName);
      r.Text("sn", &info.serialNumber, 15, logbit::kSerial);
      r.Number("trait", &info.trait, logbit::kTrait);
      r.Number("wake", &info.wake, logbit::kWake);
      r.Number("padc", &info.padc, logbit::kPadc);
      r.Five("ports", &info.ports, logbit::kPorts);
      r.Five("depth", &info.depth, logbit::kDepth);
      r.Adc("ADC15 slopes", "ADC15 offsets", &info.adc15Slopes, &info.adc15Offsets, logbit::kAdc15);
      r.Adc("ADC30 slopes", "ADC30 offsets", &info.adc30Slopes, &info.adc30Offsets, logbit::kAdc30);
      r.Text("OrloBuild", &info.build, 16, logbit::kBuild);
      r.Number("data", &info.data, logbit::kData);
      r.Number("rmode", &info.rmode, logbit::kRmode);
      r.Number("rch", &info.rch, logbit::kRch);
      r.RadioSubChannel();
      r.Text("site", &info.site, 25, logbit::kSite);
      r.Real("lat", &info.lat, logbit::kLat);
      r.Real("lon", &info.lon, logbit::kLon);
      r.Number("timezone", &info.timezone, logbit::kTimeZone);
      r.Unsigned("report", &info.report, logbit::kReport);
      r.Text("apn", &info.apn, 35, logbit::kApn);
      r.Text("user", &info.apnUser, 35, logbit::kApnUser);
      r.Text("passwd", &info.apnPasswd, 35, logbit::kApnPasswd);
      r.Text("host", &info.host, 63, logbit::kHost);
      r.Text("authkey", &info.authkey, 32, logbit::kAuthKey);
      r.Unsigned("ipport", &info.ipport, logbit::kIpPort);
      info.capabilities = kKv20FileCapabilities;
      break;
    case row::kKv2b: {
      if (!HasTypeLine(text, "Kv2b")) return kErrNotUnderstood;
      r.Text("name", &info.name, 8, logbit::kName);
      r.Text("sn", &info.serialNumber, 15, logbit::kSerial);
      r.Number("wake", &info.wake, logbit::kWake);
      r.Number("padc", &info.padc, logbit::kPadc);
      r.Five("ports", &info.ports, logbit::kPorts);
      if ((r.flags_ & logbit::kPorts) == 0) {
        // Files of earlier versions keep one key per port; a missing key
        // repeats the value before it.
        long value = 0;
        for (int port = 1; port <= kKv2bPorts; ++port) {
          long v = 0;
          if (ReadKeyLong(link, text, "Port number=\"" + std::to_string(port) + "\" value", &v)) value = v;
          info.ports[static_cast<size_t>(port - 1)] = static_cast<uint8_t>(value > 255 ? 255 : (value < 0 ? 0 : value));
        }
        if (value > 0) r.flags_ |= logbit::kPorts;
      }
      r.Text("OrloBuild", &info.build, 16, logbit::kBuild);
      info.capabilities = kKv2bFileCapabilities;
      break;
    }
    case row::kFieldHub:
      if (!HasTypeLine(text, "FieldHub")) return kErrNotUnderstood;
      r.Text("name", &info.name, 8, logbit::kName);
      r.Text("sn", &info.serialNumber, 15, logbit::kSerial);
      r.Number("rch", &info.rch, logbit::kRch);
      r.RadioSubChannel();
      r.Number("data", &info.data, logbit::kData);
      info.capabilities = kFieldHubFileCapabilities;
      break;
    default: return kErrNotAvailable;
  }
  info.validFlags = r.flags_;
  link->savedFlags = r.flags_;
  link->store.identityType = type;
  return kOk;
}

}  // namespace orlo
