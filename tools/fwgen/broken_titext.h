// Deliberately broken TI-Text files for the loader host's tests. Each is a
// small image's TI-Text with one fault; a TI-Text reader must refuse every
// one of them as not a valid TI-Text file:
//   kNoQ              the closing "q" line is missing;
//   kNoVectorRecord   there is no "@FFE0" record;
//   kOddVectorRecord  the vector record holds 31 bytes (ends inside a word);
//   kEndsInsideLine   the file stops in the middle of a data line, before
//                     the vector record and without "q";
//   kAddressTooWide   a data record at "@100000", beyond 20 address bits;
//   kOnlyAtAndQ       the file is "@", a line end, "q", a line end;
//   kNoLineEnds       the whole valid file on one line (blanks for line ends).
#pragma once

#include <string>

#include "fwgen/firmware_image.h"

namespace orlo::fwgen {

enum class BrokenKind {
  kNoQ,
  kNoVectorRecord,
  kOddVectorRecord,
  kEndsInsideLine,
  kAddressTooWide,
  kOnlyAtAndQ,
  kNoLineEnds,
};

constexpr BrokenKind kAllBrokenKinds[] = {
    BrokenKind::kNoQ,           BrokenKind::kNoVectorRecord, BrokenKind::kOddVectorRecord,
    BrokenKind::kEndsInsideLine, BrokenKind::kAddressTooWide, BrokenKind::kOnlyAtAndQ,
    BrokenKind::kNoLineEnds};

// The small valid image the broken files start from: one record of 40
// bytes at 0x1100 and vectors with the reset vector at 0x1100.
FirmwareImage SmallValidImage();

std::string MakeBrokenTIText(BrokenKind kind);

// Command-line names: "no-q", "no-vectors", "odd-vectors", "ends-in-line",
// "address-too-wide", "only-at-q", "no-line-ends".
const char* BrokenKindName(BrokenKind kind);
bool ParseBrokenKind(const std::string& name, BrokenKind* kind);

}  // namespace orlo::fwgen
