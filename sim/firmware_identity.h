// The identification block a firmware carries in flash and the boot
// decision built on it. The block is 32 bytes at (flash first + 0x300):
//   0-3 "QVID", 4-11 reply code, 12-19 version text (both zero-padded),
//   20-23 code start, 24-27 code length, 28-31 CRC-32 of the code region
//   (all three little-endian).
#pragma once

#include <cstdint>
#include <string>

#include "sim/flash_model.h"
#include "sim/instrument_types.h"

namespace orlo::sim {

struct FirmwareIdentity {
  std::string replyCode;  // as stored ("QHI")
  std::string version;    // as stored ("1.07")
  uint32_t codeStart = 0;
  uint32_t codeLength = 0;
  uint32_t storedCrc = 0;
};

// Reads the block of the row's firmware. false when the magic is missing,
// a text field is empty or not printable, or the code region is empty or
// not wholly in flash.
bool ReadFirmwareIdentity(const FlashModel& flash, const InstrumentType& type, FirmwareIdentity* id);

// The boot decision of the resident loader at reset: the reset vector is
// programmed and points into the code region of a readable block.
bool FirmwareBootable(const FlashModel& flash, const InstrumentType& type, FirmwareIdentity* id);

// The firmware's self-test: the CRC of its code region matches the block.
bool FirmwareCodeIntact(const FlashModel& flash, const FirmwareIdentity& id);

}  // namespace orlo::sim
