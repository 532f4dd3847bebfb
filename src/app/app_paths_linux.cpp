// Where the updater keeps its files on Linux: the XDG data home.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/startup.h"

namespace orlo {

// Tries $XDG_DATA_HOME, then $HOME/.local/share, using a variable only if it holds an absolute
// path.
std::string ResolveLogFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  fs::path base;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && dataHome[0] == '/') {
    base = dataHome;
  } else if (home && home[0] == '/') {
    base = fs::path(home) / ".local" / "share";
  } else {
    return programFolder;
  }
  fs::path folder = base / "Quorvel" / "OrloBSL";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // If the folder cannot be created or confirmed, callers still get a folder: the program's own.
  if (ec || !fs::is_directory(folder, ec)) return programFolder;
  return folder.string();
}

}  // namespace orlo
