// Decodes the generator's TI-Text with an independent reader (srec_cat) and
// compares the bytes with the image records and vectors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fwgen/firmware_gen.h"

namespace orlo::fwgen {
namespace {

namespace fs = std::filesystem;

// std::system returns 0 only when the tool ran and exited with status 0; its output is discarded.
bool HaveSrecCat() { return std::system("srec_cat -version >/dev/null 2>&1") == 0; }

class TiTextRoundTrip : public ::testing::TestWithParam<TiTextStyle> {
 protected:
  void SetUp() override {
    // A machine without the tool skips these tests instead of failing them.
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (package srecord) not installed";
    // The process id in the folder name keeps parallel test runs apart.
    dir_ = fs::temp_directory_path() / ("fwgen_rt_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing. dir_ stays empty when SetUp skipped
    // before setting it.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Flash bytes as srec_cat reads them from the TI-Text (file offset =
  // address; gaps read as zero).
  std::vector<uint8_t> Decode(const std::string& tiText) {
    const fs::path in = dir_ / "in.txt";
    const fs::path out = dir_ / "out.bin";
    // The temporary stream is flushed and closed at the end of this statement, before the external
    // reader opens the file.
    std::ofstream(in, std::ios::binary) << tiText;
    // Paths are single-quoted for the shell.
    const std::string cmd = "srec_cat -disable-sequence-warnings '" + in.string() +
                            "' -ti_txt -o '" + out.string() + "' -binary";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }

  void ExpectSameBytes(const FirmwareImage& image) {
    const std::vector<uint8_t> bin = Decode(ToTIText(image, GetParam()));
    for (const ImageRecord& r : image.records) {
      // The decoded output must reach the end of every record before its bytes are compared.
      ASSERT_LE(r.address + r.bytes.size(), bin.size());
      EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), bin.begin() + r.address))
          << "record at " << std::hex << r.address;
    }
    // The vector table holds 16 little-endian words, 32 bytes, from kVectorFirst.
    ASSERT_LE(kVectorFirst + 32u, bin.size());
    for (int i = 0; i < kVectorCount; ++i) {
      // Rebuilds each vector from its low byte followed by its high byte.
      const uint16_t v = static_cast<uint16_t>(bin[kVectorFirst + 2 * i] |
                                               bin[kVectorFirst + 2 * i + 1] << 8);
      EXPECT_EQ(v, image.vectors[i]) << "vector " << i;
    }
  }

  fs::path dir_;
};

TEST_P(TiTextRoundTrip, CarriedImage) { ExpectSameBytes(MakeCarriedImage()); }

TEST_P(TiTextRoundTrip, OtherFirmware) {
  ExpectSameBytes(MakeFirmware("VR", "2.10"));
  ExpectSameBytes(MakeFirmware("KV20", "1.03"));
}

// Runs every round trip with the default style and with CRLF plus lower case; the name generator
// gives readable test names.
INSTANTIATE_TEST_SUITE_P(Styles, TiTextRoundTrip,
                         ::testing::Values(TiTextStyle{}, TiTextStyle{.crlf = true, .lowerCase = true}),
                         [](const ::testing::TestParamInfo<TiTextStyle>& info) {
                           return std::string(info.param.crlf ? "CrLfLower" : "LfUpper");
                         });

}  // namespace
}  // namespace orlo::fwgen
