// Platform seam of the simulated-instrument registry (sim_ports.cpp): the
// process and ownership questions std::filesystem cannot answer.
// sim_ports_posix.cpp and sim_ports_win32.cpp implement it.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::sim_host {

uint32_t UserId();

// The user's own folder for files of running programs, in UTF-8, where the
// registry folder is made: POSIX $XDG_RUNTIME_DIR, Windows the user's local
// application-data folder. Empty when there is none.
std::string UserRuntimeFolder();
int32_t ProcessId();

enum class ProcessState { kAlive, kGone, kUnknown };
// kAlive also when the process exists but belongs to another user.
ProcessState ProbeProcess(int32_t pid);

// Creates the folder (its parent must exist) with access for the owner only,
// or tightens an existing folder of the user to that. true when the folder
// is then usable as the registry (see FolderIsPrivate).
bool MakePrivateFolder(const std::string& path);

// The path is a real folder (not a link) owned by the user and writable by
// nobody else.
bool FolderIsPrivate(const std::string& path);

}  // namespace orlo::sim_host
