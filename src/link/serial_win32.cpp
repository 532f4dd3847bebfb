// Win32 backend of the serial driver, beside serial_posix.cpp.
//
// The port is opened by its Win32 device path ("\\.\COM10" works where
// "COM10" does not), not shared, with the line settings and the comm
// time-outs that make every ReadFile return at once with what is queued,
// or wait up to 100 ms for the first byte.
#include <windows.h>

#include <string>

#include "link/com_port_rules.h"
#include "link/result_codes.h"
#include "link/serial_backend.h"
#include "link/serial_rules.h"
#include "link/utf8_path.h"

namespace orlo::serial_backend {
namespace {

constexpr DWORD kQueueBytes = 2048;
constexpr DWORD kReadConstantMs = 100;
constexpr DWORD kWritePerByteMs = 10;
constexpr DWORD kWriteConstantMs = 100;

static_assert(kDcbNoParity == NOPARITY && kDcbOneStopBit == ONESTOPBIT);
static_assert(kDcbDtrControlEnable == DTR_CONTROL_ENABLE && kDcbRtsControlEnable == RTS_CONTROL_ENABLE);

HANDLE Handle(PortHandle handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring DevicePath(const char* name) {
  const std::string port = name ? name : "";
  // A full path is taken as it is; a name gets the device prefix.
  if (port.rfind("\\\\", 0) == 0) return WideFromUtf8(port);
  return WideFromUtf8("\\\\.\\" + port);
}

HANDLE OpenPort(const char* path) {
  return ::CreateFileW(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int32_t Open(const char* path, int32_t baud, PortHandle* handle, OpenStep* failedStep, int* sysError,
             int* queueError) {
  *failedStep = OpenStep::kOpen;
  *queueError = 0;
  if (!IsSupportedBaudRate(baud)) {
    *failedStep = OpenStep::kApplySettings;
    *sysError = static_cast<int>(kWinErrorInvalidParameter);
    return kErrOutOfRange;
  }
  HANDLE port = OpenPort(path);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    *sysError = static_cast<int>(error);
    return PortCodeFromWindowsError(error, PortUse::kOpening);
  }
  // A failure only leaves the driver's own queue sizes: noted, not fatal.
  if (!::SetupComm(port, kQueueBytes, kQueueBytes)) *queueError = static_cast<int>(::GetLastError());
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  auto fail = [&](OpenStep step) {
    const DWORD error = ::GetLastError();
    *failedStep = step;
    *sysError = static_cast<int>(error);
    // A port left open would stay locked for every other program.
    ::CloseHandle(port);
    return PortCodeFromWindowsError(error, PortUse::kOpening);
  };
  if (!::GetCommState(port, &dcb)) return fail(OpenStep::kGetSettings);
  MakeLineRaw(&dcb, static_cast<DWORD>(baud));
  if (!::SetCommState(port, &dcb)) return fail(OpenStep::kApplySettings);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kReadConstantMs;
  timeouts.WriteTotalTimeoutMultiplier = kWritePerByteMs;
  timeouts.WriteTotalTimeoutConstant = kWriteConstantMs;
  if (!::SetCommTimeouts(port, &timeouts)) return fail(OpenStep::kTimeouts);
  ::EscapeCommFunction(port, SETDTR);  // fails on some virtual ports: not an error
  DWORD errors = 0;
  ::ClearCommError(port, &errors, nullptr);
  *handle = reinterpret_cast<PortHandle>(port);
  return kOk;
}

int32_t Close(PortHandle handle, int* sysError) {
  HANDLE port = Handle(handle);
  ::EscapeCommFunction(port, CLRDTR);
  if (!::CloseHandle(port)) {
    *sysError = static_cast<int>(::GetLastError());
    return -1;
  }
  return kOk;
}

int32_t Write(PortHandle handle, const void* bytes, size_t count, int* sysError) {
  DWORD written = 0;
  if (!::WriteFile(Handle(handle), bytes, static_cast<DWORD>(count), &written, nullptr)) {
    *sysError = static_cast<int>(::GetLastError());
    return kErrPortClosed;
  }
  return static_cast<int32_t>(written);
}

int32_t Read(PortHandle handle, void* destination, size_t capacity, int* sysError) {
  DWORD got = 0;
  if (!::ReadFile(Handle(handle), destination, static_cast<DWORD>(capacity), &got, nullptr)) {
    *sysError = static_cast<int>(::GetLastError());
    return kErrPortClosed;
  }
  return static_cast<int32_t>(got);
}

void PurgeInput(PortHandle handle) { ::PurgeComm(Handle(handle), PURGE_RXCLEAR); }

int32_t SetBaud(PortHandle handle, int32_t baud, int* sysError) {
  if (!IsSupportedBaudRate(baud)) {
    *sysError = static_cast<int>(kWinErrorInvalidParameter);
    return kErrOutOfRange;
  }
  auto fail = [&] {
    const DWORD error = ::GetLastError();
    *sysError = static_cast<int>(error);
    return PortCodeFromWindowsError(error, PortUse::kOpen);
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(Handle(handle), &dcb)) return fail();
  // Bytes already written still go out at the old rate (TCSADRAIN on POSIX).
  // A driver that cannot drain is no reason to keep the old rate; one whose
  // device has gone is.
  if (!::FlushFileBuffers(Handle(handle))) {
    const int32_t code = fail();
    if (code == kErrPortClosed) return code;
  }
  dcb.BaudRate = static_cast<DWORD>(baud);
  if (!::SetCommState(Handle(handle), &dcb)) return fail();
  return kOk;
}

int32_t Probe(const char* path) {
  HANDLE port = OpenPort(path);
  if (port == INVALID_HANDLE_VALUE) return PortCodeFromWindowsError(::GetLastError(), PortUse::kProbing);
  // Something that opens but takes no comm calls is no port to offer.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const bool isPort = ::GetCommState(port, &dcb);
  const DWORD error = isPort ? 0 : ::GetLastError();
  ::CloseHandle(port);
  return isPort ? kOk : PortCodeFromWindowsError(error, PortUse::kProbing);
}

}  // namespace orlo::serial_backend
