// Reaching a device over its radio module: the query for its name, device
// name rules, the login by name, and the wake sequence.
#include <algorithm>
#include <cstring>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_connect.h"
#include "protocol/protocol_codes.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Each query pass waits this long for an answer. In mode 1 it reads at most kQueryReplyBytes. Once
// a device is heard, QueryCommand pauses kQueryHeardPauseMs before it returns.
constexpr uint32_t kQueryWaitMs = 3000;
constexpr size_t kQueryReplyBytes = 180;
constexpr uint32_t kQueryHeardPauseMs = 2500;
constexpr uint32_t kLoginWaitMs = 1500;
constexpr size_t kLoginReplyBytes = 64;
constexpr size_t kMaxNameChars = 8;
// The wake sequence is kWakePackets single carriage returns sent kWakeGapMs apart. The progress
// hook is asked on every kWakeHookEvery-th packet: 0, 18, 36 and so on.
constexpr int32_t kWakePackets = 909;
constexpr uint32_t kWakeGapMs = 55;
constexpr int32_t kWakeHookEvery = 18;

// Matches are exact and case-sensitive, so "Login" passes while "login" gives kErrNameReserved.
constexpr const char* kReservedNames[] = {
    "ERROR", "Unsupported", "volt", "show", "yes",  "hertz", "time",   "dump", "erase",
    "login", "logout",      "query", "help", "temp", "scan", "term", "ping", "post",
    "get",   "set",         "teltst", "ack", "nack", "OK",   "boot",
};

}  // namespace

// The checks run in a fixed order, and a name with several problems gets the first code found:
// empty, then longer than kMaxNameChars, then a reserved word, then each character from the left.
// For "a b" the space is below '!' and gives kErrNameBadChar. A byte of 200 passes the first two
// character tests and gives kErrNameNonAscii. The channel is not used.
int32_t ValidateDeviceName(DeviceChannel* /*channel*/, const std::string& name) {
  if (name.empty()) return kErrNameEmpty;
  if (name.size() > kMaxNameChars) return kErrNameTooLong;
  for (const char* reserved : kReservedNames) {
    if (name == reserved) return kErrNameReserved;
  }
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < '!' || u == 127 || u == 255) return kErrNameBadChar;
    if (std::strchr("?\\\"/<>*|:;,", c) != nullptr) return kErrNameForbiddenChar;
    if (u >= 128) return kErrNameNonAscii;
  }
  return kOk;
}

// Mode 1 reads a device name. Any other non-zero mode is the byte limit for a raw answer that ends
// at '>'.
int32_t QueryCommand(DeviceChannel* channel, std::string* out, int32_t mode) {
  if (!channel || !out || mode == 0) return kErrMissingArgument;
  out->clear();
  DiagLog* log = channel->port.log;
  const int32_t savedTries = channel->tries;
  // Each DeviceCommand call is made with a single try, while this loop runs the channel's try
  // count as passes (at least one). The saved count is put back before any return after the loop.
  const int32_t passes = std::max<int32_t>(1, savedTries);
  channel->tries = 1;
  const uint32_t start = TickMs();

  int32_t result = kErrNoAnswer;
  bool heard = false;
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (channel->options.progressHook && !channel->progress(pass, passes)) {
      result = kErrCancelled;
      break;
    }
    std::string answer;
    if (mode == 1) {
      result = DeviceCommand(channel, "\rquery\r", '\r', kQueryWaitMs, &answer, kQueryReplyBytes, nullptr);
      if (result > 0) {
        // Leading CR and LF are skipped, and the name runs to the next CR (or the end), cut to 8
        // characters. For example, "\r\nLOGGER12\rOK" gives from 2, end 10 and the name
        // "LOGGER12". Only a name that ValidateDeviceName accepts ends the loop.
        size_t from = 0;
        while (from < answer.size() && (answer[from] == '\r' || answer[from] == '\n')) ++from;
        const size_t end = std::min(answer.find('\r', from), answer.size());
        std::string name = answer.substr(from, std::min(end - from, kMaxNameChars));
        if (ValidateDeviceName(channel, name) > 0) {
          *out = name;
          heard = true;
          break;
        }
      }
    } else {
      result = DeviceCommand(channel, "\rquery\r", '>', kQueryWaitMs, &answer, static_cast<size_t>(mode), nullptr);
      if (result > 0) {
        *out = answer;
        heard = true;
        break;
      }
    }
    // An echo of our own "query" ends the passes at once, and the call reports it as
    // kErrRelayActive.
    if (result == kErrDeviceEchoes) break;
  }
  channel->tries = savedTries;

  const int elapsed = static_cast<int>(TickMs() - start);
  if (heard) {
    LogMessage(log, kLogTrace, channel->Tag(), "QueryCommand heard from: %s (%d ms)",
               text::Printable(*out).c_str(), elapsed);
    WaitMs(kQueryHeardPauseMs);
    return kOk;
  }
  if (result == kErrCancelled) {
    LogMessage(log, kLogTrace, channel->Tag(), "QueryCommand canceled by user");
    return kErrCancelled;
  }
  if (result == kErrDeviceEchoes) {
    LogMessage(log, kLogError, channel->Tag(), "QueryCommand is hearing \"query\" -- a relay must be active (%d ms)",
               elapsed);
    return kErrRelayActive;
  }
  if (result > 0) {
    // Mode 1: every pass heard text, but none of it was a device name.
    LogMessage(log, kLogTrace, channel->Tag(), "QueryCommand heard no valid device name after %d tries (%d ms)",
               passes, elapsed);
    return kErrNoAnswer;
  }
  if (result == kErrPortClosed || result == kErrNoAnswer) {
    LogMessage(log, kLogTrace, channel->Tag(), "QueryCommand didn't get any answers after %d tries (%d ms)", passes,
               elapsed);
    return kErrNoAnswer;
  }
  LogMessage(log, kLogError, channel->Tag(), "QueryCommand failed with error %d (%d ms)", result, elapsed);
  return result;
}

