// The host side of the instrument's resident flash loader: restarts the
// running firmware into the loader, performs the connection handshake, frames
// every loader command with its checksum, erases and programs the flash, and
// owns the firmware image (compact text and 16 interrupt vectors) to write.
//
// Every operation returns a signed 32-bit code: positive on success, one of
// the codes of link/result_codes.h otherwise, or -1 when the loader refused a
// command ('-' or '?') or answered something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bsl/ti_text.h"
#include "link/diag_log.h"
#include "link/serial_port.h"

namespace orlo {

// Progress of a long loader step: (total, done, phase, kind) with phase 1 in
// progress and 2 finished, kind 'W' for the upload and 'X' for erasing.
// Returns false when the operator has cancelled.
using LoaderProgressHook = std::function<bool(int32_t total, int32_t done, int phase, char kind)>;

// A firmware image carried inside the program, with the check values it must
// match.
struct CarriedImage {
  const char* text = nullptr;  // compact text
  size_t length = 0;           // characters in text
  const uint32_t* vectors = nullptr;  // 16 values
  const char* title = "";
  uint8_t deviceType = 0;
  uint32_t version = 0;        // x100, 108 for "TALVEN 1.08"
  size_t expectedLength = 0;
  uint32_t expectedCharSum = 0;
};

// The image this build carries: "TALVEN 1.08" for device row 23.
CarriedImage BuildCarriedImage();

constexpr int32_t kBSLBlockChars = 512;      // hex characters per "W" block
constexpr int32_t kBSLMaxValues = 128;
constexpr int32_t kBSLMaxPayload = 512;
constexpr int32_t kBSLReplyBytes = 21;       // reply buffers hold at least this

class HostBSL {
 public:
  explicit HostBSL(DiagLog* log);
  HostBSL(DiagLog* log, const CarriedImage& image);
  ~HostBSL();
  HostBSL(const HostBSL&) = delete;
  HostBSL& operator=(const HostBSL&) = delete;

  // Session (restart into the loader, handshake, check).
  // Returns the loader version (positive) or a code.
  int32_t BSLConnect(const char* portName, uint32_t loaderBaud, bool progress, uint32_t tries);
  // Closes the port when it is open; the close result (0 when nothing was open).
  int32_t BSLDisconnect();
  int32_t BSLInvocation(uint32_t loaderBaud);
  // -80 loader active, -81 loader waiting, -21 no answer, or a driver code.
  int32_t BSLCheck(const char* portName, uint32_t baud);

  // One framed command, one attempt. Reply buffer of at least 21 bytes; the
  // reply is zero-terminated. Returns the reply length or a code.
  int32_t BSLCommand(char command, const uint32_t* values, size_t count, char terminator, char* reply,
                     uint32_t* elapsedMs, bool fiveDigits);
  int32_t BSLCommand(char command, const char* payload, size_t length, char terminator, char* reply,
                     uint32_t* elapsedMs);

  // Flash programming.
  int32_t BSLEraseINFO(uint32_t address, uint32_t count, uint32_t segmentBytes, bool extended);
  int32_t BSLEraseFlash(uint32_t first, uint32_t last, bool extended);
  int32_t BSLSendAddress(uint32_t address, bool extended);
  int32_t BSLSendFirmware(bool extended);
  int32_t BSLSendVectors();

  // Images. A failed load leaves the image in force untouched.
  int32_t BSLLoadTIFile(const char* path);
  int32_t BSLWriteTIFile(const char* path);

  void SetProgressHook(LoaderProgressHook hook) { progressHook_ = std::move(hook); }

  SerialPort port;                 // log, handle, baud, name, wait buffer
  int32_t loaderVersion = 0;
  std::string imageTitle;          // "TALVEN 1.08"
  uint8_t imageDeviceType = 0;     // device table row the image is for
  uint32_t imageVersion = 0;       // from a loaded file's name
  int32_t constructionError = 0;   // 0, -60 or -101
  std::string imageText;           // compact image text
  VectorTable vectors{};
  bool portOpen = false;
  bool progress = false;
  uint32_t tries = 3;
  bool fileLoaded = false;

 private:
  int32_t Exchange(char command, const std::string& payload, char terminator, char* reply, uint32_t* elapsedMs);
  // Up to `tries` attempts, pausing 175 ms after each failed one.
  int32_t WithRetries(const std::function<int32_t()>& attempt);
  int32_t EraseSegment(uint32_t address, bool extended);
  int32_t SendBlock(const std::string& block, uint32_t blockAddress, bool extended);
  bool ReportProgress(int32_t total, int32_t done, int phase, char kind);
  void NameImageFromPath(const char* path);

  LoaderProgressHook progressHook_;
};

}  // namespace orlo
