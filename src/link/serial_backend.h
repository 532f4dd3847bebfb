// Platform seam of the serial driver. serial_port.cpp holds the driver's
// logic and logging; one backend file per platform implements these calls
// (serial_posix.cpp on termios). Results are the driver's codes; sysError
// receives the platform's own error number for the log line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/serial_port.h"

namespace orlo::serial_backend {

// Which step of opening failed, so the driver can log the matching line.
enum class OpenStep { kOpen, kGetSettings, kApplySettings, kTimeouts };

// Opens the port exclusively and applies the line settings and read time-outs.
// A rate outside SupportedBaudRates() is refused with kErrOutOfRange before
// the port is touched. *queueError receives the system's error when the
// driver's queues could not be sized (opening goes on), else 0.
int32_t Open(const char* path, int32_t baud, PortHandle* handle, OpenStep* failedStep, int* sysError,
             int* queueError);
int32_t Close(PortHandle handle, int* sysError);
// Returns bytes written or kErrPortClosed.
int32_t Write(PortHandle handle, const void* bytes, size_t count, int* sysError);
// Returns at once with what is queued, or waits up to 100 ms for the first
// byte; 0 when nothing came. kErrPortClosed when the device is gone.
int32_t Read(PortHandle handle, void* destination, size_t capacity, int* sysError);
void PurgeInput(PortHandle handle);
// kErrOutOfRange for an unsupported rate; kErrPortClosed when the device has
// gone. Output already written goes out at the old rate first.
int32_t SetBaud(PortHandle handle, int32_t baud, int* sysError);
int32_t Probe(const char* path);

}  // namespace orlo::serial_backend
