// The data loggers' command family: one member command per setting, each a
// "get" and a "set" of the logger's command protocol, DeviceSettings that
// reads or writes any set of them into or from the channel's DeviceInfo,
// and the logger maintenance commands (clock, data erase, radio module).
//
// Result codes of the members (mode 0 reads, 1 writes): 1; kErrMemberAbsent
// (-1) the device has no such setting (its capability is missing); -11 a
// value out of range for a write (nothing sent); kErrSerialRefused (-12)
// the device refused a write; kErrNotUnderstood (-30) an answer not
// understood (no acknowledgement of a write); kErrEmptyAnswer (-31);
// kErrNotInitialised (-36) a logger without a name; an exchange code.
//
//   DeviceSettings: 1; kErrSomeSettingsFailed (-35) some failed;
//     kErrMemberAbsent (-1) nothing succeeded although something was asked;
//     kErrCancelled (-40); kErrNotAvailable (-13) an old model below 1.10;
//     kErrOutOfRange (-11) a mode other than 0 and 1; kErrMissingArgument
//     (-10); -21, -32, -33, -36 ended the loop. *flags returns the bits
//     that succeeded.
//   DeviceTime: 1; -1 no clock; -10 no value on a read; -30.
//   EraseData: 1; kErrIdentityMismatch (-37) the device is not the one
//     logged in to (nothing erased); -65 broken data flash; -30; an
//     exchange code.
//   Kx1Config: 1; kErrRadioSetup (-23) no AT command mode; -35 partly
//     done; -1 the module did not leave command mode; an exchange code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/device_channel.h"

