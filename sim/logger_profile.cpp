/*
 * Derives a logger's feature mask from its reply code and firmware version. VersionHundredths
 * turns the version text into a number, and MakeLoggerProfile starts from a base mask per class
 * and adds bits at each version threshold reached.
 */
#include "sim/logger_profile.h"

namespace orlo::sim {

bool IsLoggerClass(const std::string& replyCode) {
  return replyCode == "KV2" || replyCode == "KV2B" || replyCode == "KV20" || replyCode == "FH" ||
         replyCode == "ZQ8" || replyCode == "TLR";
}

int32_t VersionHundredths(const std::string& versionText) {
  const size_t dot = versionText.find('.');
  // "2", ".5" and "2." give -1. Only two fraction digits are read, so "2.025" gives 202, and a
  // lone digit counts as tens: "1.7" gives 170.
  if (dot == std::string::npos || dot == 0 || dot + 1 >= versionText.size()) return -1;
  int32_t major = 0;
  for (size_t i = 0; i < dot; ++i) {
    // Checked before each digit, so the whole part may have five digits; a sixth gives -1.
    if (versionText[i] < '0' || versionText[i] > '9' || major > 9999) return -1;
    major = major * 10 + (versionText[i] - '0');
  }
  int32_t minor = 0;
  int digits = 0;
  for (size_t i = dot + 1; i < versionText.size() && digits < 2; ++i, ++digits) {
    if (versionText[i] < '0' || versionText[i] > '9') return -1;
    minor = minor * 10 + (versionText[i] - '0');
  }
  if (digits == 1) minor *= 10;
  return major * 100 + minor;
}

LoggerProfile MakeLoggerProfile(const std::string& replyCode, const std::string& versionText) {
  LoggerProfile p;
  p.classCode = replyCode;
  p.version = VersionHundredths(versionText);
  const int32_t v = p.version;
  if (replyCode == "KV2") {
    // The KV2 firmware before 2.00 predates "get": it identifies itself
    // through "show".
    p.newFirmware = v >= 200;
    p.caps = p.newFirmware ? 0x371F : 0x331C;
  } else if (replyCode == "KV20") {
    p.caps = 0x7737;
    if (v >= 202) p.caps += 0x4000000;
    if (v >= 200) p.caps += 0x1000000;
    if (v >= 119) p.caps += 0x200000;
    if (v >= 118) p.caps += 0xC00000;
    if (v >= 114) p.caps += 0x70000;
    if (v >= 112) p.caps += 0x8800;
    if (v >= 108) p.caps += 0x40;
    if (v >= 105) p.caps += 0x80;
  } else if (replyCode == "FH") {
    p.caps = 0x4503;
    if (v >= 109) p.caps += 0x20000;
    if (v >= 105) p.caps += 0x80;
  } else if (replyCode == "KV2B") {
    p.caps = 0x74BE;
    if (v >= 204) p.caps += 0x40000;
  } else if (replyCode == "ZQ8") {
    p.caps = 0x5E3FFF7;
  } else if (replyCode == "TLR") {
    p.caps = 0x7C3F6F7;
  }
  return p;
}

}  // namespace orlo::sim
