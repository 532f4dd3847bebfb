// TI-Text decoding into the compact image text, and the dump form. The
// decoded bytes are cross-checked against an independent reader (srec_cat of
// the srecord package).
#include "bsl/ti_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fwgen/firmware_gen.h"
#include "link/result_codes.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

int32_t Decode(const std::string& text, std::string* compact, VectorTable* vectors) {
  return DecodeTIText(text.data(), text.size(), compact, vectors);
}

TEST(DecodeTIText, ValidFiles) {
  struct Case {
    const char* file;
    const char* compact;
    int vector;        // index of a vector to check, -1 for none
    uint32_t value;
  };
  const Case cases[] = {
      {"@1100\n31 40 00 31\n@FFFE\n00 11\nq\n", "@0110040313100", 15, 0x1100},
      // Odd byte counts are padded with F before the swap.
      {"@2400\n01 02 03\n@FFE0\n00 11\nq", "@024000201FF03", 0, 0x1100},
      {"@2400\n01\n@FFE0\n00 11\nq", "@02400FF01", 1, 0xFFFF},
      {"@2400\n01 0\n@FFE0\n00 11\nq", "@024000F01", -1, 0},
      // The loader's own area is dropped; the top segment is kept.
      {"@FA00\n11 22\n@FE00\nAA BB\n@FFE0\n00 11\nq", "@0FE00BBAA", -1, 0},
      // Lower case, CR LF, blanks after the address, text after q ignored.
      {"@1100  \r\nab cd\r\n@fffe\r\n34 12\r\nq\r\n@9999 garbage", "@01100cdab", 15, 0x1234},
      // Five-digit addresses and several records.
      {"@10000\n00 01 02 03\n@2400\n10 11\n@FFE0\n00 11\nq", "@1000001000302@024001110", -1, 0},
      // Vector values past 0xFFFE are ignored.
      {"@FFFC\n00 11 22 33 44 55\nq", "", 15, 0x3322},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string compact = "old";
    VectorTable vectors;
    ASSERT_EQ(Decode(c.file, &compact, &vectors), kOk);
    EXPECT_EQ(compact, c.compact);
    if (c.vector >= 0) {
      EXPECT_EQ(vectors[c.vector], c.value);
    }
  }
}

TEST(DecodeTIText, InvalidFilesAreRefusedAndChangeNothing) {
  const char* cases[] = {
      "",                                          // empty
      "1100\n31 40\n@FFE0\n00 11\nq",              // not starting with '@'
      "@1100\n31 40\n@FFE0\n00 11\n",              // no q
      "@1100\n31 40\nq",                           // no vector record
      "@q",                                        // only "@" and "q"
      "@\nq",                                      // '@' without an address
      "@1100 31 40 @FFE0 00 11 q",                 // no line ends
      "@1100\n31 4",                               // ends inside a line, no q
      "@1100 xyz\n31 40\n@FFE0\n00 11\nq",         // junk on the address line
      "@100000\n31 40\n@FFE0\n00 11\nq",           // address beyond 20 bits
      "@FFFFF\n31 40 41\n@FFE0\n00 11\nq",         // data runs past 20 bits
      "@FFE0\n00 11 22\nq",                        // vector record ends inside a word
      "@-100\n31 40\n@FFE0\n00 11\nq",             // no hex address
  };
  for (const char* file : cases) {
    SCOPED_TRACE(file);
    std::string compact = "unchanged";
    VectorTable vectors;
    vectors.fill(7);
    EXPECT_EQ(Decode(file, &compact, &vectors), kErrNotTIText);
    EXPECT_EQ(compact, "unchanged");
    EXPECT_EQ(vectors[0], 7u);
  }
}

TEST(FormatImageDump, RecordsThirtyTwoCharactersALineThenVectors) {
  VectorTable vectors;
  vectors.fill(0xFFFF);
  vectors[15] = 0x2400;
  std::string forty(40, 'A');
  EXPECT_EQ(FormatImageDump("@02400" + forty, vectors),
            "@02400\n" + forty.substr(0, 32) + "\n" + forty.substr(32) +
                "\n@FFE0\nFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\nFFFFFFFFFFFFFFFFFFFFFFFFFFFF2400\n");
  // Data that fills its last line exactly leaves an empty line before @FFE0.
  std::string dump = FormatImageDump("@02400" + std::string(32, 'B'), vectors);
  EXPECT_NE(dump.find(std::string(32, 'B') + "\n\n@FFE0\n"), std::string::npos);
}

// --- cross-check with srec_cat -------------------------------------------

using ByteMap = std::map<uint32_t, uint8_t>;

