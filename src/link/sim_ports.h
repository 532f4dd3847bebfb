// The registry through which running simulated instruments make their
// pseudo-terminals pickable in the port list. Both sides use this file: a
// simulator registers itself, the port discovery lists what is registered.
//
// Contract:
// - Folder: $ORLOBSL_SIM_DIR when set and not empty, else
//   $XDG_RUNTIME_DIR/orlobsl-sim when XDG_RUNTIME_DIR is set and not empty,
//   else /tmp/orlobsl-sim-<uid>. It must be a folder owned by the user and
//   writable by nobody else; otherwise it is not used at all.
// - Each running simulator holds one symbolic link named "<REPLYCODE>.<pid>"
//   (for example QHI.12345) whose target is the absolute path of its
//   pseudo-terminal slave (/dev/pts/N).
// - A link counts while its process is alive and its target is a character
//   device. Links whose process has ended are removed by the next listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

// One registered simulator.
struct SimPortInfo {
  std::string path;       // the pseudo-terminal, what OSOpen is given
  std::string replyCode;  // the product reply code the simulator answers with
  int32_t pid = 0;        // the simulator's process
};

// The registry folder for the current environment.
std::string SimPortRegistryDir();
// The same rule for given environment values (null or empty means unset).
std::string SimPortRegistryDirFor(const char* simDir, const char* runtimeDir, uint32_t uid);

// Announces the calling process as a simulator answering with replyCode on
// the pseudo-terminal ptyPath: creates the folder (mode 0700) when missing and
// the link "<replyCode>.<pid>", replacing an older link of that name.
// false when replyCode is empty, starts with '.', or holds '/' or a control
// character or blank, when ptyPath is not absolute, or when the folder or the
// link cannot be made.
bool RegisterSimPort(const std::string& replyCode, const std::string& ptyPath);

// Removes the calling process's link for replyCode. true when no such link
// is left.
bool UnregisterSimPort(const std::string& replyCode);

// The simulators that are running now, sorted by link name. Links of ended
// processes are deleted; other unusable links are skipped and left alone.
std::vector<SimPortInfo> ListSimPorts();

// Splits a link name "<replyCode>.<pid>" at its last dot; false when the
// name is not of that form (empty code, leading dot, pid not a positive
// decimal number).
bool ParseSimLinkName(const std::string& name, std::string* replyCode, int32_t* pid);

}  // namespace orlo
