// The update history file (see update_history.h).
#include "app/update_history.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "protocol/safe_file.h"
#include "link/utf8_path.h"

namespace orlo {

std::string HistoryFilePath(const std::string& dataFolder) {
  return JoinUtf8Path(dataFolder, kHistoryFileName);
}

int32_t AppendHistory(const std::string& path, const UpdateRecord& record) {
  return AppendLineSafely(path, RecordToJson(record));
}

bool ReadHistory(const std::string& path, std::vector<UpdateRecord>* records, size_t* skipped) {
  records->clear();
  if (skipped) *skipped = 0;
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(path), ec)) return !ec;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // A last line without its line end is a write still under way (or one
    // cut off, which the next append removes): not a record yet.
    if (in.eof()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    UpdateRecord record;
    if (RecordFromJson(line, &record)) {
      records->push_back(record);
    } else if (skipped) {
      ++*skipped;
    }
  }
  return !in.bad();
}

}  // namespace orlo
