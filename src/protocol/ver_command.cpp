// The version query "get -ver": device class table, capability words, and
// the recognition of the resident flash loader and of old Kv2 firmware.
#include <algorithm>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_connect.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Asks a device for its version with "get -ver" and sorts each answer: a line holding '.' gives a
// type word and version, a leading '+' or a '$' marks a loader, and a refused command marks old
// Kv2 firmware, which is read with ParseShowCommand instead. kClasses maps the type word of a
// reply to a class code and display name. SetCapabilities derives the capability word and record
// capacity from the class, the firmware kind and the version. VerCommand fills channel->info on
// success and clears its version fields through ForgetVersion on failure.
struct DeviceClass {
  uint8_t code;
  const char* replyCode;  // nullptr: never named by a version answer
  const char* name;
};

// The class table; the sentinel closes it.
constexpr DeviceClass kClasses[] = {
    {0, nullptr, "Unknown"},
    {1, nullptr, "Unknown Logger"},
    {2, "KV2", "Kv2"},
    {3, "KV20", "Kv20"},
    {4, "FH", "FieldHub"},
    {5, "LH", "LinkHub"},
    {6, "KV2B", "Kv2b"},
    {7, nullptr, "Generic"},
    {8, "VCD", "ORVID Comm Dev"},
    {9, "ORVID_CAL", "ORVID Calibrator"},
    {10, "VR", "Veritor"},
    {11, "ZQ8", "zQ8"},
    {12, "TLR", "TLR4"},
    {0xFF, nullptr, "END of List"},
};
// DeviceClassName indexes the table by code, which holds because each entry's code equals its
// position; the sentinel is left out of the count.
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]) - 1;

constexpr uint32_t kCableWaitMs = 400;
constexpr uint32_t kRadioWaitMs = 800;
constexpr uint32_t kRetryPauseMs = 400;
// After a first '$' the device gets this longer pause before it is asked again.
constexpr uint32_t kDollarPauseMs = 3000;
constexpr size_t kVerReplyBytes = 32;
constexpr size_t kVersionTextChars = 20;
// Blank answers are counted across restarts of the pass loop; this many end it.
constexpr int kMaxBlankAnswers = 3;

// Example: "\r\r+abc" gives 2, the index of '+'.
size_t SkipCarriageReturns(const std::string& s) {
  size_t p = 0;
  while (p < s.size() && s[p] == '\r') ++p;
  return p;
}

// Capabilities and record capacity are left as they were; only the type and version are forgotten.
void ForgetVersion(DeviceInfo* info) {
  info->newFirmware = false;
  info->typeCode = kClassUnknown;
  info->typeName.clear();
  info->versionText.clear();
  info->version = 0;
  info->validFlags &= ~kInfoVersionKnown;
}

}  // namespace

const char* DeviceClassName(uint8_t typeCode) {
  // Codes past the table, the sentinel 0xFF among them, get the name at index 0.
  return typeCode < kClassCount ? kClasses[typeCode].name : kClasses[0].name;
}

uint8_t DeviceClassByReplyCode(const std::string& upperWord) {
  // The match is exact, so the word must be upper case already; entries without a reply code never
  // match, and an unknown word gives kClassUnknown.
  for (size_t i = 0; i < kClassCount; ++i) {
    if (kClasses[i].replyCode && upperWord == kClasses[i].replyCode) return kClasses[i].code;
  }
  return kClassUnknown;
}

void SetCapabilities(DeviceInfo* info) {
  const int32_t v = info->version;
  // Classes without a case, unknown ones included, keep this word and a record capacity of 0.
  uint32_t caps = 0x1005;
  int32_t records = 0;
  switch (info->typeCode) {
    case kClassKv2:
      caps = info->newFirmware ? 0x371F : 0x331C;
      records = 3384;
      break;
    case kClassKv20:
      caps = 0x7737;
      // The thresholds accumulate: a Kv20 at version 200 gets every addition from 105 up to 200
      // but not the one for 202.
      if (v >= 202) caps += 0x4000000;
      if (v >= 200) caps += 0x1000000;
      if (v >= 119) caps += 0x200000;
      if (v >= 118) caps += 0xC00000;
      if (v >= 114) caps += 0x70000;
      if (v >= 112) caps += 0x8800;
      if (v >= 108) caps += 0x40;
      if (v >= 105) caps += 0x80;
      records = 36864;
      break;
    case kClassFieldHub:
      caps = 0x4503;
      if (v >= 109) caps += 0x20000;
      if (v >= 105) caps += 0x80;
      records = 28672;
      break;
    case kClassKv2b:
      caps = 0x74BE;
      if (v >= 204) caps += 0x40000;
      records = 3348;
      break;
    case kClassVCD: caps = 0x3007; break;
    case kClassCalibrator: caps = 0x10026; break;
    case kClassVeritor:
      caps = 0x1D3083;
      records = 5000;
      break;
    case kClassZQ8:
      caps = 0x5E3FFF7;
      records = 36864;
      break;
    case kClassTLR4:
      caps = 0x7C3F6F7;
      records = 36864;
      break;
    default: break;
  }
  info->capabilities = caps;
  info->recordCapacity = records;
}

