// Per-product data the application reads besides the device table: whether
// updating erases measurement data (start-up warning, help text) and the
// path of the product's version document on the maker's web service.
#pragma once

#include <cstdint>

namespace orlo {

struct ProductProfile {
  bool eraseWarning;
  const char* versionUrlPath;
};

// Row 0..24 of the device table; rows outside give a profile without warning
// and without version document.
const ProductProfile& ProductProfileFor(uint32_t type);

}  // namespace orlo
