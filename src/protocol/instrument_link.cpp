// The instrument session: connect and identify, access-code login,
// disconnect, and a plain command that must be answered "OK".
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"

#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/access_code.h"
#include "protocol/device_connect.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// The access-code login waits this long before it starts and again before it returns, whether it
// succeeded or not.
constexpr uint32_t kLoginSettleMs = 1000;
// Each character of the login line is written on its own with this gap after it, so a line of n
// characters takes about n × 250 ms per try, plus one more gap before the prompt is asked for.
constexpr uint32_t kLoginCharGapMs = 250;
constexpr uint32_t kLoginAnswerMs = 6000;
// DeviceCommand keeps at most capacity - 1 characters, so at most 31 of the login answer are
// searched for "OK" or the code.
constexpr size_t kLoginReplyBytes = 32;
constexpr int kLoginTries = 3;
constexpr uint32_t kLogoutWaitMs = 2000;
constexpr size_t kLogoutReplyBytes = 32;
constexpr uint32_t kAfterDisconnectMs = 100;
constexpr uint32_t kRunCommandWaitMs = 9500;
constexpr size_t kRunCommandReplyBytes = 128;
constexpr int kRunCommandTries = 3;
constexpr uint32_t kRunCommandPauseMs = 1000;

}  // namespace

InstrumentLink::InstrumentLink(DiagLog* diagLog) : log(diagLog), channel(diagLog) {}

InstrumentLink::~InstrumentLink() = default;

// Forgets everything learnt about the device and its settings; the channel and its connection are
// left as they are.
void InstrumentLink::ClearSession() {
  info = DeviceInfo{};
  store = SettingsStore{};
  identityType = 0;
  identity = DeviceIdentity{};
  eqn.records.clear();
  user.records.clear();
  settingsValid = false;
  savedFlags = 0;
  settingsFailed = 0;
}

// Connects by cable at baudCode, reads the device settings and parses the identity from their
// version text; serialTries goes through ConfigureProtocol, so its 0 means 3 and a value above 12
// is refused.
int32_t InstrumentLink::OPConnect(const std::string& portName, int32_t baudCode, int32_t serialTries,
                                  DeviceIdentity* outIdentity) {
  if (portName.empty() || !outIdentity) return kErrMissingArgument;

  ProtocolOptions options;
  options.serialTries = serialTries;
  int32_t r = ConfigureProtocol(&channel, &options, true);
  if (r < 0) {
    LogMessage(log, kLogError, kProtocolTag, "OPConnect received error %d trying to configure ORVID_Prototcol", r);
    return r;
  }

  ConnectRequest request;
  request.portName = portName;
  request.kind = kConnectionCable;
  DeviceInfo found;
  // A code outside the table (0..8) gives -11 without opening the port, and that code reaches the
  // error log below.
  if (baudCode < 0 || baudCode >= kBaudCodes) {
    r = kErrOutOfRange;
  } else {
    request.baudCode = static_cast<uint8_t>(baudCode);
    r = ConnectDevice(&channel, &request);
  }
  // Each step runs only after a positive result from the one before, so the first failure's code
  // is the one the switch sees.
  if (r > 0) {
    uint32_t flags = 0;
    r = DeviceSettings(&channel, &found, &flags, 0);
  }
  if (r > 0) r = ParseIdentityReply(found.versionText.c_str(), outIdentity);

  // A firmware that parsed but cannot be updated is refused before the switch runs.
  if (r > 0 && !outIdentity->updatable) {
    LogMessage(log, kLogError, kProtocolTag, "OPConnect this firmware version is not supported");
    return kErrNotSupported;
  }
  switch (r) {
    case kErrNothingListening:
      LogMessage(log, kLogEvent, kProtocolTag, "OPConnect couldn't connect.");
      return r;
    case kErrLoaderActive:
    case kErrLoaderWaiting:
      LogMessage(log, kLogEvent, kProtocolTag, "OPConnect found the OrloBSL listening (%d)", r);
      return r;
    // A garbled or echoed version answer is reported as an unsupported device, not as a link
    // fault.
    case kErrNotUnderstood:
    case kErrDeviceEchoes:
      LogMessage(log, kLogError, kProtocolTag, "OPConnect this device must not be supported");
      return kErrNotSupported;
    default: break;
  }
  if (r < 0) {
    LogMessage(log, kLogError, kProtocolTag, "OPConnect received error %d trying to connect to device", r);
    return r;
  }

  // Only what the device is comes from the connection: logger settings
  // captured before a restart stay in the copy for their restore.
  CopyDeviceIdentity(found, &info);
  // This is set after the copy, so it is true whatever DeviceSettings found.
  info.newFirmware = true;
  identityType = outIdentity->type;
  identity = *outIdentity;
  // From here on an answer that comes after its wait is never taken for the
  // next command's (DeviceCommand resynchronises).
  channel.inStep = true;
  LogMessage(log, kLogEvent, kProtocolTag, "OPConnect successfully connected to device");
  return kOk;
}

