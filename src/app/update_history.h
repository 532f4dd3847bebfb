// The update history: every update, from the window or the CLI, appends its
// record (update_record.h) as one line of JSON to "update-history.jsonl" in
// the data folder. Lines are appended whole (AppendLineSafely), so updates in
// parallel processes and a crash never leave a torn line behind; a line that
// is not a record (a file edited by hand, a disk that filled up) is skipped
// when the file is read, and counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/update_record.h"

namespace orlo {

inline constexpr const char* kHistoryFileName = "update-history.jsonl";

// dataFolder/update-history.jsonl.
std::string HistoryFilePath(const std::string& dataFolder);

// 1, or minus errno.
int32_t AppendHistory(const std::string& path, const UpdateRecord& record);

// The records in the file, oldest first. A missing file is an empty
// history; *skipped (when given) counts the lines that are not records. A
// last line without its line end (a write under way) is left out.
// False when the file exists but cannot be read.
bool ReadHistory(const std::string& path, std::vector<UpdateRecord>* records, size_t* skipped = nullptr);

}  // namespace orlo
