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

namespace {

constexpr int kResyncSends = 3;
constexpr int kResyncPrompts = 16;
constexpr const char* kResyncCommand = "get -ver\r";

// How many times text holds line as a whole line.
int CountLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const bool starts = at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
    const size_t end = at + line.size();
    const bool ends = end < text.size() && (text[end] == '\r' || text[end] == '\n');
    if (starts && ends) ++count;
  }
  return count;
}

// Brings the exchange back in step after a wait that ran out: answers
// carry no name of their command, so a late one can only be told from the
// next by asking for something known and discarding everything up to it.
// The device answers in order, so once every "get -ver" sent has had its
// version line, nothing older can follow. 1, or kErrPortClosed when the
// version lines did not all come.
int32_t Resynchronise(DeviceChannel* channel, uint32_t waitMs) {
  SerialPort* port = &channel->port;
  const std::string& versionLine = channel->info.versionText;
  std::string buffer(kReplyBufferBytes, '\0');
  std::string heard;
  int sent = 0;
  const uint32_t start = TickMs();
  OSPurge(port, 1);
  // Each send is followed by waits that end at a prompt (late answers come
  // first, each with its own); after the last send the outstanding version
  // lines are waited for once more. A device that never stops talking is
  // given up on.
  for (int round = 0; round <= kResyncSends; ++round) {
    if (round < kResyncSends) {
      size_t written = 0;
      const size_t length = std::char_traits<char>::length(kResyncCommand);
      if (OSWrite(port, kResyncCommand, length, &written) < 0 || written != length) return kErrPortClosed;
      ++sent;
    }
    for (int prompt = 0; prompt < kResyncPrompts; ++prompt) {
      const int32_t r = OSWait(port, waitMs, '>');
      if (r < 0) return kErrPortClosed;
      size_t got = 0;
      if (OSRead(port, buffer.data(), buffer.size(), &got) < 0) return kErrPortClosed;
      heard.append(buffer.data(), got);
      const bool inStep = versionLine.empty() ? heard.find('>') != std::string::npos
                                              : CountLines(heard, versionLine) >= sent;
      if (inStep) {
        LogMessage(port->log, kLogTrace, channel->Tag(), "DeviceCommand back in step after %d bytes (%d ms)",
                   static_cast<int>(heard.size()), static_cast<int>(TickMs() - start));
        return kOk;
      }
      if (r == 0) break;
    }
  }
  LogMessage(port->log, kLogError, channel->Tag(), "DeviceCommand could not get back in step with the device");
  return kErrPortClosed;
}

int32_t Exchange(DeviceChannel* channel, std::string_view command, char terminator, uint32_t timeoutMs,
                 std::string* reply, size_t capacity, uint32_t* elapsedMs, bool* waitRanOut);

}  // namespace

int32_t DeviceCommand(DeviceChannel* channel, std::string_view command, char terminator, uint32_t timeoutMs,
                      std::string* reply, size_t capacity, uint32_t* elapsedMs) {
  if (reply) reply->clear();
  if (elapsedMs) *elapsedMs = 0;
  if (!channel || command.empty()) return kErrMissingArgument;
  bool waitRanOut = false;
  int32_t r = Exchange(channel, command, terminator, timeoutMs, reply, capacity, elapsedMs, &waitRanOut);
  // Silence on every try ends the exchange as before (-21): the callers
  // stop, or log in again, which starts the exchange afresh.
  if (!waitRanOut || !channel->inStep || command == kResyncCommand || r == kErrPortClosed) return r;
  const uint32_t wait = timeoutMs + static_cast<uint32_t>(std::max<int32_t>(0, channel->options.extraWaitMs));
  // Whatever was taken may have been an earlier command's answer: asked
  // again once the exchange is in step.
  if (Resynchronise(channel, wait) < 0) return kErrPortClosed;
  waitRanOut = false;
  r = Exchange(channel, command, terminator, timeoutMs, reply, capacity, elapsedMs, &waitRanOut);
  if (!waitRanOut) return r;
  if (reply) reply->clear();
  return Resynchronise(channel, wait) < 0 ? kErrPortClosed : kErrNoAnswer;
}

namespace {

int32_t Exchange(DeviceChannel* channel, std::string_view command, char terminator, uint32_t timeoutMs,
                 std::string* reply, size_t capacity, uint32_t* elapsedMs, bool* waitRanOut) {
  if (reply) reply->clear();
  if (elapsedMs) *elapsedMs = 0;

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
    if (r == 0) *waitRanOut = true;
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

}  // namespace
}  // namespace orlo
