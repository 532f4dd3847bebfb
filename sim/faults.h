// Faults the simulated instrument can be told to show, from the command
// line (--fault NAME[=ARG], repeatable), the control channel or a test.
// The names and their effects are listed in sim/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlo::sim {

// Where a line drop, power loss or host kill strikes during an update:
// after a count of framed loader commands, at the first command of a stage,
// or at the Nth command line the firmware hears.
struct FaultTrigger {
  bool armed = false;
  int32_t afterCommands = -1;  // >= 0: strike when this many commands were answered
  std::string stage;           // boot, handshake, version, erase-info, erase-flash, upload, vectors
  int32_t atLine = -1;         // >= 1: strike at this firmware command line since armed
  int32_t linesSeen = 0;       // firmware command lines heard since armed
  int32_t commandsSeen = 0;    // most framed loader commands answered in one connection since armed
};

struct FaultSet {
  bool silent = false;         // hears nothing, says nothing
  bool echo = false;           // the firmware echoes every byte it hears
  bool noLoader = false;       // "boot" answers "OrloBSL MISSING"
  bool loaderActive = false;   // next power-on starts in the connected loader
  bool postCorrupt = false;    // "post" answers "Code Corrupt!" whatever the flash holds
  bool dataflashFail = false;  // "yes" answers "DataFlash FAIL"
  bool loginRefuse = false;    // every login is refused
  int32_t battery = -1;        // battery percent; -1: the normal level
  std::string wrongType;       // reply code "get -ver" gives instead of the firmware's own
  uint32_t garbleEvery = 0;    // every Nth byte on the line gets a bit flipped (0: off)
  double noiseRate = 0;        // chance per byte on the line (either way) of one random bit flipped
  double byteLossRate = 0;     // chance per byte on the line (either way) of being lost
  uint64_t noiseSeed = 1;      // seed of the noise and byte loss draws (the same seed, the same line)
  bool cutAnswers = false;     // firmware answers stop before their last line end and prompt
  uint32_t slowMs = 0;         // extra delay before every firmware answer
  // Every command line starting with the text is answered this many
  // milliseconds late (the lines after it wait their turn).
  std::vector<std::pair<std::string, uint32_t>> late;
  std::vector<std::string> refused;  // firmware command lines starting with one of these: "ERROR"
  std::vector<std::string> muted;    // firmware command lines starting with one of these: no answer
  FaultTrigger dropLine;       // the line goes dead until the host closes the port
  FaultTrigger powerLoss;      // the instrument loses power and restarts
  FaultTrigger hostKill;       // the host is told to die (SimInstrument's kill hook); the command is lost
  int32_t blockFail = 0;       // the Nth "W" block since connect is refused once (0: off)
  bool eraseFailAll = false;   // every "X" is refused
  std::optional<uint32_t> eraseFailAt;  // "X" of the segment holding this address is refused
  std::optional<uint32_t> corruptAt;    // one-shot: flip a bit of this flash byte now
  bool corruptCode = false;             // one-shot: flip a bit in the middle of the code region now
};

// Applies one fault faultText ("NAME" or "NAME=ARG") to *faults. false with a
// message in *error when the name is unknown or the argument is bad.
bool ApplyFault(const std::string& faultText, FaultSet* faults, std::string* error);

// The names ApplyFault knows, for the usage text.
const std::vector<std::string>& FaultNames();

}  // namespace orlo::sim
