// Paths travel through the program as UTF-8 text (the data folder, the log,
// settings and history files, image files, port names). These helpers turn
// that text into the system's own form where a path reaches the system: on
// Windows the wide (UTF-16) form, since the narrow calls read the ANSI code
// page and cannot name a folder such as C:\Users\Jörg on most systems; on
// POSIX the bytes as they are.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace orlo {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// PathFromUtf8(folder) / name, back as UTF-8 text.
std::string JoinUtf8Path(std::string_view folder, std::string_view name);

// std::fopen for a path in UTF-8 (_wfopen on Windows).
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);

#ifdef _WIN32
// Invalid sequences become U+FFFD rather than failing.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
#endif

}  // namespace orlo
