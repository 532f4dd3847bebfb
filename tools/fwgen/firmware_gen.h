// Synthetic firmware for the simulated instrument and the tests: images
// with an identification block, their TI-Text and compact text forms, the
// carried image of this build and deliberately broken TI-Text files.
//
// Image layout (all records in this order):
//   1. at IdBlockAddress(code): the 32-byte identification block, then the
//      code region it describes (startup code, one interrupt stub per
//      vector, instruction-like code, strings, constant tables, data);
//   2. at 0xFE00: a table of configuration defaults;
//   3. at 0x10000: far code and a calibration curve (types with flash above
//      0xFFFF only);
//   4. at 0xFFC0: the product and version text.
// The reset vector points at the start of the code region, the other 15
// vectors at their stubs.
#pragma once

#include <cstdint>
#include <string>

#include "fwgen/broken_titext.h"
#include "fwgen/cpp_source.h"
#include "fwgen/crc32.h"
#include "fwgen/device_map.h"
#include "fwgen/firmware_image.h"
#include "fwgen/id_block.h"
#include "fwgen/image_text.h"

namespace orlo::fwgen {

// The image the updater carries: "TALVEN 1.08" for reply code QHI, with
// records at 0x02400, 0x0FE00, 0x10000 and 0x0FFC0, a compact text of
// exactly kCarriedLength characters whose codes add up to kCarriedCharSum
// once its letter case is tuned (CarriedCompactText).
constexpr char kCarriedReplyCode[] = "QHI";
constexpr char kCarriedVersion[] = "1.08";
constexpr uint32_t kCarriedLength = 156328;
constexpr uint32_t kCarriedCharSum = 8543493;

// Deterministic firmware for any reply code and version text; the content
// depends on both. MakeFirmware("QHI", "1.08") is the carried image.
FirmwareImage MakeFirmware(const std::string& replyCode, const std::string& version);

FirmwareImage MakeCarriedImage();

// The carried image's compact text, letter case tuned to kCarriedCharSum.
std::string CarriedCompactText();

}  // namespace orlo::fwgen
