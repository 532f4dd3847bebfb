/*
 * Joins a folder and a name in the system's path form, returning UTF-8.
 */
#include "link/utf8_path.h"

namespace orlo {

std::string JoinUtf8Path(std::string_view folder, std::string_view name) {
  return Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name));
}

}  // namespace orlo
