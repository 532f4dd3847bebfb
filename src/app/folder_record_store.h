// The records in the data folder: kept captures in "kept-settings/" (each a
// settings file "<id>.settings.txt" with its record "<id>.kept.json"), the
// settings archive in "settings-archive/" and the history file. The lock is
// "kept-settings/.lock".
//
// Files kept by older versions of the updater (the product-wide
// "<product>.settings.txt", the same in "ports/<port>/", and the
// ".settings.other-..." and ".settings.kept-..." copies) are taken in as kept
// captures when the store is listed: their serial number is read from the
// file, and nothing marks them as cut off, so they are only ever offered
// with a question.
#pragma once

#include <string>

#include "app/record_store.h"
#include "app/store_lock.h"
#include "link/diag_log.h"

namespace orlo {

inline constexpr const char* kKeptSettingsFolder = "kept-settings";

class FolderRecordStore : public RecordStore {
 public:
  // historyPath may be empty: no history is written.
  FolderRecordStore(std::string dataFolder, std::string historyPath, DiagLog* log);

  std::string Where() const override;
  int32_t Lock() override;
  void Unlock() override;
  int32_t ListKept(const std::string& product, uint8_t deviceType, std::vector<KeptCapture>* kept) override;
  int32_t AddKept(const std::string& capturePath, KeptCapture* capture) override;
  int32_t SaveKept(const KeptCapture& capture) override;
  int32_t RemoveKept(const KeptCapture& capture, bool retired) override;
  int32_t Archive(const std::string& product, const std::string& serial, const std::string& capturePath,
                  const std::string& port, std::string* archived) override;
  int32_t AppendHistory(const UpdateRecord& record) override;
  std::string NewCapturePath() override;

 private:
  void TakeInOlderFiles(const std::string& product, uint8_t deviceType);
  int32_t TakeInOlderFile(const std::string& path, const std::string& port, uint8_t deviceType,
                          const std::string& product);
  void DropStaleCaptures();

  std::string dataFolder_;
  std::string keptFolder_;
  std::string historyPath_;
  DiagLog* log_;
  FileLock lock_;
  unsigned captures_ = 0;
};

// The record of a kept capture as JSON and back (false for text that is
// not such a record).
std::string KeptToJson(const KeptCapture& capture);
bool KeptFromJson(const std::string& text, KeptCapture* capture);

}  // namespace orlo
