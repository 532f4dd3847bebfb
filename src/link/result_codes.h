// Result codes shared by every device layer. Operations return a signed
// 32-bit value: positive (1, a count or a reply length) is success, negative
// is one of these codes. Codes pass upward unchanged; only the update
// sequence turns them into words for the operator.
#pragma once

#include <cstdint>

namespace orlo {

constexpr int32_t kOk = 1;

// Port failures. The numbers of "not found" and "in use" are the ones the
// update sequence's messages are keyed on, whatever the platform reports.
constexpr int32_t kErrPortNotFound = -2;
constexpr int32_t kErrPortBusy = -5;
constexpr int32_t kErrNoPortName = -6;
// The name is of something that is no serial port at all (a folder, a
// regular file, /dev/null): said as such, since no cable change helps.
constexpr int32_t kErrNotSerialPort = -7;
// The port exists but this user may not open it (Linux: not in the dialout
// group, or a udev rule is missing). A code of its own so the front ends can
// give the hint that fixes it.
constexpr int32_t kErrPortNoPermission = -1013;
// Any other operating-system failure of a port, in ranges of their own below
// every project code, so no system number is ever read as one of the codes
// here (Windows error 121 is not "wrong device"), and every code at or below
// kErrSystemBase means "no connection":
//   POSIX:   kErrSystemBase - errno          (-4000 .. -8095, errno <= 4095)
//   Windows: kErrWindowsBase - GetLastError  (-10000 and below; -10121 is
//            Windows error 121)
// Each backend maps its own numbers in one function (PortCodeFromErrno,
// PortCodeFromWindowsError), and the situations both systems know (no such
// port, held by another program, gone while open) get the same project code
// on both, hence the same words for the operator.
constexpr int32_t kErrSystemBase = -4000;
constexpr int32_t kErrWindowsBase = -10000;

constexpr int32_t kErrMissingArgument = -10;
constexpr int32_t kErrOutOfRange = -11;
constexpr int32_t kErrNotAvailable = -13;
constexpr int32_t kErrNothingListening = -20;
constexpr int32_t kErrPortClosed = -21;  // port closed, gone, or read/write failed
constexpr int32_t kErrNoAnswer = -22;
constexpr int32_t kErrLoginFailed = -25;
constexpr int32_t kErrNotUnderstood = -30;
constexpr int32_t kErrEmptyAnswer = -31;
constexpr int32_t kErrDeviceEchoes = -32;
constexpr int32_t kErrCommandRefused = -34;
constexpr int32_t kErrSomeSettingsFailed = -35;
constexpr int32_t kErrCancelled = -40;
constexpr int32_t kErrOutOfMemory = -60;
constexpr int32_t kErrDataFlashBroken = -65;
constexpr int32_t kErrLoaderActive = -80;
constexpr int32_t kErrLoaderWaiting = -81;
constexpr int32_t kErrNotTIText = -100;
constexpr int32_t kErrImageCheck = -101;
constexpr int32_t kErrSettingsFileMissing = -102;
constexpr int32_t kErrSettingsFileUnreadable = -105;
constexpr int32_t kErrSettingsFileBad = -106;
constexpr int32_t kErrWrongLoaderAnswer = -110;
constexpr int32_t kErrNoLoader = -112;
constexpr int32_t kErrNotSupported = -120;
constexpr int32_t kErrWrongDevice = -121;
constexpr int32_t kErrBatteryLow = -130;

}  // namespace orlo
