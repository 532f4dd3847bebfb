// Flash programming through the loader: INFO and main flash erase, upload of
// the compact image in blocks, and the interrupt vectors.
#include <cstdio>
#include <cstring>

#include "bsl/host_bsl.h"
#include "link/result_codes.h"
#include "link/timing.h"

namespace orlo {
namespace {

constexpr const char* kTag = "OrloBSL";
constexpr uint32_t kRetryPauseMs = 175;
constexpr uint32_t kBeforeVectorsMs = 50;
constexpr uint32_t kSegmentBytes = 512;
// The loader and the vector table live here; the host never erases them.
constexpr uint32_t kLoaderAreaFirst = 64000;
// The bounds are inclusive: no erase starts inside 64000..65535, and a walk that steps into that
// range jumps to kHighFlash.
constexpr uint32_t kLoaderAreaLast = 65535;
constexpr uint32_t kHighFlash = 0x10000;
constexpr int kProgressEverySegments = 10;

bool InLoaderArea(uint32_t address) { return address >= kLoaderAreaFirst && address <= kLoaderAreaLast; }

}  // namespace

// Calls attempt up to tries times and stops at the first result above zero. A zero or negative
// result is retried after kRetryPauseMs, and that pause also follows the last failure. With tries
// at zero nothing is sent and kErrNoAnswer is returned.
int32_t HostBSL::WithRetries(const std::function<int32_t()>& attempt) {
  int32_t result = kErrNoAnswer;
  for (uint32_t n = 0; n < tries; ++n) {
    result = attempt();
    if (result > 0) break;
    WaitMs(kRetryPauseMs);
  }
  return result;
}

// With progress off or no hook set, callers always go on; they cancel only when a hook returns
// false.
bool HostBSL::ReportProgress(int32_t total, int32_t done, int phase, char kind) {
  if (!progress || !progressHook_) return true;
  return progressHook_(total, done, phase, kind);
}

int32_t HostBSL::EraseSegment(uint32_t address, bool extended) {
  char reply[kBSLReplyBytes];
  // The address goes as one value in the values form: five hex digits when extended, four
  // otherwise.
  return WithRetries([&] { return BSLCommand('X', &address, 1, '\r', reply, nullptr, extended); });
}

// Erases count segments starting at address, segmentBytes apart, and stops at the first failure.
// With count zero no command goes out and kErrNoAnswer is returned.
int32_t HostBSL::BSLEraseINFO(uint32_t address, uint32_t count, uint32_t segmentBytes, bool extended) {
  const uint32_t start = TickMs();
  const uint32_t first = address;
  int32_t result = kErrNoAnswer;
  for (uint32_t segment = 0; segment < count; ++segment, address += segmentBytes) {
    result = EraseSegment(address, extended);
    if (result < 0) break;
  }
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLEraseINFO failed with error %d (%ld ms)", result,
               static_cast<long>(TickMs() - start));
  } else {
    LogMessage(port.log, kLogEvent, kTag, "BSLEraseINFO successful: %d segments @ %X (%ld ms)",
               static_cast<int>(count), first, static_cast<long>(TickMs() - start));
  }
  return result;
}

int32_t HostBSL::BSLEraseFlash(uint32_t first, uint32_t last, bool extended) {
  if (InLoaderArea(first)) return kErrOutOfRange;
  const uint32_t start = TickMs();
  // Progress total in segments: 0x1100 to 0xF9FF gives 0xE8FF / 512 = 116. An empty or reversed
  // range gives 0, sends nothing and returns kOk.
  const int32_t segments = last > first ? static_cast<int32_t>((last - first) / kSegmentBytes) : 0;
  int32_t result = kOk;
  int sent = 0;
  for (uint32_t address = first; address < last;) {
    // The hook is asked before segments 0, 10, 20 and so on.
    if (sent % kProgressEverySegments == 0 &&
        !ReportProgress(segments, static_cast<int32_t>((address - first) / kSegmentBytes), 1, 'X')) {
      result = kErrCancelled;
      break;
    }
    result = EraseSegment(address, extended);
    if (result < 0) break;
    ++sent;
    address += kSegmentBytes;
    // Starting from first 0x2100, the walk erases 0xF900; the next address, 0xFB00, falls inside
    // 64000..65535, so the next erase is at 0x10000.
    if (InLoaderArea(address)) address = kHighFlash;
  }
  // Phase 2 is reported only on success.
  if (result >= 0) ReportProgress(segments, segments, 2, 'X');
  long seconds = static_cast<long>((TickMs() - start) / 1000);
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLEraseFlash failed with error %d (%ld s)", result, seconds);
  } else {
    LogMessage(port.log, kLogEvent, kTag, "BSLEraseFlash successful: segment %X to %X (%ld s)", first, last,
               seconds);
  }
  return result;
}

