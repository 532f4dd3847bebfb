// The serial driver's logic and log lines; the platform calls are in the
// backend (serial_posix.cpp).
#include "link/serial_port.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "link/result_codes.h"
#include "link/serial_backend.h"
#include "link/timing.h"

namespace orlo {
namespace {

// Log tag for ports with no name yet, and for every closed-port message, even when the port has a
// name.
constexpr const char* kClosedPortTag = "OrloSerial";
// A wait that keeps receiving bytes ends at the latest after this many times
// its time-out (plus the slack); a quiet wait ends right after its time-out.
constexpr uint32_t kWaitCeilingFactor = 4;
// For example, a scaled time-out of 500 ms gives a ceiling of 4 × 500 + 1000 = 3000 ms for a wait
// that keeps receiving bytes.
constexpr uint32_t kWaitCeilingSlackMs = 1000;

// The returned pointer points into portName, so it is only valid until portName changes.
const char* Tag(const SerialPort* port) {
  return port->portName.empty() ? kClosedPortTag : port->portName.c_str();
}

// Works without a buffer, so OSPurge can call it before OSOpen or after OSClose; a leading zero
// makes the buffered text read as empty.
void ClearWaitBuffer(SerialPort* port) {
  port->waitFill = 0;
  if (port->waitBuffer) port->waitBuffer[0] = '\0';
}

}  // namespace

// Ignores any close error. Frees the wait buffer only when OSOpen allocated it; a buffer that was
// already in place stays its provider's.
SerialPort::~SerialPort() {
  if (handle != kNoPortHandle) {
    int sysError = 0;
    serial_backend::Close(handle, &sysError);
    handle = kNoPortHandle;
  }
  if (bufferOwned) delete[] waitBuffer;
}

int32_t OSOpen(SerialPort* port, const char* portName, int32_t baud) {
  if (!port) return kErrMissingArgument;
  if (!portName || !*portName) return kErrNoPortName;
  // The open handle is closed, then the call waits 100 ms before reopening the port.
  if (port->handle != kNoPortHandle) {
    LogMessage(port->log, kLogBytes, kClosedPortTag, "OSOpen found port \"%d\" already open",
               static_cast<int>(port->handle));
    OSClose(port);
    WaitMs(100);
  }
  // Stored before the backend call so failure logs carry the name; it stays set if the open fails,
  // which OSHostBaud's name check then sees.
  port->portName = portName;
  if (baud == 0) baud = 9600;

  PortHandle handle = kNoPortHandle;
  // Starts at kOpen, so a backend that fails without naming a step gets the generic message.
  serial_backend::OpenStep failedStep = serial_backend::OpenStep::kOpen;
  int sysError = 0;
  int queueError = 0;
  int32_t result = serial_backend::Open(portName, baud, &handle, &failedStep, &sysError, &queueError);
  // A queue-size error is only logged; whether the open failed is decided by result alone.
  if (queueError != 0) {
    LogMessage(port->log, kLogBytes, Tag(port), "OSOpen failed to set buffer size on comm port (error %d)", queueError);
  }
  if (result < 0) {
    const char* text = "OSOpen failed to open comm port (error %d)";
    switch (failedStep) {
      case serial_backend::OpenStep::kOpen: break;
      case serial_backend::OpenStep::kGetSettings:
        text = "OSOpen failed to retreive DCB on comm port (error %d)";
        break;
      case serial_backend::OpenStep::kApplySettings:
        text = "OSOpen failed to apply DCB on comm port (error %d)";
        break;
      case serial_backend::OpenStep::kTimeouts:
        text = "OSOpen failed to set timeouts on comm port (error %d)";
        break;
    }
    LogMessage(port->log, kLogError, Tag(port), text, sysError);
    return result;
  }
  // Handle and rate are stored only after the backend succeeds, so a failed open leaves handle at
  // kNoPortHandle.
  port->handle = handle;
  port->baud = baud;

  // A buffer already in place is reused and marked not owned, so OSClose and the destructor leave
  // it alone. Otherwise one is allocated without exceptions, and if that fails the port just
  // opened is closed again.
  if (!port->waitBuffer) {
    port->waitBuffer = new (std::nothrow) char[kWaitBufferBytes];
    if (!port->waitBuffer) {
      OSClose(port);
      return kErrOutOfMemory;
    }
    port->bufferOwned = true;
  } else {
    port->bufferOwned = false;
  }
  // Clearing the whole buffer and the reply flag keeps input from an earlier session from being
  // taken as a reply.
  std::memset(port->waitBuffer, 0, kWaitBufferBytes);
  port->waitFill = 0;
  port->replyPending = false;

  LogMessage(port->log, kLogTrace, Tag(port), "OSOpen successfully opened and configured comm port at %d baud",
             baud);
  return kOk;
}

// The handle is cleared even when the backend close fails. Returns 0 when there was nothing to
// close, 1 on success, or the backend's negative code.
int32_t OSClose(SerialPort* port) {
  if (!port || port->handle == kNoPortHandle) return 0;
  int sysError = 0;
  int32_t result = serial_backend::Close(port->handle, &sysError);
  port->handle = kNoPortHandle;
  if (port->bufferOwned) {
    delete[] port->waitBuffer;
    port->waitBuffer = nullptr;
    port->bufferOwned = false;
  }
  port->waitFill = 0;
  port->replyPending = false;
  if (result < 0) {
    LogMessage(port->log, kLogError, Tag(port), "OSClose failed to close comm port (error %d)", sysError);
    return result;
  }
  LogMessage(port->log, kLogTrace, Tag(port), "OSClose closed comm port");
  return 1;
}

int32_t OSWrite(SerialPort* port, const void* bytes, size_t count, size_t* written) {
  // Zeroed first so that every failure reports 0 bytes written.
  if (written) *written = 0;
  if (!port || port->handle == kNoPortHandle) {
    // port may be null here, so the message goes to no log.
    LogMessage(port ? port->log : nullptr, kLogError, kClosedPortTag, "OSWrite tried to write to a closed port");
    return kErrPortClosed;
  }
  int sysError = 0;
  int32_t result = serial_backend::Write(port->handle, bytes, count, &sysError);
  if (result < 0) {
    LogMessage(port->log, kLogError, Tag(port), "OSWrite WriteFile failed (error %d)", sysError);
    return kErrPortClosed;
  }
  if (written) *written = static_cast<size_t>(result);
  LogMessage(port->log, kLogBytes, Tag(port), "OSWrite wrote %d bytes", result);
  // Can be less than count when the backend's write time-out ends the write; that partial count is
  // returned as it is.
  return result;
}

int32_t OSWait(SerialPort* port, uint32_t timeoutMs, char terminator) {
  if (!port || port->handle == kNoPortHandle) {
    LogMessage(port ? port->log : nullptr, kLogError, kClosedPortTag, "OSWait tried to operate on a closed port");
    return kErrPortClosed;
  }
  if (!port->waitBuffer) return kErrOutOfMemory;

  // Both deadlines use the scaled time-out; the pause test below uses the unscaled timeoutMs.
  const uint32_t timeout = ScaledWaitMs(timeoutMs);
  // Unsigned subtraction of ticks still gives the right elapsed time when the tick counter wraps.
  const uint32_t start = TickMs();
  uint32_t elapsed = 0;
  int emptyReads = 0;
  // Input gathered by an earlier wait and not yet read is dropped here.
  ClearWaitBuffer(port);
  char* buffer = port->waitBuffer;

  for (;;) {
    // One byte stays free for the terminating zero.
    size_t space = kWaitBufferBytes - 1 - port->waitFill;
    int32_t got = 0;
    // When the buffer is full, no read is made; got stays 0 and the quiet branch below ends the
    // wait.
    if (space > 0) {
      int sysError = 0;
      got = serial_backend::Read(port->handle, buffer + port->waitFill, space, &sysError);
      if (got < 0) {
        LogMessage(port->log, kLogError, Tag(port), "OSWait ReadFile failed (error %d)", sysError);
        return kErrPortClosed;
      }
    }
    elapsed = TickMs() - start;
    if (got > 0) {
      port->waitFill += static_cast<size_t>(got);
      buffer[port->waitFill] = '\0';
      // Only waitFill bytes are searched, so the zero appended above is never mistaken for a '\0'
      // terminator.
      if (std::memchr(buffer, terminator, port->waitFill)) {
        // Tells OSRead that the buffer holds a whole reply, so it must not read the port as well.
        port->replyPending = true;
        LogMessage(port->log, kLogBytes, Tag(port), "OSWait found '%c' in %d ms", terminator,
                   static_cast<int>(elapsed));
        // The cast keeps a terminator above 0x7F positive, so it cannot be mistaken for an error
        // code.
        return static_cast<unsigned char>(terminator);
      }
      // A line that keeps sending without ever sending the terminator
      // (noise, a device stuck printing) must not hold the wait for ever.
      if (elapsed > kWaitCeilingFactor * timeout + kWaitCeilingSlackMs) {
        LogMessage(port->log, kLogBytes, Tag(port), "OSWait read %d bytes, but never found '%c' in %d ms",
                   static_cast<int>(port->waitFill), terminator, static_cast<int>(elapsed));
        return 0;
      }
      continue;
    }
    // Nothing arrived within the read's 100 ms, or the buffer is full: a full
    // buffer cannot take the terminator any more, so waiting longer is useless.
    if (elapsed > timeout || space == 0) {
      LogMessage(port->log, kLogBytes, Tag(port), "OSWait read %d bytes, but never found '%c' in %d ms",
                 static_cast<int>(port->waitFill), terminator, static_cast<int>(elapsed));
      return 0;
    }
    // emptyReads is never reset, so it counts every empty read of the wait. With timeoutMs 1000,
    // each loop from the sixth empty read on is about 100 ms of reading plus a 200 ms pause.
    if (++emptyReads > 5 && timeoutMs > 400) WaitMs(200);
  }
}

int32_t OSRead(SerialPort* port, void* destination, size_t capacity, size_t* delivered) {
  if (delivered) *delivered = 0;
  // A null port and a missing buffer both give kErrOutOfMemory, before the handle is checked.
  if (!port || !port->waitBuffer) return kErrOutOfMemory;
  auto* out = static_cast<char*>(destination);
  size_t count = 0;

  if (port->waitFill > 0) {
    count = std::min(port->waitFill, capacity);
    if (count > 0) std::memcpy(out, port->waitBuffer, count);
    // Whatever does not fit is dropped; what was delivered is then the reply.
    if (port->waitFill > capacity) port->replyPending = true;
    ClearWaitBuffer(port);
    LogMessage(port->log, kLogBytes, Tag(port), "OSRead read %d bytes from gReadBuffer", static_cast<int>(count));
  }
  if (port->replyPending) {
    // The flag is used up here, so the next OSRead reads the port again.
    port->replyPending = false;
    if (delivered) *delivered = count;
    return static_cast<int32_t>(count);
  }
  if (port->handle == kNoPortHandle) {
    LogMessage(port->log, kLogError, kClosedPortTag, "OSRead tried to read from a closed port");
    return kErrPortClosed;
  }
  // No direct read is made when the buffered bytes already filled the destination.
  if (capacity > count) {
    int sysError = 0;
    int32_t got = serial_backend::Read(port->handle, out + count, capacity - count, &sysError);
    if (got < 0) {
      LogMessage(port->log, kLogError, Tag(port), "OSRead ReadFile failed (error %d)", sysError);
      return kErrPortClosed;
    }
    count += static_cast<size_t>(got);
    LogMessage(port->log, kLogBytes, Tag(port), "OSRead read %d btyes", got);
  }
  if (delivered) *delivered = count;
  return static_cast<int32_t>(count);
}

// Only mode 1 discards the system's input queue. The reply flag is left as it is, and the result
// is always 0.
int32_t OSPurge(SerialPort* port, int mode) {
  if (!port) return 0;
  if (mode == 1 && port->handle != kNoPortHandle) serial_backend::PurgeInput(port->handle);
  ClearWaitBuffer(port);
  return 0;
}

int32_t OSHostBaud(SerialPort* port, int32_t baud) {
  if (!port) return kErrMissingArgument;
  // Checked before the name and handle, so asking for the stored rate returns 0 even on a closed
  // port. The stored rate changes only after the backend succeeds.
  if (baud == port->baud) return 0;
  if (port->portName.empty()) return kErrNoPortName;
  if (port->handle == kNoPortHandle) {
    LogMessage(port->log, kLogError, kClosedPortTag, "OSHostBaud tried to operate on a closed port");
    return kErrPortClosed;
  }
  int sysError = 0;
  int32_t result = serial_backend::SetBaud(port->handle, baud, &sysError);
  if (result < 0) {
    LogMessage(port->log, kLogError, Tag(port), "OSHostBaud failed to apply new baud rate \"%d\" (error %d)", baud,
               sysError);
    return result;
  }
  port->baud = baud;
  return 1;
}

int32_t OSProbePort(const char* portName) {
  // Needs no SerialPort; a null or empty name is refused before the backend is asked.
  if (!portName || !*portName) return kErrNoPortName;
  return serial_backend::Probe(portName);
}

}  // namespace orlo
