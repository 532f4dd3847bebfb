// What the about text says about the program on Windows: the version is read
// back from the program file's own version resource, so the text shows what
// the file carries (and what Explorer shows), not only what was compiled in.
#include <windows.h>

#include <string>
#include <vector>

#include "app/platform_info.h"

namespace orlo {
namespace {

constexpr wchar_t kFileVersionKey[] = L"\\StringFileInfo\\040904E4\\FileVersion";
constexpr const char* kUnknown = "Unknown";

std::string Utf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes - 1));
  return out;
}

}  // namespace

const char* PlatformName() { return "Windows"; }

std::string ProgramFileVersion() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return kUnknown;
    if (length < path.size()) break;
    path.resize(path.size() * 2);
  }
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.data(), &ignored);
  if (size == 0) return kUnknown;
  std::vector<BYTE> info(size);
  if (!::GetFileVersionInfoW(path.data(), 0, size, info.data())) return kUnknown;
  void* value = nullptr;
  UINT chars = 0;
  if (!::VerQueryValueW(info.data(), kFileVersionKey, &value, &chars) || !value || chars == 0) return kUnknown;
  const std::string version = Utf8(static_cast<const wchar_t*>(value));
  return version.empty() ? kUnknown : version;
}

}  // namespace orlo