int32_t HostBSL::BSLSendAddress(uint32_t address, bool extended) {
  char payload[16];
  // E.g. 0x1100 becomes "1100", or "01100" with extended addressing.
  std::snprintf(payload, sizeof payload, extended ? "%05X" : "%04X", address);
  char reply[kBSLReplyBytes];
  int32_t result =
      WithRetries([&] { return BSLCommand('@', payload, std::strlen(payload), '\r', reply, nullptr); });
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLSendAddress (%05X) failed with error %d", address, result);
  } else {
    LogMessage(port.log, kLogEvent, kTag, "BSLSendAddress (%05X) successful", address);
  }
  return result;
}

// Retries the block up to tries times and returns at once on a result above zero. No address is
// resent after the last attempt, and a failed resend ends the retries with its own code.
int32_t HostBSL::SendBlock(const std::string& block, uint32_t blockAddress, bool extended) {
  char reply[kBSLReplyBytes];
  int32_t result = kErrNoAnswer;
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    result = BSLCommand('W', block.data(), block.size(), '\r', reply, nullptr);
    if (result > 0) return result;
    if (attempt + 1 == tries) break;
    // The loader may have taken part of the block: point it back at the
    // block's start before sending it again.
    WaitMs(kRetryPauseMs);
    int32_t r = BSLSendAddress(blockAddress, extended);
    if (r < 0) return r;
  }
  return result;
}

int32_t HostBSL::BSLSendFirmware(bool extended) {
  const uint32_t start = TickMs();
  if (imageText.empty()) return kErrMissingArgument;
  if (imageText[0] != '@') return kErrOutOfRange;

  const size_t length = imageText.size();
  // Record headers are '@' and five hex digits. Without extended addressing
  // only four digits go to the loader, so a record above 0xFFFF would land at
  // the wrong address: refuse such an image before anything is written.
  for (size_t pos = 0; pos < length; ++pos) {
    if (imageText[pos] != '@') continue;
    unsigned address = 0;
    if (pos + 6 > length || std::sscanf(imageText.c_str() + pos + 1, "%5X", &address) != 1 ||
        (!extended && address > 0xFFFF)) {
      LogMessage(port.log, kLogError, kTag, "BSLSendFirmware failed with error %d (%d s)", kErrOutOfRange, 0);
      return kErrOutOfRange;
    }
  }

  int32_t result = kOk;
  std::string block;
  block.reserve(kBSLBlockChars);
  uint32_t blockAddress = 0;
  // A negative result from an address send or a full-block send ends the loop through this
  // condition.
  for (size_t pos = 0; pos < length && result >= 0; ++pos) {
    if (pos % kBSLBlockChars == 0 && !ReportProgress(static_cast<int32_t>(length), static_cast<int32_t>(pos), 1, 'W')) {
      result = kErrCancelled;
      break;
    }
    char c = imageText[pos];
    if (c == '@') {
      // A new record header first flushes the pending partial block under that block's own start
      // address.
      if (!block.empty()) {
        result = SendBlock(block, blockAddress, extended);
        block.clear();
        if (result < 0) break;
      }
      unsigned address = 0;
      // Without extended addressing the first of the five digits is skipped and four are read:
      // "@0F000" gives 0xF000.
      std::sscanf(imageText.c_str() + pos + (extended ? 1 : 2), extended ? "%5X" : "%4X", &address);
      // Leaves pos on the header's last digit, so the loop's ++pos moves to the first data
      // character.
      pos += 5;
      blockAddress = address;
      result = BSLSendAddress(address, extended);
      continue;
    }
    block += c;
    if (block.size() == static_cast<size_t>(kBSLBlockChars)) {
      result = SendBlock(block, blockAddress, extended);
      block.clear();
      // The next block starts half its character count further on, at two characters per byte.
      blockAddress += kBSLBlockChars / 2;
    }
  }
  if (result >= 0 && !block.empty()) result = SendBlock(block, blockAddress, extended);
  if (result >= 0) ReportProgress(static_cast<int32_t>(length), static_cast<int32_t>(length), 2, 'W');

  int seconds = static_cast<int>((TickMs() - start) / 1000);
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLSendFirmware failed with error %d (%d s)", result, seconds);
  } else {
    LogMessage(port.log, kLogEvent, kTag, "BSLSendFirmware successful (%d s)", seconds);
  }
  return result;
}

int32_t HostBSL::BSLSendVectors() {
  WaitMs(kBeforeVectorsMs);
  uint32_t values[kVectorCount];
  // Vectors go as four-digit values, so each is cut to its low 16 bits; this reply ends at '+'
  // rather than '\r'.
  for (int i = 0; i < kVectorCount; ++i) values[i] = vectors[i] & 0xFFFF;
  char reply[kBSLReplyBytes];
  int32_t result = WithRetries([&] { return BSLCommand('V', values, kVectorCount, '+', reply, nullptr, false); });
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLSendVectors failed with error %d", result);
  } else {
    LogMessage(port.log, kLogEvent, kTag, "BSLSendVectors successful");
  }
  return result;
}

}  // namespace orlo
