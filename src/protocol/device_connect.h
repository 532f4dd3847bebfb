// Identification, login and connection steps of the command channel: the
// version query with the device class table, the "show" parse of old
// firmware, the radio query/login/wake, the baud change, and connecting and
// disconnecting a DeviceChannel.
//
// Result codes (1 is success throughout):
//   VerCommand: kErrNotUnderstood (-30) answer not understood;
//     kErrDeviceEchoes (-32); kErrPortClosed (-21) silence; kErrLoaderActive
//     (-80) the resident flash loader answered ('+'); kErrLoaderWaiting (-81)
//     a '$' answer twice; any exchange code; ParseShowCommand's codes for an
//     old-firmware Kv2.
//   ParseShowCommand: kErrOutOfRange (-11) the device runs new firmware;
//     kErrNotAvailable (-13) old model below version 1.10; kErrNotUnderstood
//     (-30) exchange failed or a field unreadable.
//   QueryCommand: kErrMissingArgument (-10) mode 0 or no buffer;
//     kErrNoAnswer (-22) nothing heard, or (mode 1) no valid device name
//     heard; kErrRelayActive (-33) "query" echoed; kErrCancelled (-40);
//     another exchange code.
//   ValidateDeviceName: kErrNameEmpty (-53), kErrNameTooLong (-54),
//     kErrNameReserved (-52), kErrNameBadChar (-50), kErrNameForbiddenChar
//     (-51), kErrNameNonAscii (-56).
//   LoginCommand: kErrNameTooLong (-54); kErrNotUnderstood (-30) no prompt
//     in the answer; an exchange code (an empty answer counts as success).
//   SendWake: 1; kErrCancelled (-40).
//   SetBaudCommand: kErrCannotChangeBaud (-1) old firmware; kErrPortClosed
//     (-21); kErrNotUnderstood (-30); another exchange code.
//   DeviceLogin: kErrMissingArgument (-10); kErrNothingListening (-20)
//     silence or the host cannot change its baud rate; kErrRelayActive
//     (-33); kErrCancelled (-40); VerCommand's codes.
//   ConfigureProtocol: kErrMissingArgument (-10); kErrOutOfRange (-11).
//   ConnectDevice: kErrMissingArgument (-10) no request or unknown kind;
//     kErrOutOfRange (-11) kind 0 or a baud code outside the table;
//     kErrNotAvailable (-13) a refused connection kind; kErrRadioSetup
//     (-23) the radio module could not be set up; an OSOpen code (-2, -5,
//     ...); DeviceLogin's codes.
//   DisconnectDevice: 0 not connected; 1; kErrNoAnswer (-22) the radio link
//     did not close.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/device_channel.h"

namespace orlo {

// Device class codes of VerCommand.
constexpr uint8_t kClassUnknown = 0;
constexpr uint8_t kClassKv2 = 2;
constexpr uint8_t kClassKv20 = 3;
constexpr uint8_t kClassFieldHub = 4;
constexpr uint8_t kClassLinkHub = 5;
constexpr uint8_t kClassKv2b = 6;
constexpr uint8_t kClassVCD = 8;
constexpr uint8_t kClassCalibrator = 9;
constexpr uint8_t kClassVeritor = 10;
constexpr uint8_t kClassZQ8 = 11;
constexpr uint8_t kClassTLR4 = 12;

// Class name of a class code ("Unknown" for codes without a name).
const char* DeviceClassName(uint8_t typeCode);
// Class code of an upper-cased version word (0 when no class has it).
uint8_t DeviceClassByReplyCode(const std::string& upperWord);
// Sets capabilities and recordCapacity from typeCode, newFirmware and version.
void SetCapabilities(DeviceInfo* info);

// "get -ver\r" and the device class. noShow skips the "show" parse of an
// old-firmware Kv2.
int32_t VerCommand(DeviceChannel* channel, bool noShow);

// "show\r" of old-firmware Kv2 devices. With id given, only the "ID:" word
// is read into it.
int32_t ParseShowCommand(DeviceChannel* channel, std::string* id);

// "\rquery\r". Mode 1 asks for the device name (into *out); any other mode
// is the capacity for the raw answer.
int32_t QueryCommand(DeviceChannel* channel, std::string* out, int32_t mode);

int32_t ValidateDeviceName(DeviceChannel* channel, const std::string& name);

// "login %s\r" ("login\r" for an empty name).
int32_t LoginCommand(DeviceChannel* channel, const std::string& name);

// The radio wake sequence: 909 carriage returns, 55 ms apart.
int32_t SendWake(DeviceChannel* channel);

// "set -baud %d\r" with the device's code for rate. The host's rate is not
// changed here.
int32_t SetBaudCommand(DeviceChannel* channel, int32_t rate);
// The device's code for a rate, -1 for a rate it does not know.
int32_t DeviceBaudCode(int32_t rate);

// Identifies the device (cable) or logs into it (radio) and negotiates the
// baud rate; *baudCode is the requested code in and the code in use out.
int32_t DeviceLogin(DeviceChannel* channel, std::string* name, uint8_t* baudCode);

// set false copies the current options out; otherwise validates and stores.
int32_t ConfigureProtocol(DeviceChannel* channel, ProtocolOptions* options, bool set);

// Opens the port (at 9600) unless it is already open on the request's port,
// keeps the request for reconnects, and logs in. request->baudCode returns
// the code in use.
int32_t ConnectDevice(DeviceChannel* channel, ConnectRequest* request);

// Returns the device to 9600 (cable) or logs out of it (radio, unless
// skipLogout), forgets the device, and closes the port (or keeps it open at
// 9600 with keepPortOpen).
int32_t DisconnectDevice(DeviceChannel* channel, bool skipLogout);

}  // namespace orlo
