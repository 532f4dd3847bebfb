// The little the generator needs to know about each device type: where its
// main flash starts and whether it has flash above 0xFFFF. Kept here so the
// tools do not depend on the updater's own device table.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::fwgen {

// Offset of the identification block from the first flash address.
constexpr uint32_t kIdBlockOffset = 0x300;

// First main flash address of a reply code: 0x2100 for QHI, VR, MS4,
// SPRIGO; 0x5C00 for KVT; 0x8000 for MS4TDL, ORVID-TE, DRAWFLO; 0x1100 for
// every other code. The code is compared exactly (upper case).
uint32_t FlashFirstAddress(const std::string& replyCode);

// True for the types whose flash continues above 0xFFFF (the ones the
// loader drives with five-digit addresses).
bool HasHighFlash(const std::string& replyCode);

// Where the identification block lies: flash first + 0x300 (0x2400 for QHI).
uint32_t IdBlockAddress(const std::string& replyCode);

}  // namespace orlo::fwgen
