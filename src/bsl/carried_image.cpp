// The image this build carries. Its text and vectors are generated at build
// time; the check values below are fixed here, so a build whose generated
// image differs in length or content is refused at start-up.
#include <cstdint>

#include "bsl/device_table.h"
#include "bsl/host_bsl.h"

namespace orlo::carried_image {
extern const char kText[];
extern const uint16_t kVectors[16];
extern const uint32_t kLength;
extern const uint32_t kCharSum;
}  // namespace orlo::carried_image

namespace orlo {
namespace {

constexpr size_t kCarriedLength = 156328;
constexpr uint32_t kCarriedCharSum = 8543493;

}  // namespace

CarriedImage BuildCarriedImage() {
  static uint32_t vectors[kVectorCount];
  for (int i = 0; i < kVectorCount; ++i) vectors[i] = carried_image::kVectors[i];
  CarriedImage image;
  image.text = carried_image::kText;
  image.length = carried_image::kLength;
  image.vectors = vectors;
  image.title = "TALVEN 1.08";
  image.deviceType = static_cast<uint8_t>(kTargetDeviceType);
  image.version = 108;
  image.expectedLength = kCarriedLength;
  image.expectedCharSum = kCarriedCharSum;
  return image;
}

}  // namespace orlo
