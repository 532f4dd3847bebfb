/*
 * Tests the text forms of a firmware image. The compact text swaps bytes and pads an odd tail, the
 * TI-Text has fixed line lengths, a vector record, an end marker and style options, and the C++
 * source carries the compact text as a char array. TuneLetterCase's search for a character sum by
 * lowering letters and the deliberately broken TI-Text files are checked too. HandImage gives a
 * small image whose expected text can be written out by hand. ArrayText parses the generated array
 * back, so the source can be compared with the text it was made from.
 */
#include "fwgen/image_text.h"

#include <gtest/gtest.h>

#include <string>

#include "fwgen/broken_titext.h"
#include "fwgen/cpp_source.h"
#include "fwgen/firmware_gen.h"

namespace orlo::fwgen {
namespace {

// One even four-byte record at 0x1100 and one odd three-byte record at 0x10000. Only the reset
// vector is set; the other vectors print as FF FF in the TI-Text below.
FirmwareImage HandImage() {
  FirmwareImage image;
  image.records.push_back({0x1100, {0x31, 0x40, 0x00, 0x31}});
  image.records.push_back({0x10000, {0x01, 0x02, 0x03}});
  image.vectors[kResetVector] = 0x1100;
  return image;
}

TEST(CompactText, SwapsBytesPadsOddTailAndLeavesOutVectors) {
  // Trace: 31 40 00 31 becomes "4031" "3100"; 01 02 03 becomes "0201", then the odd 03 is padded
  // with FF to give "FF03". Addresses are written with five hex digits, so 0x1100 becomes
  // "@01100".
  EXPECT_EQ(ToCompactText(HandImage()), "@0110040313100@100000201FF03");
  FirmwareImage single;
  single.records.push_back({0xFE00, {0xAB}});
  // A single byte AB is padded to the word "FFAB".
  EXPECT_EQ(ToCompactText(single), "@0FE00FFAB");
}

TEST(TiText, LayoutOfRecordsVectorsAndEnd) {
  FirmwareImage image = HandImage();
  // Eighteen bytes give one sixteen-byte line and a two-byte line, so both line shapes are
  // covered.
  image.records[0].bytes.resize(18, 0xEE);  // one full line and a short one
  // TI-Text addresses carry no leading zero. The vector record always follows the records at @FFE0
  // with 32 bytes, little-endian. The reset vector 0x1100 shows as "00 11" in the last slot, and
  // "q" ends the file.
  const std::string expected =
      "@1100\n"
      "31 40 00 31 EE EE EE EE EE EE EE EE EE EE EE EE\n"
      "EE EE\n"
      "@10000\n"
      "01 02 03\n"
      "@FFE0\n"
      "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
      "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 11\n"
      "q\n";
  EXPECT_EQ(ToTIText(image), expected);

  // Builds the CRLF form by putting a carriage return before every line feed of the expected text.
  std::string crlf;
  for (char c : expected) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(ToTIText(image, {.crlf = true}), crlf);
  // lowerCase affects only the data bytes.
  const std::string lower = ToTIText(image, {.lowerCase = true});
  EXPECT_NE(lower.find("@FFE0\nff ff"), std::string::npos);  // address lines stay upper case
  EXPECT_NE(lower.find("31 40 00 31 ee"), std::string::npos);
}

// One TuneLetterCase case: the input text, the target character sum, whether the target can be
// reached, and the text expected afterwards.
struct TuneCase {
  const char* text;
  uint64_t target;
  bool reachable;
  const char* result;
};

TEST(TuneLetterCase, LowersEarliestDataLettersOnly) {
  // "@0FE00ABCD": sum of the upper-case text is 600; the header's F and E
  // never change, the data letters A B C D add 32 each when lowered.
  const uint64_t base = CharSum("@0FE00ABCD");
  // Traces: +64 lowers the two earliest data letters, giving "abCD", and +128 lowers all four.
  // +160 would need a fifth data letter. +33 is not a multiple of 32, and a target below the base
  // is out of reach because lowering only adds. An unreachable target leaves the text unchanged.
  for (const TuneCase& c : {TuneCase{"@0FE00ABCD", base, true, "@0FE00ABCD"},
                            TuneCase{"@0FE00ABCD", base + 64, true, "@0FE00abCD"},
                            TuneCase{"@0FE00ABCD", base + 128, true, "@0FE00abcd"},
                            TuneCase{"@0FE00ABCD", base + 160, false, "@0FE00ABCD"},
                            TuneCase{"@0FE00ABCD", base + 33, false, "@0FE00ABCD"},
                            TuneCase{"@0FE00ABCD", base - 32, false, "@0FE00ABCD"}}) {
    SCOPED_TRACE(c.target);
    std::string text = c.text;
    EXPECT_EQ(TuneLetterCase(&text, c.target), c.reachable);
    EXPECT_EQ(text, c.result);
  }
}

// The characters of the generated kText array, read back (its terminating
// zero left off).
std::string ArrayText(const std::string& source) {
  // Reads each character literal between the array's opening and the "\n};" that closes it.
  std::string text;
  const size_t start = source.find("const char kText[] = {");
  const size_t end = source.find("\n};", start);
  for (size_t i = source.find('\'', start); i < end; i = source.find('\'', i)) {
    // After a backslash, the search for the closing quote starts one character later, so the quote
    // in '\'' is not taken as the close.
    const size_t close = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2));
    const std::string literal = source.substr(i + 1, close - i - 1);
    // A "\x" literal is decoded from hex. Any other literal gives its last character, which also
    // covers '\\' and '\''.
    if (literal.rfind("\\x", 0) == 0) {
      text += static_cast<char>(std::stoi(literal.substr(2), nullptr, 16));
    } else {
      text += literal.back();
    }
    i = close + 1;
  }
  // Drops the terminating zero that the generated array ends with.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

TEST(CppSource, CarriesTextVectorsAndCheckValues) {
  const FirmwareImage image = MakeCarriedImage();
  const std::string text = CarriedCompactText();
  const std::string source = ToCppSource(text, image.vectors);
  // The array's characters reproduce the compact text exactly.
  EXPECT_EQ(ArrayText(source), text);
  // No string literal carries it (some compilers cut those at 64 KiB).
  const size_t array = source.find("const char kText[] = {");
  // No double quote appears anywhere after the array starts.
  EXPECT_EQ(source.find('"', array), std::string::npos);
  // A quote, a backslash and a control character all survive the escaping and come back unchanged.
  EXPECT_EQ(ArrayText(ToCppSource("a'b\\c\x01", image.vectors)), "a'b\\c\x01");
  // The length and the character sum are written into the source as uint32_t constants.
  EXPECT_NE(source.find("const uint32_t kLength = 156328u;"), std::string::npos);
  EXPECT_NE(source.find("const uint32_t kCharSum = 8543493u;"), std::string::npos);
  EXPECT_NE(source.find("namespace orlo::carried_image"), std::string::npos);
  // The vector table is written in full: it starts with 0x2460 and ends with the reset vector
  // 0x2420.
  EXPECT_NE(source.find("const uint16_t kVectors[16] = {0x2460,"), std::string::npos);
  EXPECT_NE(source.find(", 0x2420};"), std::string::npos);  // the reset vector last
  // The header declares kText as extern, so other translation units can use the array defined in
  // the source.
  EXPECT_NE(ToCppHeader().find("extern const char kText[];"), std::string::npos);
}

TEST(BrokenTiText, EachFileHasItsFault) {
  const std::string valid = ToTIText(SmallValidImage());
  // Every broken kind must differ from the valid small image's text, still begin with '@', and
  // have a name that ParseBrokenKind maps back to the same kind.
  for (BrokenKind kind : kAllBrokenKinds) {
    SCOPED_TRACE(BrokenKindName(kind));
    const std::string text = MakeBrokenTIText(kind);
    EXPECT_NE(text, valid);
    BrokenKind parsed;
    ASSERT_TRUE(ParseBrokenKind(BrokenKindName(kind), &parsed));
    EXPECT_EQ(parsed, kind);
    EXPECT_EQ(text.front(), '@');
  }
  EXPECT_EQ(MakeBrokenTIText(BrokenKind::kNoQ).find('q'), std::string::npos);
  EXPECT_EQ(MakeBrokenTIText(BrokenKind::kNoVectorRecord).find("@FFE0"), std::string::npos);
  const std::string odd = MakeBrokenTIText(BrokenKind::kOddVectorRecord);
  const std::string vectorRecord = odd.substr(odd.find("@FFE0\n") + 6);
  // A full line of sixteen bytes takes 48 characters: 32 digits, 15 spaces and a line feed.
  // Fifteen bytes take 45, and "q\n" adds 2.
  EXPECT_EQ(vectorRecord.size(), 16 * 3 + 15 * 3 + 2);  // 31 bytes, then "q\n"
  const std::string cut = MakeBrokenTIText(BrokenKind::kEndsInsideLine);
  EXPECT_EQ(cut.find('q'), std::string::npos);
  EXPECT_NE(cut.back(), '\n');
  // A six-digit address is wider than the format allows.
  EXPECT_NE(MakeBrokenTIText(BrokenKind::kAddressTooWide).find("\n@100000\n"), std::string::npos);
  EXPECT_EQ(MakeBrokenTIText(BrokenKind::kOnlyAtAndQ), "@\nq\n");
  EXPECT_EQ(MakeBrokenTIText(BrokenKind::kNoLineEnds).find('\n'), std::string::npos);
  BrokenKind unused;
  // An unknown name is refused.
  EXPECT_FALSE(ParseBrokenKind("nonsense", &unused));
}

}  // namespace
}  // namespace orlo::fwgen
