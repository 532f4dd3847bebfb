// Where the updater keeps its files on Windows: "Quorvel\OrloBSL" in the
// user's roaming application-data folder, handed on as UTF-8 text (the
// folder of a user named Jörg must survive the trip).
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "app/startup.h"
#include "link/utf8_path.h"

namespace orlo {

std::string ResolveLogFolder(const std::string& programFolder) {
  namespace fs = std::filesystem;
  wchar_t appData[MAX_PATH];
  if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appData) != S_OK) {
    return programFolder;
  }
  const fs::path folder = fs::path(appData) / "Quorvel" / "OrloBSL";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return programFolder;
  return Utf8FromPath(folder);
}

}  // namespace orlo
