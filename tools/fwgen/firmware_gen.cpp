/*
 * Builds synthetic firmware images from a reply code and version, with content drawn from a
 * generator seeded by that pair's text. Build lays down the records in order: code record, table
 * record, an optional high record, then the top record; the code record also fills in the image's
 * vectors. One reply code and version pair instead gets a fixed, larger layout and then a tuning
 * step that sets the table record's last word so the compact text can reach a fixed character sum.
 */
#include "fwgen/firmware_gen.h"

#include "fwgen/synth_content.h"

namespace orlo::fwgen {
namespace {

constexpr uint32_t kTableRecordAddress = 0xFE00;
constexpr uint32_t kHighRecordAddress = 0x10000;
constexpr uint32_t kTopRecordAddress = 0xFFC0;

// The startup code is padded with nops to this size; the vector stubs follow it directly.
constexpr uint32_t kStartupBytes = 0x40;
constexpr uint32_t kStubBytes = 4;  // reti; nop
// Initial stack pointer the startup code loads.
constexpr uint32_t kStackTop = 0x5C00;

struct Layout {
  uint32_t codeRecordBytes;  // identification block + code region
  uint32_t tableBytes;       // record at 0xFE00
  uint32_t highBytes;        // record at 0x10000
  uint32_t topBytes;         // record at 0xFFC0, at most 32
  uint32_t codePerMille;     // share of instruction words in free space
};

// The carried image's record sizes give a compact text of 4 * 6 header
// characters plus 4 per word: 24 + 2 * 78152 = 156328.
constexpr Layout kCarriedLayout{0xB000, 0x100, 0x8028, 0x20, 650};
// Smaller layout for every other code and version; its high record is only used for high-flash
// types.
constexpr Layout kGenericLayout{0x1800, 0x100, 0x400, 0x20, 650};

// Records hold whole words, so every size must be even.
static_assert(kCarriedLayout.codeRecordBytes % 2 == 0 && kCarriedLayout.tableBytes % 2 == 0 &&
              kCarriedLayout.highBytes % 2 == 0 && kCarriedLayout.topBytes % 2 == 0);
static_assert(4 * 6 + 2 * (kCarriedLayout.codeRecordBytes + kCarriedLayout.tableBytes +
                           kCarriedLayout.highBytes + kCarriedLayout.topBytes) ==
              kCarriedLength);

// The 64-bit product avoids overflow; the result is rounded down to even, e.g. 1024 bytes at 650
// per mille is 665.6, cut to 665, then 664.
uint32_t EvenShare(uint32_t bytes, uint32_t perMille) {
  return static_cast<uint32_t>(static_cast<uint64_t>(bytes) * perMille / 1000) & ~1u;
}

// Text placed among the code record's constants; the first entry repeats the code and version.
std::vector<std::string> FirmwareStrings(const std::string& code, const std::string& version) {
  return {code + " " + version, "Code Good!", "Code Bad!", "OK\r\n", "ERROR\r\n",
          "get -ver", "get -batt", "post", "post -init", "set -time", "erase -data",
          "Flash check failed"};
}

// Record 1: the identification block and the code region it describes.
ImageRecord BuildCodeRecord(SynthRng* rng, const std::string& code, const std::string& version,
                            const Layout& layout, FirmwareImage* image) {
  // The block sits at first flash + 0x300 and code starts right after it; stubs follow the startup
  // area and main code follows the stubs, which is the address the startup code calls.
  const uint32_t blockAddress = IdBlockAddress(code);
  const uint32_t codeStart = blockAddress + kIdBlockSize;
  const uint32_t codeLength = layout.codeRecordBytes - kIdBlockSize;
  const uint32_t stubs = codeStart + kStartupBytes;
  const uint32_t mainCode = stubs + kVectorCount * kStubBytes;

  std::vector<uint8_t> region;
  region.reserve(codeLength);
  PutWord(&region, 0x4031);  // mov #stack top, SP
  PutWord(&region, kStackTop);
  PutWord(&region, 0x40B2);  // stop the watchdog
  PutWord(&region, 0x5A80);
  PutWord(&region, 0x015C);
  PutWord(&region, 0x12B0);  // call #main
  PutWord(&region, static_cast<uint16_t>(mainCode));
  PutWord(&region, 0x3FFF);  // jmp $
  while (region.size() < kStartupBytes) PutWord(&region, 0x4303);  // nop
  // Every vector first points at its own reti stub; the reset vector is then pointed at codeStart
  // so a reset runs the startup code.
  for (int i = 0; i < kVectorCount; ++i) {
    PutWord(&region, 0x1300);  // reti
    PutWord(&region, 0x4303);
    image->vectors[i] = static_cast<uint16_t>(stubs + kStubBytes * static_cast<uint32_t>(i));
  }
  image->vectors[kResetVector] = static_cast<uint16_t>(codeStart);

  std::vector<uint8_t> constants;
  EmitStrings(&constants, FirmwareStrings(code, version));
  EmitCrcTable(&constants);
  EmitSineTable(&constants, 256);

  // Region order is startup, stubs, code, constants, data; the code takes its share of what the
  // startup, stubs and constants leave, and data fills the rest.
  const uint32_t freeBytes = codeLength - static_cast<uint32_t>(region.size() + constants.size());
  const uint32_t codeBytes = EvenShare(freeBytes, layout.codePerMille);
  const uint32_t codeEnd = mainCode + codeBytes;
  EmitCode(rng, &region, codeBytes, mainCode, codeEnd);
  region.insert(region.end(), constants.begin(), constants.end());
  // Pads the region to exactly codeLength.
  EmitDataArea(rng, &region, codeLength - region.size());

  IdBlock block;
  block.replyCode = code;
  block.version = version;
  block.codeStart = codeStart;
  block.codeLength = codeLength;
  // The CRC covers only the region, so the block can be encoded only after the region is final.
  block.crc = Crc32(region.data(), region.size());
  const auto encoded = EncodeIdBlock(block);

  ImageRecord record;
  record.address = blockAddress;
  record.bytes.assign(encoded.begin(), encoded.end());
  // The record is the encoded block followed by the region, starting at the block address.
  record.bytes.insert(record.bytes.end(), region.begin(), region.end());
  return record;
}

// Record 2: configuration defaults at 0xFE00; its last word is left zero
// (the carried image uses it to tune its character sum).
ImageRecord BuildTableRecord(SynthRng* rng, const Layout& layout) {
  ImageRecord record;
  record.address = kTableRecordAddress;
  // Fills all but the last 2 bytes, then writes a zero word; TuneCarriedSum may overwrite those 2
  // bytes.
  EmitDataArea(rng, &record.bytes, layout.tableBytes - 2);
  PutWord(&record.bytes, 0);
  return record;
}

// Record 3: far code and a calibration curve at 0x10000.
ImageRecord BuildHighRecord(SynthRng* rng, const Layout& layout, uint32_t callLow,
                            uint32_t callHigh) {
  ImageRecord record;
  record.address = kHighRecordAddress;
  // Generic layout: 1024 bytes give 664 of code and (1024 - 664) / 8 = 45 curve entries;
  // EmitDataArea then tops the record up to highBytes.
  const uint32_t codeBytes = EvenShare(layout.highBytes, layout.codePerMille);
  EmitCode(rng, &record.bytes, codeBytes, callLow, callHigh);
  const uint32_t curveEntries = (layout.highBytes - codeBytes) / 8;
  EmitCurve(rng, &record.bytes, curveEntries);
  EmitDataArea(rng, &record.bytes, layout.highBytes - record.bytes.size());
  return record;
}

// Record 4: product and version text at 0xFFC0.
ImageRecord BuildTopRecord(const std::string& code, const std::string& version,
                           const Layout& layout) {
  ImageRecord record;
  record.address = kTopRecordAddress;
  std::string text = code + " " + version;
  // Text longer than topBytes is cut; shorter text is padded with zero bytes.
  if (text.size() > layout.topBytes) text.resize(layout.topBytes);
  record.bytes.assign(text.begin(), text.end());
  record.bytes.resize(layout.topBytes, 0);
  return record;
}

FirmwareImage Build(const std::string& code, const std::string& version, const Layout& layout,
                    bool withHigh) {
  // The seed depends only on the code and version text.
  SynthRng rng(SeedFromText(code + " " + version));
  FirmwareImage image;
  image.replyCode = code;
  image.version = version;
  image.records.push_back(BuildCodeRecord(&rng, code, version, layout, &image));
  image.records.push_back(BuildTableRecord(&rng, layout));
  // The high record's code gets the code record's main code address and the 0x1000 bytes above it
  // as its range.
  if (withHigh) {
    const uint32_t mainCode = IdBlockAddress(code) + kIdBlockSize + kStartupBytes +
                              kVectorCount * kStubBytes;
    image.records.push_back(BuildHighRecord(&rng, layout, mainCode, mainCode + 0x1000));
  }
  image.records.push_back(BuildTopRecord(code, version, layout));
  return image;
}

// Counts the hex digits of the word that print as letters, e.g. 0x1A2F has 2.
int HexLetters(uint16_t word) {
  int n = 0;
  for (int shift = 0; shift < 16; shift += 4) n += ((word >> shift) & 0xF) >= 10 ? 1 : 0;
  return n;
}

// Sum of the codes of the word's four upper-case hex digits; HexCharSum(0) is 4 * '0' = 192.
uint32_t HexCharSum(uint16_t word) {
  uint32_t sum = 0;
  for (int shift = 0; shift < 16; shift += 4) {
    const uint32_t d = (word >> shift) & 0xF;
    sum += d < 10 ? '0' + d : 'A' + d - 10;
  }
  return sum;
}

// Picks the smallest value of the table record's last word for which the
// upper-case text can reach the target sum by lower-casing letters: the
// difference must be a non-negative multiple of 32, at most 32 per letter.
void TuneCarriedSum(FirmwareImage* image) {
  const std::string text = ToCompactText(*image);
  // The table's last word is still zero here, so its "0000" is taken out of the sum to leave the
  // rest of the text's sum.
  const uint64_t baseSum = CharSum(text) - HexCharSum(0);
  uint64_t baseLetters = 0;
  // The 5 characters after each '@' are a record header and are not counted as letters that could
  // be lower-cased.
  int headerLeft = 0;
  for (char c : text) {
    if (c == '@') {
      headerLeft = 5;
    } else if (headerLeft > 0) {
      --headerLeft;
    } else if (c >= 'A' && c <= 'F') {
      ++baseLetters;
    }
  }
  std::vector<uint8_t>& table = image->records[1].bytes;
  // Words are tried in increasing order, so the first fit is the smallest; lower-casing a letter
  // adds 32 ('A' 65 to 'a' 97).
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    const uint16_t word = static_cast<uint16_t>(w);
    const uint64_t sum = baseSum + HexCharSum(word);
    const uint64_t letters = baseLetters + static_cast<uint64_t>(HexLetters(word));
    if (sum <= kCarriedCharSum && (kCarriedCharSum - sum) % 32 == 0 &&
        (kCarriedCharSum - sum) / 32 <= letters) {
      // Stored low byte first.
      table[table.size() - 2] = static_cast<uint8_t>(word & 0xFF);
      table[table.size() - 1] = static_cast<uint8_t>(word >> 8);
      return;
    }
  }
}

}  // namespace

FirmwareImage MakeFirmware(const std::string& replyCode, const std::string& version) {
  // Only this exact pair gets the carried image; every other pair gets the generic layout, with a
  // high record only when HasHighFlash is true.
  if (replyCode == kCarriedReplyCode && version == kCarriedVersion) return MakeCarriedImage();
  return Build(replyCode, version, kGenericLayout, HasHighFlash(replyCode));
}

FirmwareImage MakeCarriedImage() {
  FirmwareImage image = Build(kCarriedReplyCode, kCarriedVersion, kCarriedLayout, true);
  TuneCarriedSum(&image);
  return image;
}

std::string CarriedCompactText() {
  // The same target sum the image was tuned for is handed to ToCompactText.
  return ToCompactText(MakeCarriedImage(), kCarriedCharSum);
}

}  // namespace orlo::fwgen
