// The serial port driver: open and configure a port, write, wait until a
// terminator character has arrived, read, purge input, change the baud rate,
// close. Every protocol layer above builds its exchanges from these steps:
// OSPurge(1), OSWrite, OSWait for the reply's last character, OSRead.
//
// The platform part (termios now, Win32 later) sits behind serial_backend.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/diag_log.h"

namespace orlo {

using PortHandle = intptr_t;
constexpr PortHandle kNoPortHandle = -1;

constexpr size_t kWaitBufferBytes = 2048;

// Port state. The loader host and the instrument command channel each own one;
// the driver operations take that owner.
struct SerialPort {
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  DiagLog* log = nullptr;          // where messages go; null logs nothing
  PortHandle handle = kNoPortHandle;
  int32_t baud = 0;                // rate currently applied
  std::string portName;            // device path (/dev/ttyUSB0) or COM name; also the log tag
  char* waitBuffer = nullptr;      // what OSWait gathered, zero-terminated
  size_t waitFill = 0;             // bytes gathered in waitBuffer
  bool replyPending = false;       // the buffered text is a whole reply
  bool bufferOwned = false;        // waitBuffer was allocated by OSOpen
};

// Opens portName at baud (0 means 9600): 8 data bits, no parity, one stop bit,
// raw, no flow control, DTR and RTS raised, exclusive.
// Returns 1; kErrPortNotFound (-2); kErrPortBusy (-5) when another program
// holds the port; kErrPortNoPermission; -60; another negative code.
int32_t OSOpen(SerialPort* port, const char* portName, int32_t baud);

// 0 when it was not open; 1 closed; negative on failure.
int32_t OSClose(SerialPort* port);

// Writes count bytes. Returns the count written (also in *written); -21 when
// the port is closed, gone or the write failed.
int32_t OSWrite(SerialPort* port, const void* bytes, size_t count, size_t* written);

// Gathers input into the wait buffer until terminator arrives. Returns the
// terminator when found; 0 on time-out (the partial input stays buffered);
// -21 when the port is closed or the device went away; -60 with no buffer.
int32_t OSWait(SerialPort* port, uint32_t timeoutMs, char terminator);

// Delivers what OSWait buffered (cut to capacity), then, unless that was a
// whole reply, one direct read that returns at once with what is queued or
// after 100 ms. The destination is not zero-terminated.
// Returns the count delivered (also in *delivered); -21; -60.
int32_t OSRead(SerialPort* port, void* destination, size_t capacity, size_t* delivered);

// Mode 1 discards the driver's input queue; every mode empties the wait buffer.
int32_t OSPurge(SerialPort* port, int mode);

// 0 when already at that rate; 1 applied; -6 no port name; negative on failure.
int32_t OSHostBaud(SerialPort* port, int32_t baud);

// Tests whether a port could be opened now, without touching its lines and
// without keeping it open. Returns 1 when free; kErrPortBusy when another
// program holds it; kErrPortNotFound; kErrPortNoPermission; another negative
// code when the node exists but is not a working port.
int32_t OSProbePort(const char* portName);

}  // namespace orlo
