// The simulated-instrument registry: a folder of symbolic links, one per
// running simulator, named "<replyCode>.<pid>" and pointing at the
// simulator's pseudo-terminal (contract in sim_ports.h).
#include "link/sim_ports.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "link/sim_host.h"
#include "link/utf8_path.h"

namespace orlo {
namespace fs = std::filesystem;
namespace {

// Null and empty count alike, so an empty setting falls through to the next choice.
bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// Rules keep the code to one plain file name: not empty, no leading dot, no slash, space, control
// character or DEL. Bytes above 0x7F pass.
bool UsableReplyCode(const std::string& code) {
  if (code.empty() || code.front() == '.') return false;
  return std::none_of(code.begin(), code.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || u <= ' ' || u == 0x7f;
  });
}

// For example, code "AB" and pid 4321 give "AB.4321".
std::string LinkName(const std::string& replyCode, int32_t pid) {
  return replyCode + "." + std::to_string(pid);
}

}  // namespace

// Precedence: an explicit folder, then "orlobsl-sim" inside the runtime folder, then a per-user
// folder under /tmp.
std::string SimPortRegistryDirFor(const char* simDir, const char* runtimeDir, uint32_t uid) {
  if (IsSet(simDir)) return simDir;
  if (IsSet(runtimeDir)) return JoinUtf8Path(runtimeDir, "orlobsl-sim");
  return "/tmp/orlobsl-sim-" + std::to_string(uid);
}

std::string SimPortRegistryDir() {
  return SimPortRegistryDirFor(std::getenv("ORLOBSL_SIM_DIR"), sim_host::UserRuntimeFolder().c_str(),
                               sim_host::UserId());
}

bool ParseSimLinkName(const std::string& name, std::string* replyCode, int32_t* pid) {
  // Splitting at the last dot lets codes contain dots: "A.B.12" gives code "A.B" and pid 12.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return false;
  const std::string code = name.substr(0, dot);
  if (!UsableReplyCode(code)) return false;
  int64_t value = 0;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the int64 never overflows; a zero pid is refused below.
    if (value > INT32_MAX) return false;
  }
  if (value <= 0) return false;
  if (replyCode) *replyCode = code;
  if (pid) *pid = static_cast<int32_t>(value);
  return true;
}

bool RegisterSimPort(const std::string& replyCode, const std::string& ptyPath) {
  // The pty path must be absolute.
  if (!UsableReplyCode(replyCode) || ptyPath.empty() || ptyPath.front() != '/') return false;
  const fs::path dir = PathFromUtf8(SimPortRegistryDir());
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (!sim_host::MakePrivateFolder(Utf8FromPath(dir))) return false;
  const fs::path link = dir / LinkName(replyCode, sim_host::ProcessId());
  // Removing any link of the same name first makes registering again replace it. Success depends
  // only on creating the link.
  fs::remove(link, ec);
  fs::create_symlink(PathFromUtf8(ptyPath), link, ec);
  return !ec;
}

bool UnregisterSimPort(const std::string& replyCode) {
  if (!UsableReplyCode(replyCode)) return false;
  const fs::path link = PathFromUtf8(SimPortRegistryDir()) / LinkName(replyCode, sim_host::ProcessId());
  std::error_code ec;
  // Removes only this process's link for the code.
  fs::remove(link, ec);
  return !ec;
}

std::vector<SimPortInfo> ListSimPorts() {
  std::vector<SimPortInfo> found;
  const fs::path dir = PathFromUtf8(SimPortRegistryDir());
  // A registry folder that is not private is ignored entirely, and the result is empty.
  if (!sim_host::FolderIsPrivate(Utf8FromPath(dir))) return found;

  std::error_code ec;
  std::vector<std::string> names;
  // Listing stops at the first error, keeping the names read so far; sorting gives a stable order.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(Utf8FromPath(it->path().filename()));
  }
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    std::string code;
    int32_t pid = 0;
    if (!ParseSimLinkName(name, &code, &pid)) continue;
    const fs::path link = dir / PathFromUtf8(name);
    if (!fs::is_symlink(fs::symlink_status(link, ec))) continue;
    switch (sim_host::ProbeProcess(pid)) {
      case sim_host::ProcessState::kAlive:
        break;
      case sim_host::ProcessState::kGone:
        fs::remove(link, ec);  // the simulator ended without cleaning up
        continue;
      case sim_host::ProcessState::kUnknown:
        // A process whose state cannot be told is skipped, but its link is kept.
        continue;
    }
    const fs::path target = fs::read_symlink(link, ec);
    // Only absolute targets that are character devices are reported.
    if (ec || !target.is_absolute()) continue;
    if (!fs::is_character_file(fs::status(target, ec))) continue;
    found.push_back(SimPortInfo{Utf8FromPath(target), code, pid});
  }
  return found;
}

}  // namespace orlo
