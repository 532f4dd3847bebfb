// The instrument session the update sequence works with: one command channel
// on a port, what the connected device said about itself, its identity in
// the device table, and its captured settings.
//
// Calling order: OPConnect (opens the port, identifies the device) ->
// OPLogin where the identity asks for it -> status and settings operations
// -> OPDisconnect. The port is any path (a serial device or a pty).
//
// Result codes (1 is success unless noted):
//   OPConnect: kErrMissingArgument (-10) no port name or identity;
//     kErrNothingListening (-20) nothing answered; kErrLoaderActive (-80) /
//     kErrLoaderWaiting (-81) the resident flash loader answered instead of
//     the firmware; kErrNotSupported (-120) unknown device, an echoing
//     device, or firmware this updater may not update; an OSOpen code
//     (-2 port not found, -5 port busy, ...); another channel code.
//   OPLogin: kErrLoginFailed (-25) no answer held "OK" or the access code.
//   OPDisconnect: DisconnectDevice's result (0 when nothing was connected).
//   OPRunCommand: 1 when the device answered "OK"; kErrNotUnderstood (-30)
//     three answers without "OK"; an exchange code. A command holding
//     "user" is sent once and its exchange result returned as it is.
//   OPCheckBattery: kErrMissingArgument (-10); kErrNotUnderstood (-30) no
//     number in the answer; an exchange code (percent set to -1).
//   OPCheckFirmware: 1 code good; kErrCodeCorrupt (-1); kErrNotUnderstood
//     (-30) no verdict after three attempts; an exchange code.
//   OPEraseData: 1; kErrDataFlashBroken (-65) "DataFlash FAIL";
//     kErrNotUnderstood (-30); kErrNotAvailable (-13) a device type without
//     a data erase; a logger: EraseData's codes (-37 not the device logged
//     in to); an exchange code.
//   OPSetTime: the exchange's result (1 when answered "OK");
//     kErrNotAvailable (-13) the device does not take its clock from here;
//     kErrNotUnderstood (-30) no "OK", or the system time is unreadable;
//     DeviceTime's codes for loggers, TQ5 Plus, Stomaflux and Veritor.
//   OPSaveInfo: 1; kErrSomeSettingsFailed (-35) saved, but some settings
//     could not be read (settingsFailed names them); kErrNotAvailable (-13)
//     a type without settings to save; kErrTooManyRecords (-37) a record
//     set larger than the updater keeps; kErrValueNotStorable (-38) a value
//     cannot be kept in the file; a file error (minus errno); an exchange
//     code.
//   OPRestoreInfo: 1; kErrSomeSettingsFailed (-35) (settingsFailed names
//     the settings not written); kErrNotAvailable (-13) also when the
//     settings in memory were read from another device type;
//     kErrOutOfRange (-11) a new serial number longer than 15 characters
//     or holding control characters; ReadInfoFile's codes (-102 missing
//     file, -105/-106 unreadable, -30 wrong type line); an exchange code.
#pragma once

#include <cstdint>
#include <string>

#include "bsl/device_table.h"
#include "link/diag_log.h"
#include "protocol/device_channel.h"
#include "protocol/settings_store.h"

namespace orlo {

// The log tag of every session message.
inline constexpr char kProtocolTag[] = "Orlo_protocol";

class InstrumentLink {
 public:
  explicit InstrumentLink(DiagLog* log);
  ~InstrumentLink();
  InstrumentLink(const InstrumentLink&) = delete;
  InstrumentLink& operator=(const InstrumentLink&) = delete;

  // Connection (instrument_link.cpp). baudCode indexes kBaudTable (the
  // update sequence passes 2, 9600); serialTries 0 means 3.
  int32_t OPConnect(const std::string& portName, int32_t baudCode, int32_t serialTries, DeviceIdentity* identity);
  int32_t OPLogin();
  int32_t OPDisconnect(bool sendLogout);
  int32_t OPRunCommand(const std::string& command);

  // Status operations (status_ops.cpp).
  int32_t OPCheckBattery(int32_t* percent);
  int32_t OPCheckFirmware(bool postInit);
  int32_t OPEraseData();
  int32_t OPSetTime();

  // Settings (settings_ops.cpp). path is the settings file; newSerial may be
  // null or empty for "keep the serial number".
  int32_t OPSaveInfo(const std::string& path);
  int32_t OPRestoreInfo(const std::string& path, const char* newSerial);

  // The instrument's words for the settings the last capture or restore
  // missed ("sn, usage"; the logger words for a data logger).
  std::string MissedSettingWords() const;
  // A data logger's words for the settings the last restore could not put
  // back because the firmware now running has no such setting ("site, tz").
  std::string AbsentSettingWords() const;
  // The serial number the last capture read, "" when it read none.
  std::string CapturedSerialNumber() const;
  // The serial number the instrument shows now, read on its own: 1 with
  // *serial ("" only when it answers with nothing: it has none);
  // kErrNotAvailable (-13) when its type keeps no serial number among its
  // settings; otherwise the failed exchange's code.
  int32_t OPReadSerialNumber(std::string* serial);
  // True when the settings of this type include its serial number.
  bool KeepsSerialNumber() const;
  // The last capture's missing serial number is no loss (the instrument
  // has none): it is dropped from settingsFailed.
  void ForgiveMissedSerial();

  // Forgets the device: the device information, the captured settings and
  // records, the settings-valid flag and the identity (the update sequence
  // does this before every run, so a restore reads the settings file unless
  // this run captured the settings).
  void ClearSession();

  DiagLog* log;
  DeviceChannel channel;
  DeviceInfo info;                 // copy taken on connect
  SettingsStore store;             // captured settings
  uint8_t identityType = 0;        // device table row
  DeviceIdentity identity;         // copy taken on connect
  RecordSet eqn;                   // "eqn" records
  RecordSet user;                  // "user" records
  bool settingsValid = false;      // the values in memory are current
  uint32_t savedFlags = 0;         // the flag word saved with the file
  uint32_t settingsFailed = 0;     // settings the last capture or restore missed
  // Restores leave the instrument's identity as it is: its serial number
  // (and a logger's device id and name) are not written. For settings of
  // one instrument put into another.
  bool keepIdentity = false;

 private:
  int32_t SaveLoggerInfo(const std::string& path);
  // Writes the captured settings to the file; the capture's own result
  // (1 or -35) when that worked.
  int32_t WriteCapture(const std::string& path, int32_t captureResult);
  int32_t RestoreLoggerInfo(const std::string& serial);
};

}  // namespace orlo
