// The command channel object and DeviceCommand, the one request/reply
// exchange of the instrument protocol.
#include <algorithm>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_channel.h"
#include "protocol/device_connect.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

constexpr uint32_t kSilencePauseMs = 50;

// A command made only of line ends (the login's "\r\n\r") has no text
// that an echo could be recognised by.
bool HasText(std::string_view command) {
  for (char c : command) {
    if (c != '\r' && c != '\n') return true;
  }
  return false;
}

// The first word of a line, up to a blank or a colon.
std::string_view FirstWord(std::string_view line) {
  const size_t end = line.find_first_of(" :");
  return line.substr(0, end);
}

}  // namespace

bool IsRefusalAnswer(std::string_view answer) {
  size_t from = 0;
  while (from < answer.size()) {
    size_t end = answer.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(from, end - from);
    while (!line.empty() && (line.front() == ' ' || line.front() == '>')) line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line == "?") return true;
    const std::string_view word = FirstWord(line);
    if (word == "ERROR" || word == "Unsupported") return true;
    from = end + 1;
  }
  return false;
}

DeviceChannel::DeviceChannel(DiagLog* log) {
  port.log = log;
  port.waitBuffer = readBuffer_.data();
  port.bufferOwned = false;
}

DeviceChannel::~DeviceChannel() {
  if (Connected()) DisconnectDevice(this, false);
}

const char* DeviceChannel::Tag() const { return port.portName.empty() ? "OrloSerial" : port.portName.c_str(); }

int32_t DeviceCommand(DeviceChannel* channel, std::string_view command, char terminator, uint32_t timeoutMs,
                      std::string* reply, size_t capacity, uint32_t* elapsedMs) {
  if (reply) reply->clear();
  if (elapsedMs) *elapsedMs = 0;
  if (!channel || command.empty()) return kErrMissingArgument;

  SerialPort* port = &channel->port;
  DiagLog* log = port->log;
  const int32_t tries = std::max<int32_t>(1, channel->tries);
  const int8_t traceMode = channel->options.traceMode;
  const uint32_t wait = timeoutMs + static_cast<uint32_t>(std::max<int32_t>(0, channel->options.extraWaitMs));
  const uint32_t start = TickMs();
  const bool echoable = HasText(command);

  std::string answer(kReplyBufferBytes, '\0');
  size_t got = 0;
  int32_t result = kOk;
  int32_t silent = 0;

  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    OSPurge(port, 1);
    got = 0;

    size_t written = 0;
    int32_t r = OSWrite(port, command.data(), command.size(), &written);
    if (r >= 0 && written != command.size()) r = kErrPortClosed;
    if (traceMode == 2 || traceMode == 3) channel->trace(command);
    if (r < 0) {
      LogMessage(log, kLogTrace, channel->Tag(), "DeviceCommand got unexpected response (%d) from OCommWrite", r);
      result = r;
      break;
    }
    r = OSWait(port, wait, terminator);
    if (r < 0) {
      LogMessage(log, kLogTrace, channel->Tag(), "DeviceCommand got unexpected response (%d) from OCommWait", r);
      result = r;
      break;
    }
    r = OSRead(port, answer.data(), kReplyBufferBytes, &got);
    if (r < 0) {
      LogMessage(log, kLogTrace, channel->Tag(), "DeviceCommand got unexpected response (%d) from OCommRead", r);
      result = r;
      got = 0;
      break;
    }
    if (got == 0) {
      ++silent;
      WaitMs(kSilencePauseMs);
      result = kErrNoAnswer;
      continue;
    }

    const std::string_view heard(answer.data(), got);
    if (traceMode == 1 || traceMode == 3) channel->trace(heard);
    if (echoable && text::Contains(heard, command)) {
      LogMessage(log, kLogError, channel->Tag(),
                 "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
      result = kErrDeviceEchoes;
      break;
    }
    if (IsRefusalAnswer(heard)) {
      result = kErrCommandRefused;
      continue;
    }
    result = kOk;
    break;
  }

  const uint32_t elapsed = TickMs() - start;
  if (elapsedMs) *elapsedMs = elapsed;
  if (silent == tries) result = kErrPortClosed;
  if (result < 0) return result;

  answer.resize(got);
  if (reply && capacity > 0) {
    const size_t copied = std::min(got, capacity - 1);
    reply->assign(answer, 0, copied);
    if (copied < got) {
      const std::string shown(text::TrimLineEnd(command));
      LogMessage(log, kLogTrace, channel->Tag(), "DeviceCommand got %d more bytes than expected (%s)",
                 static_cast<int>(got - copied), shown.c_str());
    }
  }
  if (answer.compare(0, 3, "\r\r>") == 0) {
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceCommand: device returned empty answer");
    if (reply) reply->clear();
    return kErrEmptyAnswer;
  }
  return static_cast<int32_t>(got);
}

}  // namespace orlo