// Up to 3 tries; every failure, a write error included, ends as kErrLoginFailed.
int32_t InstrumentLink::OPLogin() {
  WaitMs(kLoginSettleMs);
  const uint32_t start = TickMs();
  const std::string login = std::string("login *") + kAccessCode;
  std::string heard;
  int32_t result = kErrLoginFailed;

  for (int attempt = 0; attempt < kLoginTries; ++attempt) {
    OSPurge(&channel.port, 1);
    int32_t w = 0;
    for (char c : login) {
      size_t written = 0;
      w = OSWrite(&channel.port, &c, 1, &written);
      if (w < 0) break;
      WaitMs(kLoginCharGapMs);
    }
    if (w < 0) {
      result = w;
      break;
    }
    WaitMs(kLoginCharGapMs);
    // The prompt request is made only of line ends, so an answer that repeats it is never taken
    // for an echo.
    const int32_t r = DeviceCommand(&channel, "\r\n\r", '>', kLoginAnswerMs, &heard, kLoginReplyBytes, nullptr);
    if (r > 0 && (text::Contains(heard, "OK") || text::Contains(heard, kAccessCode))) {
      result = kOk;
      break;
    }
    // An answer that holds neither is a refusal, not a login.
    result = r > 0 ? kErrLoginFailed : r;
  }

  const int elapsed = static_cast<int>(TickMs() - start);
  if (result < 0) {
    LogMessage(log, kLogError, kProtocolTag, "OPConnect couldn't log into the device (%d ms): heard \"%s\"", elapsed,
               text::Printable(heard).c_str());
    result = kErrLoginFailed;
  } else {
    LogMessage(log, kLogError, kProtocolTag, "OPConnect successfully logged into the device (%d ms)", elapsed);
  }
  WaitMs(kLoginSettleMs);
  return result;
}

int32_t InstrumentLink::OPDisconnect(bool sendLogout) {
  // The logout may go unanswered; nothing follows it to be kept in step.
  channel.inStep = false;
  // The logout is sent only to a device whose identity needs a login; its result is ignored, and
  // only the disconnect's code is returned.
  if (sendLogout && identity.needsLogin && channel.Connected()) {
    std::string ignored;
    DeviceCommand(&channel, "logout\r", '>', kLogoutWaitMs, &ignored, kLogoutReplyBytes, nullptr);
  }
  const int32_t r = DisconnectDevice(&channel, false);
  WaitMs(kAfterDisconnectMs);
  return r;
}

// Up to 3 tries, 1 s apart; success needs "OK" within the first 127 characters of the answer.
int32_t InstrumentLink::OPRunCommand(const std::string& command) {
  const std::string shown(text::TrimLineEnd(command));
  int32_t r = kErrMissingArgument;
  for (int attempt = 0; attempt < kRunCommandTries; ++attempt) {
    std::string reply;
    uint32_t ms = 0;
    r = DeviceCommand(&channel, command, '>', kRunCommandWaitMs, &reply, kRunCommandReplyBytes, &ms);
    // A command holding "user" is sent once, and its exchange code is returned as it is, without
    // looking for "OK".
    if (text::Contains(command, "user")) {
      LogMessage(log, kLogError, kProtocolTag, "\"%s\" returned %d (%d ms)", shown.c_str(), r, static_cast<int>(ms));
      return r;
    }
    if (r > 0 && text::Contains(reply, "OK")) return kOk;
    // An answer without "OK" did not confirm the command.
    if (r > 0) r = kErrNotUnderstood;
    LogMessage(log, kLogError, kProtocolTag, "\"%s\" failed with error %d (%d ms)", shown.c_str(), r,
               static_cast<int>(ms));
    if (attempt + 1 < kRunCommandTries) WaitMs(kRunCommandPauseMs);
  }
  return r;
}

}  // namespace orlo
