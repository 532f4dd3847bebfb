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

// Appends a line to a file (made when missing) with one write in append
// mode, then flushes it to the disk: writers in several processes never mix
// their bytes. A writer killed in the middle of its write can leave the start
// of its line at the end of the file; on POSIX the next append (made under an
// exclusive lock on the file) first cuts the file back to its last line end,
// on Windows it puts a line end after the fragment, so the new line stands on
// its own either way. Readers take a last line without a line end as a write
// still under way, not as a line. 1, or minus errno.
int32_t AppendLineSafely(const std::string& path, std::string_view line);

// Flushes an existing file and the folder that holds it to the disk.
// 1, or minus errno.
int32_t SyncFileToDisk(const std::string& path);

}  // namespace orlo