int32_t VerCommand(DeviceChannel* channel, bool noShow) {
  if (!channel) return kErrMissingArgument;
  DeviceInfo& info = channel->info;
  DiagLog* log = channel->port.log;

  // Old Kv2 firmware found by an earlier call skips "get -ver" and is read again with show; the
  // show result is returned as is.
  if (info.typeCode == kClassKv2 && !info.newFirmware) {
    const int32_t r = ParseShowCommand(channel, nullptr);
    if (r > 0) info.validFlags |= kInfoVersionKnown;
    SetCapabilities(&info);
    return r;
  }

  const uint32_t wait = channel->IsRadio() ? kRadioWaitMs : kCableWaitMs;
  const uint32_t start = TickMs();
  const int32_t tries = channel->tries;
  int32_t result = kOk;
  int blanks = 0;
  bool dollarSeen = false;

  // Up to tries + 3 passes; a blank answer sets pass to -1, so the count starts over, at most
  // kMaxBlankAnswers times.
  for (int32_t pass = 0; pass < tries + 3; ++pass) {
    std::string answer;
    const int32_t r = DeviceCommand(channel, "get -ver\r", '>', wait, &answer, kVerReplyBytes, nullptr);

    // With a single try a closed port uses the remaining passes instead of ending the loop, as it
    // does below for more tries.
    if (tries == 1 && r == kErrPortClosed) {
      result = kErrPortClosed;
      continue;
    }
    if (r > 0 && answer.size() >= 2 && answer[1] == '>' && answer[0] != '\0') {
      result = kErrDeviceEchoes;
      continue;
    }
    // A lone CR or prompt holds no version; the device is given wait ms before the passes start
    // over.
    if (r > 0 && (answer == "\r" || answer == ">")) {
      result = kErrNotUnderstood;
      if (++blanks >= kMaxBlankAnswers) break;
      pass = -1;
      WaitMs(wait);
      continue;
    }
    // Refused commands are inspected too, since their text may still show a version or a loader
    // mark.
    if (r > 0 || r == kErrCommandRefused) {
      if (text::Contains(answer, '.')) {
        // A line feed after the carriage returns is skipped as well, so the
        // version text starts with the type word.
        size_t from = SkipCarriageReturns(answer);
        while (from < answer.size() && answer[from] == '\n') ++from;
        // Without a CR after the text the answer is incomplete; the pass is spent and result stays
        // as it was.
        const size_t end = answer.find('\r', from);
        if (end == std::string::npos) {
          WaitMs(kRetryPauseMs);
          continue;
        }
        const std::string line = answer.substr(from, std::min(end - from, kVersionTextChars));
        std::string word;
        size_t used = 0;
        long version = 0;
        // The type word counts one field and ReadVersion adds its own; three are needed, so "KV20
        // 2.02" gives 202 and "KV20 2.0" gives 200, but "KV20 2" is refused.
        const int fields = text::ReadWord(line, line.size(), &word, &used)
                               ? 1 + text::ReadVersion(std::string_view(line).substr(used), &version)
                               : 0;
        if (fields < 3) {
          result = kErrNotUnderstood;
          WaitMs(kRetryPauseMs);
          continue;
        }
        info.versionText = line;
        info.version = static_cast<int32_t>(version);
        info.newFirmware = true;
        info.typeCode = DeviceClassByReplyCode(text::Upper(word));
        info.typeName = DeviceClassName(info.typeCode);
        info.validFlags |= kInfoVersionKnown;
        SetCapabilities(&info);
        LogMessage(log, kLogTrace, channel->Tag(), "VerCommand found \"%s\" ver %d (%d ms)", line.c_str(),
                   info.version, static_cast<int>(TickMs() - start));
        return kOk;
      }
      if (text::Contains(answer, '+')) {
        const size_t from = SkipCarriageReturns(answer);
        // A '+' right after the CRs with at least 4 characters from it means the loader is
        // running; any other '+' only spends the pass.
        if (from < answer.size() && answer[from] == '+' && answer.size() - from >= 4) {
          result = kErrLoaderActive;
          break;
        }
        continue;
      }
      if (text::Contains(answer, '$')) {
        // The first '$' pauses and asks again; a second ends the loop with kErrLoaderWaiting.
        result = kErrLoaderWaiting;
        if (dollarSeen) break;
        dollarSeen = true;
        WaitMs(kDollarPauseMs);
        continue;
      }
      if (r == kErrCommandRefused) {
        // A refusal with no earlier failure is asked again; a refusal after any earlier failure, a
        // first refusal included, is taken as old Kv2 firmware.
        if (result == kOk) {
          result = kErrNotUnderstood;
          WaitMs(kRetryPauseMs);
          continue;
        }
        // Old Kv2 firmware does not know "get -ver"; it is asked with "show".
        info.newFirmware = false;
        info.typeCode = kClassKv2;
        info.typeName = DeviceClassName(kClassKv2);
        LogMessage(log, kLogTrace, channel->Tag(), "VerCommand found Kv2 with old firmware (%d ms)",
                   static_cast<int>(TickMs() - start));
        // With noShow, or when show fails, the call still succeeds but the version is not marked
        // known.
        if (!noShow && ParseShowCommand(channel, nullptr) > 0) info.validFlags |= kInfoVersionKnown;
        SetCapabilities(&info);
        return kOk;
      }
      result = kErrNotUnderstood;
      LogMessage(log, kLogTrace, channel->Tag(), "VerCommand couldn't decipher \"%s\" (%d ms)",
                 text::Printable(answer).c_str(), static_cast<int>(TickMs() - start));
      continue;
    }
    // Any other error is kept as the result; a closed port ends the loop.
    result = r;
    if (r == kErrPortClosed) break;
  }

  // Passes that heard something without a version in it are no success.
  if (result == kOk) result = kErrNotUnderstood;
  LogMessage(log, kLogError, channel->Tag(), "VerCommand failed with error %d (%d ms)", result,
             static_cast<int>(TickMs() - start));
  // Every failure path clears the version, type and firmware kind.
  ForgetVersion(&info);
  return result;
}

}  // namespace orlo
