// The exchange shape the logger commands share: a command with the prompt
// as terminator, a 1500 ms wait, and the answer's value after its first CR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/device_channel.h"

namespace orlo {

constexpr uint32_t kLoggerWaitMs = 1500;

struct Reply {
  int32_t result = 0;  // DeviceCommand's result
  std::string text;
  uint32_t ms = 0;
};

inline Reply Ask(DeviceChannel* channel, const std::string& command, size_t replyBytes, char terminator = '>',
                 uint32_t waitMs = kLoggerWaitMs) {
  Reply reply;
  reply.result = DeviceCommand(channel, command, terminator, waitMs, &reply.text, replyBytes, &reply.ms);
  return reply;
}

// The text after the first '\r' of an answer (and one '\n'), or the whole
// answer when it has no '\r'.
inline std::string_view ValueAfterFirstCr(std::string_view answer) {
  const size_t cr = answer.find('\r');
  if (cr == std::string_view::npos) return answer;
  std::string_view rest = answer.substr(cr + 1);
  if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  return rest;
}

// The value line of an answer: the text after its first '\r' (and one
// '\n') up to the next '\r'. False when no line end follows the value: the
// answer was cut short, and a cut value is never taken.
inline bool ValueLine(std::string_view answer, std::string_view* line) {
  const std::string_view value = ValueAfterFirstCr(answer);
  const size_t end = value.find('\r');
  if (end == std::string_view::npos) return false;
  *line = value.substr(0, end);
  return true;
}

// A write is acknowledged by "OK" on new firmware, by the prompt after a
// line end on old firmware.
inline bool Acknowledged(const DeviceChannel& channel, std::string_view answer) {
  return channel.info.newFirmware ? answer.find("OK") != std::string_view::npos
                                  : answer.find("\r>") != std::string_view::npos;
}

}  // namespace orlo
