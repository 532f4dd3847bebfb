// The instrument command channel: a serial port plus the state of the ASCII
// command protocol (options, the connect request kept for reconnects, what
// is known about the device), and the one request/reply exchange that every
// instrument and logger command goes through.
//
// A device answers a command line ending in '\r' with text followed by its
// prompt '>' (a setting command is usually answered "OK" and "\r>").
//
// Result codes of this header:
//   DeviceCommand: the received byte count (positive); kErrMissingArgument
//     (-10) no channel or an empty command; kErrPortClosed (-21) nothing
//     received on any try, or the port is closed; kErrNoAnswer (-22) the
//     last try heard nothing; kErrEmptyAnswer (-31) the answer was only
//     "\r\r>"; kErrDeviceEchoes (-32) the answer holds the command itself
//     (a command made only of CR/LF is never taken as echoed);
//     kErrCommandRefused (-34) a refusal (IsRefusalAnswer) on the last
//     try; a driver code (-60, ...) from OSWrite/OSWait/OSRead.
//   GetValueString, GetValueLong: 1; kErrNotUnderstood (-30) no value, a
//     value that is only the prompt, or one that is not a number; an
//     exchange code from DeviceCommand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/diag_log.h"
#include "link/serial_port.h"

namespace orlo {

// Connection kinds of a ConnectRequest.
constexpr uint8_t kConnectionNone = 0;
constexpr uint8_t kConnectionCable = 10;
constexpr uint8_t kConnectionRadio = 30;

// Baud codes: index into kBaudTable. Every connection starts and ends at 9600.
constexpr uint8_t kBaudCode9600 = 2;
constexpr int kBaudCodes = 9;
inline constexpr std::array<int32_t, kBaudCodes> kBaudTable = {0, 1200, 9600, 19200, 38400,
                                                               57600, 115200, 230400, 460800};

constexpr size_t kReplyBufferBytes = 2048;  // longest answer DeviceCommand keeps
constexpr int32_t kMaxTries = 12;

// validFlags bit: the version fields of DeviceInfo are known.
constexpr uint32_t kInfoVersionKnown = 0x4;
// capabilities bit: the device can change its baud rate.
constexpr uint32_t kCapChangesBaud = 0x1;

struct ProtocolOptions {
  bool keepPortOpen = false;   // on disconnect leave the port open at 9600
  int32_t serialTries = 0;     // tries per exchange by cable; 0 means 3; at most 12
  int32_t radioTries = 0;      // tries per exchange by radio; 0 means 5; at most 12
  bool progressHook = false;   // ask the progress hook during long steps
  int8_t traceMode = 0;        // 1 trace answers, 2 trace commands, 3 both
  int32_t extraWaitMs = 0;     // 0..30000, added to every wait for a reply
};

struct ConnectRequest {
  std::string portName;            // device path or COM name, any length
  uint8_t kind = kConnectionNone;  // 10 cable, 30 radio
  uint8_t baudCode = 0;            // requested; on return the code in use (0 means 2)
  std::string deviceName;          // radio login name, up to 8 characters
  int32_t radioChannel = 0;
  int32_t radioSubChannel = 0;
  bool radioSetup = false;
};

// What is known about the connected device. Texts keep at most the widths
// noted. The logger settings are added with the logger command family.
struct DeviceInfo {
  uint32_t validFlags = 0;      // which fields are known (kInfoVersionKnown, ...)
  uint32_t capabilities = 0;    // by device class and version (kCapChangesBaud, ...)
  uint8_t typeCode = 0;         // device class code from VerCommand
  std::string typeName;         // device class name ("Unknown", "Kv20", ...)
  bool newFirmware = false;     // answered "get -ver" in the new form
  std::string deviceId;         // up to 8
  std::string name;             // up to 8: radio login name, "ID:" of "show"
  std::string serialNumber;     // up to 15
  std::string versionText;      // up to 20: first line of the version answer
  int32_t version = 0;          // major*100 + minor*10 + sub; -1 after a failed "show"
  int32_t wake = 0;             // measurement interval
  int32_t rmode = 0;            // radio mode
  int32_t recordCapacity = 0;

  // Logger settings (the logger command family); widths are the device's.
  int32_t trait = 0;            // 0x4000 known, 0x1 radio fitted, 0x8 cellular modem
  int32_t padc = 0;             // PADC frequency
  std::array<uint8_t, 5> ports{};
  std::array<uint8_t, 5> depth{};
  int32_t data = 0;             // data setting
  int32_t rch = 0;              // radio channel, 0..6
  int32_t rsch = 0;             // radio sub-channel, 0..0xFFFF
  std::string rver;             // radio version, up to 8
  std::string site;             // up to 25
  double lat = 0;
  double lon = 0;
  int32_t timezone = 0;         // quarter hours; -2 asks for the computer's zone
  uint32_t report = 0;
  std::string apn;              // up to 35
  std::string apnUser;          // up to 35
  std::string apnPasswd;        // up to 35
  std::string host;             // up to 63
  std::string authkey;          // 32 hexadecimal digits
  uint32_t ipport = 0;
  std::array<uint8_t, 5> adc30Slopes{};
  std::array<uint8_t, 5> adc30Offsets{};
  std::array<uint8_t, 5> adc15Slopes{};
  std::array<uint8_t, 5> adc15Offsets{};
  std::string build;            // up to 16
};

// Copies what the device is (class, version, capabilities, record
// capacity) from one block to another, leaving the settings fields alone.
inline void CopyDeviceIdentity(const DeviceInfo& from, DeviceInfo* to) {
  to->capabilities = from.capabilities;
  to->typeCode = from.typeCode;
  to->typeName = from.typeName;
  to->newFirmware = from.newFirmware;
  to->versionText = from.versionText;
  to->version = from.version;
  to->recordCapacity = from.recordCapacity;
}

// Progress hook: (done, total); false stops the step (-40). Trace hook: raw
// text sent or received.
using ProtocolProgressHook = std::function<bool(int32_t done, int32_t total)>;
using ProtocolTraceHook = std::function<void(std::string_view text)>;

class DeviceChannel {
 public:
  explicit DeviceChannel(DiagLog* log);
  // Disconnects first when a connection is open.
  ~DeviceChannel();
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  bool Connected() const { return request.kind != kConnectionNone; }
  bool IsRadio() const { return request.kind == kConnectionRadio; }
  // The tag of this channel's log lines: the port name.
  const char* Tag() const;