// The bytes the compact text encodes (each word's text is the file's two
// bytes swapped); padding of an odd record shows as a trailing 0xFF.
ByteMap CompactBytes(const std::string& compact, const VectorTable& vectors) {
  ByteMap bytes;
  size_t pos = 0;
  uint32_t address = 0;
  while (pos < compact.size()) {
    if (compact[pos] == '@') {
      address = static_cast<uint32_t>(std::stoul(compact.substr(pos + 1, 5), nullptr, 16));
      pos += 6;
      continue;
    }
    uint32_t word = static_cast<uint32_t>(std::stoul(compact.substr(pos, 4), nullptr, 16));
    bytes[address++] = static_cast<uint8_t>(word & 0xFF);
    bytes[address++] = static_cast<uint8_t>(word >> 8);
    pos += 4;
  }
  for (int i = 0; i < kVectorCount; ++i) {
    bytes[kVectorTableAddress + 2 * i] = static_cast<uint8_t>(vectors[i] & 0xFF);
    bytes[kVectorTableAddress + 2 * i + 1] = static_cast<uint8_t>(vectors[i] >> 8);
  }
  return bytes;
}

class SrecCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("srec_cat -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat not installed";
    dir = fs::temp_directory_path() / ("orlo-srec-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // What srec_cat reads from a TI-Text file, as Motorola S-records parsed here.
  ByteMap SrecBytes(const std::string& tiText) {
    fs::path in = dir / "in.txt", out = dir / "out.s";
    std::ofstream(in, std::ios::binary) << tiText;
    std::string cmd = "srec_cat -disable-sequence-warnings '" + in.string() + "' -ti_txt -o '" + out.string() +
                      "' -motorola -address-length=3 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    ByteMap bytes;
    std::ifstream s(out);
    std::string line;
    while (std::getline(s, line)) {
      if (line.size() < 4 || line[0] != 'S') continue;
      int addressBytes = line[1] == '1' ? 2 : line[1] == '2' ? 3 : line[1] == '3' ? 4 : 0;
      if (addressBytes == 0) continue;
      size_t count = std::stoul(line.substr(2, 2), nullptr, 16);
      uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(4, 2 * addressBytes), nullptr, 16));
      size_t dataBytes = count - static_cast<size_t>(addressBytes) - 1;
      for (size_t i = 0; i < dataBytes; ++i) {
        bytes[address + static_cast<uint32_t>(i)] =
            static_cast<uint8_t>(std::stoul(line.substr(4 + 2 * addressBytes + 2 * i, 2), nullptr, 16));
      }
    }
    return bytes;
  }

  void ExpectSameBytes(const std::string& tiText, uint32_t droppedFirst = 0xFA00, uint32_t droppedLast = 0xFDFF) {
    std::string compact;
    VectorTable vectors;
    ASSERT_EQ(Decode(tiText, &compact, &vectors), kOk);
    ByteMap ours = CompactBytes(compact, vectors);
    ByteMap theirs = SrecBytes(tiText);
    for (const auto& [address, value] : theirs) {
      if (address >= droppedFirst && address <= droppedLast) {
        EXPECT_EQ(ours.count(address), 0u) << std::hex << address;  // the loader's area is not written
        continue;
      }
      ASSERT_EQ(ours.count(address), 1u) << std::hex << address;
      EXPECT_EQ(ours[address], value) << std::hex << address;
    }
    // Everything we write beyond srec_cat's bytes is the 0xFF pad of an odd
    // record, or a vector no record set.
    for (const auto& [address, value] : ours) {
      if (!theirs.count(address)) {
        EXPECT_EQ(value, 0xFF) << std::hex << address;
      }
    }
  }

  fs::path dir;
};

TEST_F(SrecCrossCheck, GeneratedFirmwareFiles) {
  ExpectSameBytes(fwgen::ToTIText(fwgen::MakeCarriedImage()));
  ExpectSameBytes(fwgen::ToTIText(fwgen::MakeFirmware("QHI", "1.09")));
  ExpectSameBytes(fwgen::ToTIText(fwgen::MakeFirmware("KV20", "1.03")));
}

TEST_F(SrecCrossCheck, HandMadeEdgeCases) {
  ExpectSameBytes("@1100\n31 40 00 31\n@FFFE\n00 11\nq\n");
  ExpectSameBytes("@2400\n01 02 03\n@3000\nab cd ef\n@FFE0\n00 11 22 33\nq\n");
  ExpectSameBytes("@FA00\n11 22 33 44\n@FE00\n55 66\n@FFE0\n00 11\nq\n");
  ExpectSameBytes("@10000\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11\n@FFE0\n00 11\r\nq\r\n");
}

}  // namespace
}  // namespace orlo
