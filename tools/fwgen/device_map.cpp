/*
 * Looks reply codes up in a fixed table by exact string match; a code not in the table gets 0x1100
 * as first flash address and no high flash. The identification block address is derived from the
 * first flash address, so both always agree.
 */
#include "fwgen/device_map.h"

namespace orlo::fwgen {
namespace {

struct MapEntry {
  const char* code;
  uint32_t flashFirst;
  bool highFlash;
};

// Reply code, first flash address, flash above 0xFFFF.
constexpr MapEntry kMap[] = {
    {"QHI", 0x2100, true},     {"VR", 0x2100, true},       {"MS4", 0x2100, true},
    {"SPRIGO", 0x2100, true},  {"KVT", 0x5C00, true},      {"MS4TDL", 0x8000, true},
    {"ORVID-TE", 0x8000, true}, {"DRAWFLO", 0x8000, false},
};

constexpr uint32_t kDefaultFlashFirst = 0x1100;

const MapEntry* Find(const std::string& replyCode) {
  for (const MapEntry& e : kMap) {
    // First exact match wins; a lower-case or padded code is not found and falls back to the
    // defaults.
    if (replyCode == e.code) return &e;
  }
  return nullptr;
}

}  // namespace

uint32_t FlashFirstAddress(const std::string& replyCode) {
  const MapEntry* e = Find(replyCode);
  return e != nullptr ? e->flashFirst : kDefaultFlashFirst;
}

bool HasHighFlash(const std::string& replyCode) {
  const MapEntry* e = Find(replyCode);
  return e != nullptr && e->highFlash;
}

uint32_t IdBlockAddress(const std::string& replyCode) {
  return FlashFirstAddress(replyCode) + kIdBlockOffset;
}

}  // namespace orlo::fwgen
