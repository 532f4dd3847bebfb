/*
 * Lays an image into an address-indexed flash array, where erased bytes stay 0xFF and any byte at
 * or past flashSize is dropped.
 */
#include "fwgen/firmware_image.h"

namespace orlo::fwgen {

std::vector<uint8_t> ToFlash(const FirmwareImage& image, size_t flashSize) {
  std::vector<uint8_t> flash(flashSize, 0xFF);
  for (const ImageRecord& r : image.records) {
    for (size_t i = 0; i < r.bytes.size(); ++i) {
      const size_t at = static_cast<size_t>(r.address) + i;
      if (at < flashSize) flash[at] = r.bytes[i];
    }
  }
  // Vectors are written last, so they replace any record bytes that lie at 0xFFE0..0xFFFF.
  for (int i = 0; i < kVectorCount; ++i) {
    const size_t at = kVectorFirst + 2 * static_cast<size_t>(i);
    if (at + 1 < flashSize) {
      flash[at] = static_cast<uint8_t>(image.vectors[i] & 0xFF);
      flash[at + 1] = static_cast<uint8_t>(image.vectors[i] >> 8);
    }
  }
  return flash;
}

}  // namespace orlo::fwgen