namespace orlo {

// Bits of the logger settings: DeviceSettings' flag words and
// DeviceInfo::validFlags.
namespace logbit {
constexpr uint32_t kName = 0x1;
constexpr uint32_t kSerial = 0x2;
constexpr uint32_t kVersion = 0x4;
constexpr uint32_t kTrait = 0x8;
constexpr uint32_t kWake = 0x10;
constexpr uint32_t kPorts = 0x20;
constexpr uint32_t kPadc = 0x40;
constexpr uint32_t kDeviceId = 0x80;
constexpr uint32_t kData = 0x100;
constexpr uint32_t kRmode = 0x200;
constexpr uint32_t kRch = 0x400;
constexpr uint32_t kRsch = 0x800;
constexpr uint32_t kRver = 0x1000;
constexpr uint32_t kRadio = kRch | kRsch | kRver;
constexpr uint32_t kDepth = 0x2000;
constexpr uint32_t kSite = 0x4000;
constexpr uint32_t kLat = 0x8000;
constexpr uint32_t kLon = 0x10000;
constexpr uint32_t kTimeZone = 0x20000;
constexpr uint32_t kApn = 0x40000;
constexpr uint32_t kApnUser = 0x80000;
constexpr uint32_t kApnPasswd = 0x100000;
constexpr uint32_t kHost = 0x200000;
constexpr uint32_t kAuthKey = 0x400000;
constexpr uint32_t kIpPort = 0x800000;
constexpr uint32_t kReport = 0x1000000;
constexpr uint32_t kAdc30 = 0x2000000;
constexpr uint32_t kAdc15 = 0x4000000;
constexpr uint32_t kBuild = 0x8000000;
}  // namespace logbit

// Capability bits (DeviceInfo::capabilities, set by the version query).
namespace cap {
constexpr uint32_t kWakePadc = 0x10;
constexpr uint32_t kPorts = 0x20;
constexpr uint32_t kTraitCommand = 0x40;
constexpr uint32_t kRadio = 0x100;
constexpr uint32_t kRadioMode = 0x200;
constexpr uint32_t kClock = 0x1000;
constexpr uint32_t kAdcCal = 0x10000;
constexpr uint32_t kData = 0x20000;
constexpr uint32_t kBuild = 0x40000;
constexpr uint32_t kSecondsClock = 0x80000;
constexpr uint32_t kAdcOneChannel = 0x100000;
constexpr uint32_t kSiteFamily = 0x1000000;  // device id, report, depth, site, time zone, trait write
constexpr uint32_t kLatLon = 0x4000000;
}  // namespace cap

// Trait word bits.
constexpr int32_t kTraitKnown = 0x4000;
constexpr int32_t kTraitRadio = 0x1;
constexpr int32_t kTraitCellular = 0x8;

// A time zone of -2 asks for the computer's own zone.
constexpr int32_t kTimeZoneOfComputer = -2;

constexpr int32_t kErrMemberAbsent = -1;
constexpr int32_t kErrIdentityMismatch = -37;

constexpr int kModeRead = 0;
constexpr int kModeWrite = 1;

// The member commands. Each reads into or writes from the channel's
// DeviceInfo field it names.
int32_t NameCommand(DeviceChannel* channel, int mode);
int32_t SNCommand(DeviceChannel* channel, int mode);
int32_t TraitCommand(DeviceChannel* channel, int mode);
int32_t WakeCommand(DeviceChannel* channel, int mode);
int32_t PortsCommand(DeviceChannel* channel, int mode);
int32_t PADCCommand(DeviceChannel* channel, int mode);
int32_t DeviceIDCommand(DeviceChannel* channel, int mode);
int32_t DataParameterCommand(DeviceChannel* channel, int mode);
int32_t RmodeCommand(DeviceChannel* channel, int mode);
int32_t DepthCommand(DeviceChannel* channel, int mode);
int32_t SiteCommand(DeviceChannel* channel, int mode);
int32_t LatitudeCommand(DeviceChannel* channel, int mode);
int32_t LongitudeCommand(DeviceChannel* channel, int mode);
int32_t TimeZoneCommand(DeviceChannel* channel, int mode);
int32_t APNCommand(DeviceChannel* channel, int mode);
int32_t APNUserCommand(DeviceChannel* channel, int mode);
int32_t APNPasswdCommand(DeviceChannel* channel, int mode);
int32_t HostCommand(DeviceChannel* channel, int mode);
int32_t AuthKeyCommand(DeviceChannel* channel, int mode);
int32_t IPPortCommand(DeviceChannel* channel, int mode);
int32_t ReportCommand(DeviceChannel* channel, int mode);
int32_t OrloBuildCommand(DeviceChannel* channel, int mode);
// range 1: "-adc30", 2: "-adc15".
int32_t ADCcalCommand(DeviceChannel* channel, int range, int mode);
// *radioFlags: the radio bits asked in, those handled out.
int32_t MSRadioCommand(DeviceChannel* channel, int mode, uint32_t* radioFlags);

// Reads (mode 0) or writes (mode 1) the settings of *flags between the
// channel and *info (480 bytes in the original block; a struct here).
int32_t DeviceSettings(DeviceChannel* channel, DeviceInfo* info, uint32_t* flags, int mode);

// The device clock as seconds since 2000-01-01 local wall-clock time. Mode 1
// sets it to *seconds, or to the computer's time when seconds is null or 0
// (the value sent comes back in *seconds); mode 0 reads it.
int32_t DeviceTime(DeviceChannel* channel, int64_t* seconds, int mode);

// Erases the logged data after checking that the device is the one the
// channel logged in to.
int32_t EraseData(DeviceChannel* channel);

// The radio module's AT command mode: set (mode 1) or read (mode 0) its
// channel and sub-channel (and read its version); *radioFlags in and out as
// for MSRadioCommand.
int32_t Kx1Config(DeviceChannel* channel, int32_t* rch, int32_t* rsch, std::string* rver, int mode,
                  uint32_t* radioFlags);

// The words of the logger settings of a flag word, in bit order ("name, sn").
std::string LoggerSettingWords(uint32_t flags);

}  // namespace orlo
