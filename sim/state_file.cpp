/*
 * Writes and reads an instrument's persistent state as a text file of keyed lines. SaveState puts
 * the whole text together in memory: a magic line, the scalar fields, each settings value, each
 * list as a count line followed by its items, every flash page that is not all 0xFF as hex, and a
 * closing "end" line. It then writes the text to a ".tmp" sibling and renames that over the
 * target. LoadState parses into a fresh DeviceState and copies it into *state only after the file
 * has named the matching hardware and reached "end". A list line must come before its item lines.
 */
#include "sim/state_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orlo::sim {
namespace {

// LoadState rejects any file whose first line differs, so changing this text makes every existing
// state file unreadable.
constexpr char kMagic[] = "orlobsl-sim state 1";
constexpr uint32_t kPageBytes = 256;

// Precondition: flash holds at least page + 256 bytes; SaveState only passes page starts that are
// multiples of kPageBytes.
bool PageErased(const std::vector<uint8_t>& flash, uint32_t page) {
  for (uint32_t i = 0; i < kPageBytes; ++i) {
    if (flash[page + i] != 0xFF) return false;
  }
  return true;
}

// Accepts both cases although SaveState writes uppercase; -1 lets the caller reject the whole
// page.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only a complete decimal string passes: "12x" leaves end on 'x' and fails. The empty check is
// needed because strtoll on "" would return 0 with end already at '\0'.
bool ParseInt64(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Splits "key rest" at the first blank.
void SplitKey(const std::string& line, std::string* key, std::string* rest) {
  // With no blank, the key is the whole line and rest is empty, so "end" gives key "end". Only the
  // first blank splits, so "value n a b" gives rest "n a b".
  const size_t blank = line.find(' ');
  *key = line.substr(0, blank);
  *rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

}  // namespace

bool SaveState(const std::string& path, const InstrumentType& hardware, const DeviceState& state,
               std::string* error) {
  std::ostringstream out;
  out << kMagic << "\n";
  out << "hardware " << hardware.replyCode << "\n";
  out << "settings-type " << state.settings.typeCode << "\n";
  out << "data " << state.dataRecords << "\n";
  out << "clock-set-to " << state.clock.setTo << "\n";
  out << "clock-set-at " << state.clock.setAtUnix << "\n";
  // Values may contain blanks because the loader splits a word from its value at the first blank
  // only; words must not contain blanks.
  for (const auto& [word, value] : state.settings.values) out << "value " << word << " " << value << "\n";
  for (const auto& [word, items] : state.settings.lists) {
    // The count line comes first so that LoadState can size the list before item lines index into
    // it.
    out << "list " << word << " " << items.size() << "\n";
    for (size_t i = 0; i < items.size(); ++i) out << "item " << word << " " << i << " " << items[i] << "\n";
  }
  const std::vector<uint8_t>& flash = state.flash.Raw();
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t page = 0; page < flash.size(); page += kPageBytes) {
    if (PageErased(flash, page)) continue;
    // "page " plus five hex digits plus a blank fits in 16 bytes with the terminator; e.g. page
    // 0x1FF00 gives "page 1FF00 ".
    char head[16];
    std::snprintf(head, sizeof head, "page %05X ", page);
    std::string line = head;
    for (uint32_t i = 0; i < kPageBytes; ++i) {
      // Writes the high nibble first, so 0xA5 becomes "A5" and a page line carries 512 digits.
      line += kHex[flash[page + i] >> 4];
      line += kHex[flash[page + i] & 15];
    }
    out << line << "\n";
  }
  out << "end\n";

  // Because the new text is written beside the target and then renamed, a failed write leaves the
  // previous state file as it was.
  const std::string temp = path + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) {
      if (error) *error = "cannot write " + temp;
      return false;
    }
    const std::string text = out.str();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failure in write stays in the stream state; flush reports it here.
    if (!file.flush()) {
      if (error) *error = "cannot write " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot replace " + path;
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool LoadState(const std::string& path, const InstrumentType& hardware, DeviceState* state,
               std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot read");
  std::string line;
  if (!std::getline(file, line) || line != kMagic) return fail("not a simulator state file");

  // Parsing into a local object means *state is untouched by any failure return.
  DeviceState loaded(hardware);
  // Cleared so the file alone decides which settings exist; values put there by the constructor do
  // not survive.
  loaded.settings.values.clear();
  loaded.settings.lists.clear();
  bool sawHardware = false;
  bool sawEnd = false;
  int lineNo = 1;
  while (std::getline(file, line)) {
    ++lineNo;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    std::string key, rest;
    SplitKey(line, &key, &rest);
    int64_t number = 0;
    if (key == "end") {
      sawEnd = true;
      break;
    } else if (key == "hardware") {
      if (rest != hardware.replyCode) return fail("belongs to a " + rest + " instrument, not " + hardware.replyCode);
      sawHardware = true;
    } else if (key == "settings-type") {
      loaded.settings.typeCode = rest;
    } else if (key == "data") {
      // The range check keeps the cast to uint32_t lossless.
      if (!ParseInt64(rest, &number) || number < 0 || number > UINT32_MAX) return fail(where + "bad data count");
      loaded.dataRecords = static_cast<uint32_t>(number);
    } else if (key == "clock-set-to") {
      if (!ParseInt64(rest, &loaded.clock.setTo)) return fail(where + "bad clock");
    } else if (key == "clock-set-at") {
      if (!ParseInt64(rest, &loaded.clock.setAtUnix)) return fail(where + "bad clock");
    } else if (key == "value") {
      std::string word, value;
      SplitKey(rest, &word, &value);
      if (word.empty()) return fail(where + "value without a name");
      loaded.settings.values[word] = value;
    } else if (key == "list") {
      std::string word, count;
      SplitKey(rest, &word, &count);
      // kRecordsMax bounds the allocation. A repeated list line resets that list, dropping the
      // items already read for it.
      if (word.empty() || !ParseInt64(count, &number) || number < 0 || number > kRecordsMax) {
        return fail(where + "bad list");
      }
      loaded.settings.lists[word].assign(static_cast<size_t>(number), std::string());
    } else if (key == "item") {
      std::string word, tail, index, value;
      SplitKey(rest, &word, &tail);
      SplitKey(tail, &index, &value);
      auto it = loaded.settings.lists.find(word);
      // The index must lie inside the size given by the list line; an item for a word with no list
      // line fails.
      if (it == loaded.settings.lists.end() || !ParseInt64(index, &number) || number < 0 ||
          static_cast<size_t>(number) >= it->second.size()) {
        return fail(where + "bad list item");
      }
      it->second[static_cast<size_t>(number)] = value;
    } else if (key == "page") {
      std::string address, hex;
      SplitKey(rest, &address, &hex);
      char* end = nullptr;
      // The address is hex, so "00100" means page 256. It must be page-aligned and below
      // kAddressSpace, with exactly 512 hex digits after it.
      const unsigned long page = std::strtoul(address.c_str(), &end, 16);
      if (address.empty() || *end != '\0' || page % kPageBytes != 0 || page >= kAddressSpace ||
          hex.size() != 2 * kPageBytes) {
        return fail(where + "bad flash page");
      }
      for (uint32_t i = 0; i < kPageBytes; ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return fail(where + "bad flash page");
        loaded.flash.Raw()[page + i] = static_cast<uint8_t>(hi << 4 | lo);
      }
    } else {
      return fail(where + "unknown key \"" + key + "\"");
    }
  }
  // Checked only after the loop, so the hardware line may appear anywhere before "end".
  if (!sawHardware) return fail("names no instrument");
  if (!sawEnd) return fail("is cut short");
  *state = std::move(loaded);
  return true;
}

}  // namespace orlo::sim