int32_t LoginCommand(DeviceChannel* channel, const std::string& name) {
  if (!channel) return kErrMissingArgument;
  if (name.size() > kMaxNameChars) {
    LogMessage(channel->port.log, kLogError, channel->Tag(),
               "LoginCommand: Device name %s is wrong length (%d characters)", name.c_str(),
               static_cast<int>(name.size()));
    return kErrNameTooLong;
  }
  // An empty name sends a bare "login". Only the length is checked here, not the characters.
  const std::string command = name.empty() ? std::string("login\r") : "login " + name + "\r";
  std::string answer;
  const int32_t r = DeviceCommand(channel, command, '>', kLoginWaitMs, &answer, kLoginReplyBytes, nullptr);
  // An empty answer counts as a login. Any other answer must hold a '>' prompt, or the result is
  // kErrNotUnderstood.
  if (r == kErrEmptyAnswer) return kOk;
  if (r < 0) return r;
  return text::Contains(answer, '>') ? kOk : kErrNotUnderstood;
}

int32_t SendWake(DeviceChannel* channel) {
  if (!channel) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  const int8_t traceMode = channel->options.traceMode;
  if (traceMode == 2 || traceMode == 3) channel->trace("\r<Sending Query Mode wake sequence...>\r");

  bool pausing = true;
  bool tooSlow = false;
  int32_t sent = 0;
  for (; sent < kWakePackets; ++sent) {
    size_t written = 0;
    OSWrite(&channel->port, "\r", 1, &written);
    uint32_t hookMs = 0;
    // The time the hook takes is taken off the gap, so a 20 ms hook leaves a 35 ms wait. Once a
    // call takes kWakeGapMs or more, pausing stops for the rest of the sequence and tooSlow is
    // logged at the end.
    if (channel->options.progressHook && sent % kWakeHookEvery == 0) {
      const uint32_t before = TickMs();
      const bool goOn = channel->progress(sent, kWakePackets);
      hookMs = TickMs() - before;
      if (!goOn) {
        LogMessage(log, kLogTrace, channel->Tag(), "SendWake canceled by user after sending %d of %d packets",
                   sent + 1, kWakePackets);
        return kErrCancelled;
      }
      if (hookMs > kWakeGapMs - 1) {
        pausing = false;
        tooSlow = true;
      }
    }
    if (pausing && hookMs < kWakeGapMs) WaitMs(kWakeGapMs - hookMs);
  }
  if (tooSlow) LogMessage(log, kLogTrace, channel->Tag(), "SendWake executing too slow to send status (PIG status)!");
  LogMessage(log, kLogTrace, channel->Tag(), "SendWake sent %d packets", sent);
  return kOk;
}

}  // namespace orlo
