/*
 * Builds TI-Text files that each carry one fault, starting from the TI-Text of a fixed small
 * image, and maps each kind to and from its command-line name. The edits work by finding the valid
 * text's "@FFE0" record and its last "q" line, so both must appear in ToTIText's output.
 * ParseBrokenKind looks names up through BrokenKindName, so the two cannot disagree.
 */
#include "fwgen/broken_titext.h"

#include "fwgen/image_text.h"

namespace orlo::fwgen {
namespace {

constexpr uint32_t kSmallAddress = 0x1100;

std::string WithoutVectorRecord(const std::string& text) {
  const size_t at = text.find("@FFE0\n");
  const size_t q = text.rfind("q\n");
  // Keeps everything before "@FFE0" and everything from the last "q" line on, so only the vector
  // lines go.
  return text.substr(0, at) + text.substr(q);
}

}  // namespace

FirmwareImage SmallValidImage() {
  FirmwareImage image;
  image.replyCode = "QHI";
  image.version = "0.01";
  ImageRecord record;
  record.address = kSmallAddress;
  // Bytes wrap at 8 bits: i = 39 gives 0x31 + 273 = 0x142, stored as 0x42.
  for (int i = 0; i < 40; ++i) record.bytes.push_back(static_cast<uint8_t>(0x31 + 7 * i));
  image.records.push_back(record);
  image.vectors[kResetVector] = static_cast<uint16_t>(kSmallAddress);
  return image;
}

std::string MakeBrokenTIText(BrokenKind kind) {
  const std::string valid = ToTIText(SmallValidImage());
  switch (kind) {
    case BrokenKind::kNoQ:
      return valid.substr(0, valid.rfind("q\n"));
    case BrokenKind::kNoVectorRecord:
      return WithoutVectorRecord(valid);
    case BrokenKind::kOddVectorRecord:
      // Drop the last byte of the second vector line.
      return valid.substr(0, valid.rfind("q\n") - 4) + "\nq\n";
    case BrokenKind::kEndsInsideLine: {
      // secondLine is the index just past the second line end, so the text keeps two whole lines
      // and 7 characters of the next.
      const size_t secondLine = valid.find('\n', valid.find('\n') + 1) + 1;
      return valid.substr(0, secondLine + 7);  // "xx xx x"
    }
    case BrokenKind::kAddressTooWide: {
      const size_t vectors = valid.find("@FFE0\n");
      // 0x100000 needs 21 address bits.
      return valid.substr(0, vectors) + "@100000\n01 02 03 04\n" + valid.substr(vectors);
    }
    case BrokenKind::kOnlyAtAndQ:
      return "@\nq\n";
    case BrokenKind::kNoLineEnds: {
      std::string text = valid;
      for (char& c : text) {
        if (c == '\n') c = ' ';
      }
      return text;
    }
  }
  return std::string();
}

const char* BrokenKindName(BrokenKind kind) {
  switch (kind) {
    case BrokenKind::kNoQ: return "no-q";
    case BrokenKind::kNoVectorRecord: return "no-vectors";
    case BrokenKind::kOddVectorRecord: return "odd-vectors";
    case BrokenKind::kEndsInsideLine: return "ends-in-line";
    case BrokenKind::kAddressTooWide: return "address-too-wide";
    case BrokenKind::kOnlyAtAndQ: return "only-at-q";
    case BrokenKind::kNoLineEnds: return "no-line-ends";
  }
  return "";
}

bool ParseBrokenKind(const std::string& name, BrokenKind* kind) {
  // Linear search; with no match *kind is left untouched and false is returned.
  for (BrokenKind k : kAllBrokenKinds) {
    if (name == BrokenKindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace orlo::fwgen
