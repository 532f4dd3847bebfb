// Replacing a small file so that a crash or a power cut never leaves a part
// of it: the bytes go to a temporary file in the same folder, are flushed to
// the disk, and the temporary file is renamed over the old one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo {

enum class FileStep { kCreate, kWrite, kSync, kRename };

// 1, or minus errno; *failedStep tells which step failed. On failure the old
// file (if any) is left as it was and no temporary file remains.
int32_t ReplaceFileSafely(const std::string& path, std::string_view bytes, FileStep* failedStep);

// Writes a new file as ReplaceFileSafely does, but never over an existing
// one, also when another process makes the same name at the same moment:
// -EEXIST then, and nothing is changed. 1, or minus errno.
int32_t WriteNewFileSafely(const std::string& path, std::string_view bytes);

// Appends bytes to a file (made when missing) with one write in append mode,
// then flushes it to the disk: writers in several processes never mix their
// bytes, and a writer killed meanwhile leaves either nothing or all of them.
// When the file does not end with a line end (a writer of an older program
// died mid-line), a line end goes first, so the new line stands on its own.
// 1, or minus errno.
int32_t AppendLineSafely(const std::string& path, std::string_view line);

// Flushes an existing file and the folder that holds it to the disk.
// 1, or minus errno.
int32_t SyncFileToDisk(const std::string& path);

}  // namespace orlo
