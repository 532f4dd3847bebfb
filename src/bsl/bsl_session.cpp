// Loader session: command framing on the wire, restarting the running
// firmware into its loader, the "$"/"P"/"#" handshake and the state check.
#include <cstdio>
#include <cstring>

#include "bsl/bsl_frame.h"
#include "bsl/host_bsl.h"
#include "link/result_codes.h"
#include "link/timing.h"

namespace orlo {
namespace {

constexpr const char* kTag = "OrloBSL";
constexpr uint32_t kCommandWaitMs = 1000;
constexpr uint32_t kAfterOpenMs = 1000;
constexpr uint32_t kAfterBootMs = 750;
constexpr uint32_t kCheckAnswerMs = 200;
constexpr uint32_t kRetryPauseMs = 175;
constexpr uint32_t kHandshakeAnswerMs = 100;
constexpr uint32_t kAfterCloseMs = 100;
constexpr int32_t kCommandBaud = 9600;
constexpr size_t kCommandReplyBytes = 20;
constexpr size_t kHandshakeReplyBytes = 31;

// Sends text and reads what came back after a fixed pause. Returns the
// driver code of a failure, else the count read (reply zero-terminated).
int32_t SendAndCollect(SerialPort* port, const char* text, uint32_t pauseMs, char* reply, size_t replyBytes) {
  // reply must hold replyBytes + 1 characters, because the whole buffer is cleared, terminator
  // slot included.
  std::memset(reply, 0, replyBytes + 1);
  size_t written = 0;
  int32_t r = OSWrite(port, text, std::strlen(text), &written);
  if (r < 0) return r;
  WaitMs(pauseMs);
  size_t got = 0;
  r = OSRead(port, reply, replyBytes, &got);
  if (r < 0) return r;
  reply[got] = '\0';
  return static_cast<int32_t>(got);
}

}  // namespace

// A default-built host takes the carried image and checks it against the build's expected length
// and character sum.
HostBSL::HostBSL(DiagLog* log) : HostBSL(log, BuildCarriedImage()) {}

HostBSL::HostBSL(DiagLog* log, const CarriedImage& image) {
  port.log = log;
  imageTitle = image.title ? image.title : "";
  imageDeviceType = image.deviceType;
  // When the image has no vectors, every entry defaults to 0xFFFF.
  for (int i = 0; i < kVectorCount; ++i) vectors[i] = image.vectors ? image.vectors[i] : 0xFFFF;

  // The carried image must be exactly the one the build was made with: its
  // length and the sum of its character codes are checked before any use.
  if (!image.text) {
    constructionError = kErrImageCheck;
    return;
  }
  imageText.assign(image.text, image.length);
  uint32_t sum = 0;
  // Characters are summed as signed bytes, as in the frame checksum, in wrap-around unsigned
  // arithmetic.
  for (char c : imageText) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  // A null text or a mismatch only sets constructionError to kErrImageCheck; the constructor still
  // completes.
  if (image.length != image.expectedLength || sum != image.expectedCharSum) constructionError = kErrImageCheck;
}

HostBSL::~HostBSL() { BSLDisconnect(); }

// Sends one framed command and classifies the reply. A reply with '+' as its first or second
// character is a success and returns the character count. Otherwise it returns the driver error,
// then kErrPortClosed for an empty reply, then -1 for anything else. reply must hold
// kCommandReplyBytes + 1 characters.
int32_t HostBSL::Exchange(char command, const std::string& payload, char terminator, char* reply,
                          uint32_t* elapsedMs) {
  std::string frame = BuildBSLFrame(command, payload.data(), payload.size());
  std::memset(reply, 0, kCommandReplyBytes + 1);
  const uint32_t start = TickMs();
  int32_t driverError = 0;

  // Stale input is purged first, so the reply read below belongs to this command.
  OSPurge(&port, 1);
  size_t written = 0;
  int32_t r = OSWrite(&port, frame.data(), frame.size(), &written);
  if (r < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLCommand got unexpected response (%d) from OCommWrite", r);
    driverError = r;
  }
  if (driverError == 0) {
    // Waits up to one second for the terminator, then reads at most 20 characters.
    r = OSWait(&port, kCommandWaitMs, terminator);
    if (r < 0) {
      LogMessage(port.log, kLogError, kTag, "BSLCommand got unexpected response (%d) from OCommWait", r);
      driverError = r;
    }
  }
  size_t got = 0;
  if (driverError == 0) {
    r = OSRead(&port, reply, kCommandReplyBytes, &got);
    if (r < 0) {
      LogMessage(port.log, kLogError, kTag, "BSLCommand got unexpected response (%d) from OCommRead", r);
      driverError = r;
      got = 0;
    }
  }
  reply[got] = '\0';
  if (elapsedMs) *elapsedMs = TickMs() - start;

  // Testing reply[1] is valid even after a one-character reply, because the buffer was cleared.
  if (got > 0 && (reply[0] == '+' || reply[1] == '+')) return static_cast<int32_t>(got);
  if (driverError != 0) return driverError;
  if (got == 0) return kErrPortClosed;
  return -1;  // '-' or '?' (refused), or anything else
}

int32_t HostBSL::BSLCommand(char command, const char* payload, size_t length, char terminator, char* reply,
                            uint32_t* elapsedMs) {
  // Only 'g' may go without a payload; length counts payload characters and is capped at
  // kBSLMaxPayload.
  if (!portOpen) return kErrPortClosed;
  if (length > static_cast<size_t>(kBSLMaxPayload)) return kErrOutOfRange;
  if (!reply) return kErrMissingArgument;
  if (!payload && command != 'g') return kErrMissingArgument;
  return Exchange(command, payload ? std::string(payload, length) : std::string(), terminator, reply, elapsedMs);
}

int32_t HostBSL::BSLCommand(char command, const uint32_t* values, size_t count, char terminator, char* reply,
                            uint32_t* elapsedMs, bool fiveDigits) {
  if (!portOpen) return kErrPortClosed;
  if (count > static_cast<size_t>(kBSLMaxValues)) return kErrOutOfRange;
  // values may be null only when count is zero, which sends an empty payload.
  if (!reply || (count > 0 && !values)) return kErrMissingArgument;
  return Exchange(command, FormatBSLValues(values, count, fiveDigits), terminator, reply, elapsedMs);
}

// Works in two phases. First, a boot line goes out at 9600 baud and the reply is read after 750
// ms. Second, at loaderBaud, it sends '\r' and expects '$', then sends 'P' and expects '#'. Each
// phase makes up to tries attempts.
int32_t HostBSL::BSLInvocation(uint32_t loaderBaud) {
  char reply[kHandshakeReplyBytes + 1];
  int32_t result = kOk;
  bool stopped = false;

  if (tries == 0) {
    result = kErrNoAnswer;
    LogMessage(port.log, kLogError, kTag, "BSLInvocation failed with error %d", result);
    return result;
  }

  // Phase 1: ask the running firmware to restart into its loader.
  for (uint32_t attempt = 0; attempt < tries && !stopped; ++attempt) {
    OSPurge(&port, 1);
    if (loaderBaud != static_cast<uint32_t>(kCommandBaud)) OSHostBaud(&port, kCommandBaud);
    char boot[32];
    std::snprintf(boot, sizeof boot, "boot %s\r", "YWFC");
    int32_t r = SendAndCollect(&port, boot, kAfterBootMs, reply, kHandshakeReplyBytes);
    if (r < 0) {
      LogMessage(port.log, kLogError, kTag, "BSLInvocation failed with error %d", r);
      return r;
    }
    // Replies are tested in this order. "ERROR" and an empty reply are retried after a pause. A
    // missing loader stops with kErrNoLoader, '?' means the loader already runs, and anything else
    // stops.
    if (std::strstr(reply, "ERROR")) {
      result = kErrWrongLoaderAnswer;
      WaitMs(kRetryPauseMs);
    } else if (std::strstr(reply, "OrloBSL MISSING")) {
      result = kErrNoLoader;
      stopped = true;
    } else if (std::strchr(reply, '?')) {
      result = kErrLoaderActive;
      stopped = true;
    } else if (reply[0] == '\0') {
      result = kErrNoLoader;
      WaitMs(kRetryPauseMs);
    } else {
      // "OK" or "$" (the loader already waiting) or anything else: go on
      // with the result so far.
      if (std::strstr(reply, "OK") || std::strchr(reply, '$')) result = kOk;
      stopped = true;
    }
  }

  // When the loader already answers with '?', the handshake is skipped and the call counts as a
  // success.
  if (result == kErrLoaderActive) {
    LogMessage(port.log, kLogEvent, kTag, "BSLInvocation found the OrloBSL already active");
    return kOk;
  }
  if (!stopped || result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLInvocation failed with error %d", result);
    return result;
  }

  // Phase 2: connect to the waiting loader at its rate.
  if (loaderBaud != static_cast<uint32_t>(kCommandBaud)) {
    int32_t r = OSHostBaud(&port, static_cast<int32_t>(loaderBaud));
    if (r < 0) {
      LogMessage(port.log, kLogError, kTag, "BSLInvocation failed with error %d", r);
      return r;
    }
  }
  for (uint32_t attempt = 1; attempt <= tries; ++attempt) {
    int32_t r = SendAndCollect(&port, "\r", kHandshakeAnswerMs, reply, kHandshakeReplyBytes);
    if (r < 0) {
      result = r;
      break;
    }
    // A reply that does not start with '$' is retried at once, without the pause.
    if (reply[0] != '$') {
      result = kErrNoLoader;
      continue;
    }
    OSPurge(&port, 1);
    r = SendAndCollect(&port, "P", kHandshakeAnswerMs, reply, kHandshakeReplyBytes);
    if (r < 0) {
      result = r;
      break;
    }
    if (std::strchr(reply, '#')) {
      LogMessage(port.log, kLogEvent, kTag, "BSLInvocation successful (%d tries)", static_cast<int>(attempt));
      return kOk;
    }
    result = kErrWrongLoaderAnswer;
    WaitMs(kRetryPauseMs);
  }
  LogMessage(port.log, kLogError, kTag, "BSLInvocation failed with error %d", result);
  return result;
}

// Opens the port at baud, or only changes the rate if the port is open, then sends '\r' and reads
// for 200 ms. The result is kErrLoaderActive for '?', kErrLoaderWaiting for '$', kErrPortClosed
// for silence, or a driver error.
int32_t HostBSL::BSLCheck(const char* portName, uint32_t baud) {
  if (portOpen) {
    OSHostBaud(&port, static_cast<int32_t>(baud));
  } else {
    int32_t r = OSOpen(&port, portName, static_cast<int32_t>(baud));
    if (r < 0) {
      LogMessage(port.log, kLogError, kTag, "BSLCheck received error while opening serial port (%d)", r);
      return r;
    }
    portOpen = true;
  }
  WaitMs(kAfterOpenMs);
  OSPurge(&port, 1);
  char reply[kHandshakeReplyBytes + 1];
  int32_t r = SendAndCollect(&port, "\r", kCheckAnswerMs, reply, kHandshakeReplyBytes);
  if (r < 0) return r;
  if (std::strchr(reply, '?')) {
    LogMessage(port.log, kLogEvent, kTag, "BSLCheck found the OrloBSL already active");
    return kErrLoaderActive;
  }
  if (std::strchr(reply, '$')) {
    LogMessage(port.log, kLogEvent, kTag, "BSLCheck found the OrloBSL waiting for a connection");
    return kErrLoaderWaiting;
  }
  LogMessage(port.log, kLogTrace, kTag, "BSLCheck didn't get a response from the OrloBSL");
  return kErrPortClosed;
}

// Opens at 9600 baud, runs BSLInvocation, then reads the loader version with 'g', up to tryCount
// times. progress and tries are stored first, because the later calls read them. The positive
// version is returned and kept in loaderVersion; any failure closes the port.
int32_t HostBSL::BSLConnect(const char* portName, uint32_t loaderBaud, bool withProgress, uint32_t tryCount) {
  if (!portName || !*portName) return kErrMissingArgument;
  progress = withProgress;
  tries = tryCount;

  int32_t result = OSOpen(&port, portName, kCommandBaud);
  if (result < 0) {
    LogMessage(port.log, kLogError, kTag, "BSLConnect received error while opening serial port (%d)", result);
    return result;
  }
  portOpen = true;
  WaitMs(kAfterOpenMs);

  result = kErrNoAnswer;
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    int32_t r = BSLInvocation(loaderBaud);
    if (r < 0) {
      // A device left in its loader by an interrupted update is taken over.
      if (BSLCheck(portName, loaderBaud) != kErrLoaderActive) {
        result = r;
        break;
      }
    }
    char reply[kCommandReplyBytes + 1];
    uint32_t elapsed = 0;
    r = BSLCommand('g', nullptr, 0, '\r', reply, &elapsed);
    if (r < 0 || std::strstr(reply, "ERROR")) {
      result = r < 0 ? r : kErrWrongLoaderAnswer;
      WaitMs(kRetryPauseMs);
      continue;
    }
    int version = 0;
    // A reply of "+12+" gives version 12. A reply that does not parse is retried without a pause.
    if (std::sscanf(reply, "+%d+", &version) == 1) {
      loaderVersion = version;
      result = version;
      break;
    }
    result = kErrWrongLoaderAnswer;
  }

  // With tries at zero no attempt is made, and kErrNoAnswer closes the port.
  if (result < 0) {
    BSLDisconnect();
    LogMessage(port.log, kLogError, kTag, "BSLConnect failed to connect to device (error %d)", result);
  } else {
    LogMessage(port.log, kLogEvent, kTag, "BSLConnect connected to device running OrloBSL version %d", result);
  }
  return result;
}

int32_t HostBSL::BSLDisconnect() {
  // Calling this twice is harmless: the flag clears even when OSClose fails, and OSClose's code is
  // returned.
  if (!portOpen) return 0;
  int32_t r = OSClose(&port);
  portOpen = false;
  WaitMs(kAfterCloseMs);
  return r;
}

}  // namespace orlo
