// The records of a bench that shares them with others: the data folder is
// written first, exactly as a bench without a shared store writes it, and
// the same entries then go to the outbox (outbox.h), which is sent to the
// shared store at once when it answers and at the next run (or "orlobsl-cli
// store sync") when it does not. An unreachable store never holds an
// update back: it is tried once per run, within the connect bound, and the
// operator is told afterwards (TakeNotice).
//
// Kept captures: the list a run chooses from holds this bench's own, less
// those another bench has restored or retired meanwhile, and the waiting
// captures of other benches (their files copied into the data folder). A
// claim on a capture the shared store knows is taken there, in one
// transaction with its row locked, before it counts here.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/folder_record_store.h"
#include "app/outbox.h"
#include "app/shared_records.h"
#include "link/diag_log.h"

namespace orlo {

class FleetRecordStore : public RecordStore {
 public:
  // shared may be null (a malformed URI, a build without the store):
  // openError then says why, and every entry waits in the outbox.
  FleetRecordStore(std::string dataFolder, std::string historyPath, DiagLog* log,
                   std::unique_ptr<SharedRecords> shared, std::string openError);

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
  std::string TakeNotice() override;

  // Sends what waits in the outbox now: 1 and *sent, or the store's code
  // with *error.
  int32_t Sync(size_t* sent, std::string* error);
  Outbox& Entries() { return outbox_; }
  // Why the store could not be used in this run ("" when it could).
  const std::string& Failure() const { return failure_; }
  SharedRecords* Shared() { return shared_.get(); }

 private:
  // Puts an entry into the outbox and sends what waits, unless the store
  // has already failed in this run.
  void Post(const std::string& kind, const std::string& data);
  // The store, or null after it failed in this run.
  SharedRecords* Reachable();
  void Failed(int32_t code, const std::string& error);
  // Claims a kept capture in the shared store; 1 also when the store cannot
  // be reached and the capture is this bench's own.
  int32_t ClaimShared(const KeptCapture& capture);

  FolderRecordStore local_;
  std::string dataFolder_;
  DiagLog* log_;
  std::unique_ptr<SharedRecords> shared_;
  std::string bench_;
  Outbox outbox_;
  bool failed_ = false;
  std::string failure_;
  std::string notice_;
  // The claim the shared store held on each kept capture it knows, as last
  // seen or set by this store.
  std::map<std::string, std::string> sharedClaims_;
};

// The text of the settings file at path ("" when it cannot be read).
std::string FileTextOf(const std::string& path);

}  // namespace orlo
