// libFuzzer target for the TI-Text reader: any input either decodes into a
// well-formed compact image or is refused with -100, and never reads or
// writes outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bsl/ti_text.h"
#include "link/result_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string compact = "before";
  orlo::VectorTable vectors;
  vectors.fill(1);
  int32_t r = orlo::DecodeTIText(reinterpret_cast<const char*>(data), size, &compact, &vectors);
  if (r != orlo::kOk) {
    if (r != orlo::kErrNotTIText || compact != "before" || vectors[0] != 1) std::abort();
    return 0;
  }
  // A decoded image is records of '@' + five hex digits + whole words.
  if (!compact.empty() && compact[0] != '@') std::abort();
  size_t run = 0;
  for (size_t i = 0; i < compact.size(); ++i) {
    if (compact[i] == '@') {
      if (i != 0 && run % 4 != 0) std::abort();
      if (i + 6 > compact.size()) std::abort();
      i += 5;
      run = 0;
      continue;
    }
    ++run;
  }
  if (run % 4 != 0) std::abort();
  for (uint32_t v : vectors) {
    if (v > 0xFFFF) std::abort();
  }
  (void)orlo::FormatImageDump(compact, vectors);
  return 0;
}
