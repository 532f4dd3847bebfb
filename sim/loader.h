// The resident flash loader. Waiting: every carriage return sets its rate
// (autobaud) and is answered with '$'; a 'P' at that rate erases the top
// segment (interrupt vectors) and is answered with '#': connected. Connected:
// a bare carriage return gives '?'; a line that is no loader command gives
// "?\r"; "g" gives the loader version; the commands that change flash,
// framed "<letter><payload>.<XXXX>\r", are checked against their checksum
// and answered ('-' for a bad frame).
// A frame left unfinished for kFrameGapMs is dropped, so junk heard at a
// wrong rate does not spoil the next command.
// Command replies and their bytes are listed in sim/README.md.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_context.h"

namespace orlo::sim {

constexpr int64_t kFrameGapMs = 100;

class Loader {
 public:
  enum class Event {
    kNone,
    kRestart,      // vectors written: the instrument resets
    kPowerLoss,    // a power-loss fault struck
    kLineDropped,  // a line-drop fault struck; the rest of the burst is not heard
    kHostKilled,   // a host-kill fault struck; the command is lost
  };

  explicit Loader(DeviceContext& ctx) : ctx_(ctx) {}

  // Back to the waiting state with no rate (reset or power-on).
  void EnterWaiting();
  // Connected at rate, as if a host had connected before (the top segment
  // is erased accordingly).
  void EnterConnected(int32_t rate);

  Event OnBytes(const std::string& raw, int32_t hostRate);

  bool Connected() const { return connected_; }
  int32_t Rate() const { return rate_; }

 private:
  Event OnWaitingBytes(const std::string& raw, int32_t hostRate);
  Event OnFrame(const std::string& frame);
  // A drop or power-loss fault due at this command (stage "" checks the
  // command-count triggers only); true with the event when one struck.
  bool Strikes(const std::string& stage, Event* event);
  void Reply(const std::string& text);

  void EraseVectorSegment();
  Event DoAddress(const std::string& payload);
  Event DoWrite(const std::string& payload);
  Event DoErase(const std::string& payload);
  Event DoVectors(const std::string& payload);

  DeviceContext& ctx_;
  bool connected_ = false;
  int32_t rate_ = 0;
  std::string frame_;
  bool overflow_ = false;
  int64_t lastByteMs_ = 0;
  uint32_t address_ = 0;
  bool haveAddress_ = false;
  int32_t commands_ = 0;  // framed commands heard since connect
  int32_t blocks_ = 0;    // "W" commands heard since connect
};

// Loader frame checksum: 46 plus the sum of the letter and payload
// characters, each taken as a signed byte, modulo 65535.
uint32_t LoaderChecksum(const std::string& letterAndPayload);

}  // namespace orlo::sim
