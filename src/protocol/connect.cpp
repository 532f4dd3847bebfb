// Connecting a command channel to a device and letting it go again: options,
// the port, identification or radio login, and the baud rate negotiation.
#include <algorithm>
#include <string>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_connect.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"
#include "protocol/text_scan.h"

namespace orlo {
namespace {

// Every connection opens and logs in at this rate; DeviceLogin and DisconnectDevice return the
// host to it.
constexpr int32_t kBaseBaud = 9600;
constexpr int32_t kDefaultSerialTries = 3;
constexpr int32_t kDefaultRadioTries = 5;
// Tries of the radio module setup at connect time.
constexpr int32_t kRadioSetupTries = 3;
// The largest extraWaitMs that ConfigureProtocol accepts.
constexpr int32_t kMaxExtraWaitMs = 30000;
constexpr uint32_t kSetBaudWaitMs = 1500;
constexpr size_t kSetBaudReplyBytes = 32;
// Pause before the next "set -baud" try after a closed port while the host is still at 9600.
constexpr uint32_t kSetBaudSilencePauseMs = 1500;
constexpr uint32_t kAfterSetBaudMs = 100;
constexpr uint32_t kAfterOpenMs = 100;
constexpr uint32_t kLogoutPauseMs = 100;
constexpr size_t kLogoutReplyBytes = 31;
// info.name keeps at most this many characters of the name the radio login used.
constexpr size_t kMaxNameChars = 8;

struct BaudCode {
  int32_t rate;
  int32_t code;
};
// The code sent in "set -baud <code>"; a rate not listed here gets -1 from DeviceBaudCode.
constexpr BaudCode kDeviceBaudCodes[] = {{9600, 0},   {19200, 1},  {38400, 2},  {57600, 3},
                                         {115200, 4}, {230400, 5}, {460800, 6}};

// Leaves the request kind at kConnectionNone, the same state a failed open leaves in
// ConnectDevice.
void MarkUnconnected(DeviceChannel* channel) {
  OSClose(&channel->port);
  channel->request.kind = kConnectionNone;
}

// Identifies the device with VerCommand, then moves the device first and the host second to the
// requested rate. baudCode is in and out: it stays as given when the rate changed and becomes
// kBaudCode9600 otherwise.
int32_t CableLogin(DeviceChannel* channel, uint8_t* baudCode) {
  DiagLog* log = channel->port.log;
  const int32_t r = VerCommand(channel, true);
  // A closed port during identification means no device answered on the cable.
  if (r == kErrPortClosed) {
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin: nothing is listening over the serial port");
    return kErrNothingListening;
  }
  if (r < 0) {
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin failed with error %d", r);
    return r;
  }

  // A code beyond the host table is treated as a request for 9600.
  const int32_t rate = *baudCode < kBaudCodes ? kBaudTable[*baudCode] : kBaseBaud;
  // Without the capability, or when the port already runs at the requested rate, no negotiation
  // takes place.
  if ((channel->info.capabilities & kCapChangesBaud) == 0 || rate == channel->port.baud) {
    *baudCode = kBaudCode9600;
    return kOk;
  }
  // A rate the device has no code for would leave the two ends at different
  // rates: the device would fall back to 9600 while the host moved on.
  const int32_t agreed = DeviceBaudCode(rate) < 0 ? kErrOutOfRange : SetBaudCommand(channel, rate);
  if (agreed > 0) {
    const int32_t h = OSHostBaud(&channel->port, rate);
    // The device has already moved, so a host that cannot follow leaves the two ends at different
    // rates.
    if (h < 0) {
      LogMessage(log, kLogError, channel->Tag(), "DeviceLogin: host reports it can't change baud (error %d)", h);
      return kErrNothingListening;
    }
  } else {
    // A refused or failed device change is not an error: both ends stay at 9600, and the returned
    // code says so.
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin: device didn't change baud rate (error %d)", agreed);
    *baudCode = kBaudCode9600;
  }
  return kOk;
}

// Runs at most two rounds, the second only after one SendWake. An empty name is first asked for
// with QueryCommand, and then LoginCommand is sent with the name.
int32_t RadioLogin(DeviceChannel* channel, std::string* name, uint8_t* baudCode) {
  DiagLog* log = channel->port.log;
  bool woken = false;
  int32_t r = kOk;
  for (;;) {
    bool ended = false;
    if (name->empty()) {
      const int32_t q = QueryCommand(channel, name, 1);
      if (q == kErrCancelled) return kErrCancelled;
      r = q;
      // Only a closed port or no answer lets the round go on to a wake-up; any other query error
      // ends the login.
      if (q < 0 && q != kErrPortClosed && q != kErrNoAnswer) ended = true;
    }
    if (!ended && !name->empty()) {
      r = LoginCommand(channel, *name);
      if (r > 0) {
        channel->info.name = name->substr(0, kMaxNameChars);
        break;
      }
      // A failed login is worth a wake-up only when the port was closed.
      if (r != kErrPortClosed) ended = true;
    }
    // woken allows a single SendWake, so the loop makes at most two rounds.
    if (ended || woken) break;
    woken = true;
    if (SendWake(channel) == kErrCancelled) return kErrCancelled;
  }

  if (r == kErrPortClosed || r == kErrNoAnswer) {
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin: nothing is listening over the radio");
    return kErrNothingListening;
  }
  // An echoing device over the radio is reported as an active relay.
  if (r == kErrDeviceEchoes) {
    LogMessage(log, kLogError, channel->Tag(), "DeviceLogin thinks a relay must be active");
    return kErrRelayActive;
  }
  if (r < 0) {
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin failed with error %d", r);
    return r;
  }
  // The query succeeded in both rounds but gave no name.
  if (name->empty()) {
    LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin: nothing is listening over the radio");
    return kErrNothingListening;
  }
  *baudCode = kBaudCode9600;
  return kOk;
}

}  // namespace

// Linear search of kDeviceBaudCodes, e.g. 57600 gives 3 and 14400 gives -1.
int32_t DeviceBaudCode(int32_t rate) {
  for (const BaudCode& b : kDeviceBaudCodes) {
    if (b.rate == rate) return b.code;
  }
  return -1;
}

int32_t SetBaudCommand(DeviceChannel* channel, int32_t rate) {
  if (!channel) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  // Only devices with newFirmware accept "set -baud".
  if (!channel->info.newFirmware) {
    LogMessage(log, kLogTrace, channel->Tag(), "SetBaudCommand: device (%s) can't change baud rate",
               channel->info.name.c_str());
    return kErrCannotChangeBaud;
  }
  int32_t code = DeviceBaudCode(rate);
  // An unknown rate is not refused: the command asks for 9600 (code 0) instead.
  if (code < 0) {
    LogMessage(log, kLogTrace, channel->Tag(), "SetBaudCommand: unsupported baud rate %d, using 9600", rate);
    code = 0;
    rate = kBaseBaud;
  }
  const std::string command = "set -baud " + std::to_string(code) + "\r";
  const uint32_t start = TickMs();
  int32_t result = kErrNoAnswer;
  // At least one try even when channel->tries is zero or negative; the reply is read up to the 'K'
  // of "OK".
  for (int32_t attempt = 0; attempt < std::max<int32_t>(1, channel->tries); ++attempt) {
    std::string answer;
    uint32_t ms = 0;
    const int32_t r = DeviceCommand(channel, command, 'K', kSetBaudWaitMs, &answer, kSetBaudReplyBytes, &ms);
    if (r == kErrPortClosed) {
      // When the target is 9600, a closed-port result counts as success; for any other rate it is
      // retried.
      if (rate == kBaseBaud) {
        result = kOk;
        break;
      }
      result = kErrPortClosed;
      if (channel->port.baud == kBaseBaud) WaitMs(kSetBaudSilencePauseMs);
      continue;
    }
    if (r < 0) {
      result = r;
      continue;
    }
    if (text::Contains(answer, "OK")) {
      LogMessage(log, kLogTrace, channel->Tag(), "SetBaudCommand set device baud rate to %d (%d ms)", rate,
                 static_cast<int>(TickMs() - start));
      result = kOk;
      break;
    }
    result = kErrNotUnderstood;
    // A bare prompt without "OK" is retried; any other text ends the tries with kErrNotUnderstood.
    if (text::Contains(answer, "\r>")) {
      LogMessage(log, kLogTrace, channel->Tag(), "SetBaudCommand failed (heard prompt): trying again (%d ms)",
                 static_cast<int>(TickMs() - start));
      continue;
    }
    LogMessage(log, kLogTrace, channel->Tag(), "SetBaudCommand failed: heard: %s (%d ms)",
               text::Printable(answer).c_str(), static_cast<int>(TickMs() - start));
    break;
  }
  if (result < 0) {
    LogMessage(log, kLogError, channel->Tag(), "SetBaudCommand failed with error %d (%d ms)", result,
               static_cast<int>(TickMs() - start));
  }
  // The pause follows every call, whether it succeeded or not.
  WaitMs(kAfterSetBaudMs);
  return result;
}

int32_t DeviceLogin(DeviceChannel* channel, std::string* name, uint8_t* baudCode) {
  if (!channel || !name || !baudCode) return kErrMissingArgument;
  DiagLog* log = channel->port.log;
  // The host goes to 9600 first because the device is expected at that rate at login.
  if (channel->port.baud != kBaseBaud) {
    const int32_t h = OSHostBaud(&channel->port, kBaseBaud);
    if (h < 0) {
      LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin: host reports it can't change baud (error %d)", h);
      return kErrNothingListening;
    }
  }
  const int32_t r = channel->IsRadio() ? RadioLogin(channel, name, baudCode) : CableLogin(channel, baudCode);
  if (r < 0) return r;
  LogMessage(log, kLogTrace, channel->Tag(), "DeviceLogin communicating with a device running %s at %d baud",
             channel->info.versionText.c_str(), channel->port.baud);
  return kOk;
}

// With set false the channel's options are copied out. With set true they are checked before
// anything is stored, so a rejected set leaves the channel unchanged. Tries must lie in
// 0..kMaxTries, where 0 means the default (3 for serial, 5 for radio), traceMode in 0..3 and
// extraWaitMs in 0..30000.
int32_t ConfigureProtocol(DeviceChannel* channel, ProtocolOptions* options, bool set) {
  if (!channel || !options) return kErrMissingArgument;
  if (!set) {
    *options = channel->options;
    return kOk;
  }
  if (options->serialTries < 0 || options->serialTries > kMaxTries || options->radioTries < 0 ||
      options->radioTries > kMaxTries) {
    return kErrOutOfRange;
  }
  if (options->traceMode < 0 || options->traceMode > 3) return kErrOutOfRange;
  if (options->extraWaitMs < 0 || options->extraWaitMs > kMaxExtraWaitMs) return kErrOutOfRange;
  channel->options = *options;
  if (channel->options.serialTries == 0) channel->options.serialTries = kDefaultSerialTries;
  if (channel->options.radioTries == 0) channel->options.radioTries = kDefaultRadioTries;
  // The try count in force follows the kind of link currently requested.
  channel->tries = channel->IsRadio() ? channel->options.radioTries : channel->options.serialTries;
  return kOk;
}

int32_t ConnectDevice(DeviceChannel* channel, ConnectRequest* request) {
  if (!channel || !request) return kErrMissingArgument;
  // A negative channel status refuses every connect until it is cleared.
  if (channel->status < 0) return channel->status;
  channel->info = DeviceInfo{};
  channel->resets = 0;

  switch (request->kind) {
    case kConnectionCable: channel->tries = channel->options.serialTries; break;
    case kConnectionRadio: channel->tries = channel->options.radioTries; break;
    case kConnectionNone: return kErrOutOfRange;
    // These kinds are recognised but not offered; any kind not named here is an argument error.
    case 20:
    case 40:
    case 100:
    case 110:
    case 120: return kErrNotAvailable;
    default: return kErrMissingArgument;
  }
  if (channel->tries <= 0) channel->tries = request->kind == kConnectionRadio ? kDefaultRadioTries : kDefaultSerialTries;
  // A baud code of 0 in the request means 9600; the adjusted code is later reported back through
  // request.
  if (request->baudCode == 0) request->baudCode = kBaudCode9600;
  if (request->baudCode >= kBaudCodes) return kErrOutOfRange;
  // An open port with the same name is reused; otherwise the port is (re)opened at 9600.
  const bool portReady = channel->Connected() && channel->port.handle != kNoPortHandle &&
                         channel->port.portName == request->portName;
  if (!portReady) {
    const int32_t r = OSOpen(&channel->port, request->portName.c_str(), kBaseBaud);
    if (r < 0) {
      channel->request.kind = kConnectionNone;
      return r;
    }
  }
  // The request is stored before login, because DeviceLogin writes the name and baud code into
  // channel->request, and they are copied back to the caller afterwards.
  channel->request = *request;
  WaitMs(kAfterOpenMs);

  if (request->kind == kConnectionRadio && request->radioSetup) {
    // The local radio module goes to the logger's channel first.
    channel->tries = kRadioSetupTries;
    // Kx1Config receives copies, so the request's radio channel values stay untouched.
    int32_t rch = request->radioChannel;
    int32_t rsch = request->radioSubChannel;
    uint32_t radioFlags = logbit::kRch | logbit::kRsch;
    const int32_t k = Kx1Config(channel, &rch, &rsch, nullptr, kModeWrite, &radioFlags);
    if (k != kOk) {
      if (!channel->options.keepPortOpen) MarkUnconnected(channel);
      return kErrRadioSetup;
    }
    // Setup uses its own three tries; afterwards the radio try count is restored, falling back to
    // 5.
    channel->tries = channel->options.radioTries > 0 ? channel->options.radioTries : kDefaultRadioTries;
  }

  const int32_t r = DeviceLogin(channel, &channel->request.deviceName, &channel->request.baudCode);
  request->baudCode = channel->request.baudCode;
  request->deviceName = channel->request.deviceName;
  // Unless keepPortOpen is set, a failed login closes the port; the caller still receives the name
  // and code gathered.
  if (r < 0 && !channel->options.keepPortOpen) MarkUnconnected(channel);
  return r;
}

int32_t DisconnectDevice(DeviceChannel* channel, bool skipLogout) {
  // 0 when there is nothing to disconnect, which is neither success nor an error code.
  if (!channel || !channel->Connected()) return 0;
  DiagLog* log = channel->port.log;
  int32_t result = kErrNoAnswer;

  if (!channel->IsRadio()) {
    // The device goes back to the rate every connection starts at.
    if (channel->port.baud != kBaseBaud) SetBaudCommand(channel, kBaseBaud);
    result = kOk;
  } else if (skipLogout) {
    result = kOk;
  } else {
    // The radio is released by sending "logout" and then logging in again by name; silence after
    // that login means the radio link has closed.
    const std::string login = "login " + channel->info.name + "\r";
    for (int32_t attempt = 0; attempt < std::max<int32_t>(1, channel->tries); ++attempt) {
      OSPurge(&channel->port, 1);
      size_t written = 0;
      OSWrite(&channel->port, "logout\r", 7, &written);
      WaitMs(kLogoutPauseMs);
      OSWrite(&channel->port, login.data(), login.size(), &written);
      char heard[kLogoutReplyBytes];
      size_t got = 0;
      const int32_t r = OSRead(&channel->port, heard, sizeof heard, &got);
      // If every try hears an answer, the result stays kErrNoAnswer.
      if (r >= 0 && got == 0) {
        result = kOk;  // the radio link is closed: nobody answers the login
        break;
      }
      LogMessage(log, kLogTrace, channel->Tag(), "DisconnectDevice: Device didn't disconnect, retrying");
    }
  }

  // The device info is cleared whatever the logout achieved.
  channel->info = DeviceInfo{};
  channel->resets = 0;
  if (channel->options.keepPortOpen) {
    // A kept port is returned to 9600; when the host cannot change, the port is closed after all.
    const int32_t h = OSHostBaud(&channel->port, kBaseBaud);
    if (h < 0) {
      MarkUnconnected(channel);
      LogMessage(log, kLogError, channel->Tag(),
                 "DisconnectDevice: Error setting host baud rate; can't keep port open (error %d)", h);
    }
  } else {
    MarkUnconnected(channel);
  }
  if (result > 0) LogMessage(log, kLogTrace, channel->Tag(), "DisconnectDevice successful");
  return result;
}

}  // namespace orlo