  SerialPort port;               // log, handle, host baud, port name, read buffer
  ProtocolOptions options;
  ConnectRequest request;        // kind kConnectionNone while unconnected
  DeviceInfo info;
  int32_t tries = 3;             // tries of every exchange
  int32_t resets = 0;            // device resets count from "show"
  int32_t status = 1;            // 1, or -60 when construction failed
  uint32_t settingsMissed = 0;   // settings the last DeviceSettings could not handle
                                 // (members the device does not have left out)
  uint32_t settingsAbsent = 0;   // settings the last write asked for that the device does
                                 // not have (firmware without them: they are lost)
  // The device has been identified in this session: an exchange whose wait
  // ran out is followed by a resynchronisation ("get -ver" until its
  // version line), since its answer may still come and be taken for the
  // next command's.
  bool inStep = false;
  // The progress hook always answers "go on" and the trace hook discards the
  // text unless a front end installs its own.
  ProtocolProgressHook progress = [](int32_t, int32_t) { return true; };
  ProtocolTraceHook trace = [](std::string_view) {};

 private:
  std::array<char, kWaitBufferBytes> readBuffer_{};  // the port's wait buffer
};

// True when the answer is shaped as a refusal: one of its lines is "?", or
// starts with the word "ERROR" or "Unsupported". A value that merely holds
// a '?' or those words further on ("who? field") is an answer, not a
// refusal, so it is never lost as one.
bool IsRefusalAnswer(std::string_view answer);

// One request/reply exchange with retries (see the codes above). Each of the
// channel's tries purges the input, writes the command, waits up to
// timeoutMs + extraWaitMs for the terminator and reads what arrived. An echo
// ends at once; a refusal or silence is tried again. When reply is given the
// answer is copied to it, cut to capacity - 1 characters (nothing is copied
// for capacity 0; a failure leaves it empty). elapsedMs, when given, receives
// the time the exchange took. On a channel in step (inStep), a wait that ran
// out before an answer came (on a later try) is followed by a
// resynchronisation: "get -ver" is sent (at most 3 times) and everything up
// to and including its version line is discarded; the command is then asked
// once more, in step. A resynchronisation that fails ends the exchange with
// kErrPortClosed (-21); a command whose wait runs out again gives
// kErrNoAnswer (-22). Silence on every try stays kErrPortClosed.
int32_t DeviceCommand(DeviceChannel* channel, std::string_view command, char terminator, uint32_t timeoutMs,
                      std::string* reply, size_t capacity, uint32_t* elapsedMs = nullptr);

// Sends command + "\r" and returns the value line of the answer (the text
// after one leading "\r" and "\n", up to the next '\r'). A value longer than
// capacity - 1 characters is refused (-30), never cut: written back cut it
// would replace the instrument's own. A value that is not followed by '\r' was cut short (an answer
// longer than the reply, or a '>' inside the value ended the wait) and is not
// accepted. Up to 3 tries; silence and echo are not tried again. With
// emptyIsValue an empty answer is a value (""), not a failure.
int32_t GetValueString(DeviceChannel* channel, std::string_view command, uint32_t timeoutMs, std::string* value,
                       size_t capacity, bool emptyIsValue = false);

// A kept value read on a line that may change it counts only when two reads
// agree: read(&text) is called up to three times and gives 1 with the value
// as it compares, or an error. A garbled answer (kErrNotUnderstood) is read
// again; any other error is the answer. 1 with *agreed, or
// kErrNotUnderstood when no two reads agree.
int32_t ReadUntilTwoAgree(const std::function<int32_t(std::string*)>& read, std::string* agreed);

// GetValueString for a value that is kept: a noisy line may change what is
// read, so the value counts only when two reads agree (a third read decides
// when the first two differ). kErrNotUnderstood (-30) when no two agree.
int32_t GetAgreedValueString(DeviceChannel* channel, std::string_view command, uint32_t timeoutMs, std::string* value,
                             size_t capacity);

// The same exchange, reading the text after the first '\r' (and one '\n')
// as a decimal number with an optional sign.
int32_t GetValueLong(DeviceChannel* channel, std::string_view command, uint32_t timeoutMs, long* value);

}  // namespace orlo
