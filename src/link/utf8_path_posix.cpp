// POSIX side of the UTF-8 paths (see utf8_path.h): the system takes the
// bytes as they are.
#include "link/utf8_path.h"

namespace orlo {

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace orlo
