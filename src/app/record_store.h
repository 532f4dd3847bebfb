// Where the updater keeps what outlives one run: the kept settings captures
// (settings that are not yet back in their instrument), the settings
// archive (a copy of every capture) and the update history. The engine
// talks only to this interface; the data folder is one implementation
// (folder_record_store.h), a store shared by several benches can be another.
//
// A kept capture belongs to one instrument: its product and the serial
// number it showed (and the one the restore leaves, which differs when a new
// serial number is given) are in its record. Which capture an instrument
// gets is decided by the rules in kept_settings_rules.h, never by a file
// name. Runs on other ports use the same store at the same time: every read
// or change of kept captures happens between Lock and Unlock, and a run
// claims the capture it is going to restore, so no other run offers it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/update_record.h"

namespace orlo {

// A kept capture's settings could not be told apart from another's: the two
// reads of the serial number did not agree.
inline constexpr int32_t kErrSerialReadsDiffer = -141;
// The capture belongs to an instrument with another serial number.
inline constexpr int32_t kErrOtherInstrument = -142;

struct KeptCapture {
  std::string id;            // unique within the store: "TALVEN-QH990017-20261213-081502"
  std::string path;          // the settings file to restore from
  std::string product;       // "TALVEN"
  std::string serialBefore;  // the serial number the instrument showed ("" none)
  std::string serialAfter;   // the one the restore leaves (the new one under --new-sn)
  std::string time;          // when it was taken, local "2026-12-13T08:15:02"
  std::string port;          // where it was taken ("" for a file taken over from an older version)
  std::string bench;         // the machine that took it
  // Its run was cut off before the restore ended: the instrument lost the
  // settings with the flash. False when that run ended with some settings
  // not restored, or when nobody knows (a file taken over from an older
  // version of the updater).
  bool interrupted = false;
  std::string reason;        // why it is kept, for the operator
  // The run restoring it: "pid@machine#run"; empty when unclaimed.
  std::string claim;
  // Unique across every bench: the key of the capture in a shared store.
  std::string uid;
  // Kept by another bench and known through the shared store (not kept in
  // this data folder: its file is a copy).
  bool elsewhere = false;
};

class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // Where the records are, for messages ("/home/op/.local/share/...").
  virtual std::string Where() const = 0;

  // Kept captures. Lock before, Unlock after, and never across an exchange
  // with an instrument. Lock: 1, kErrStoreLocked (-140) or a disk error.
  virtual int32_t Lock() = 0;
  virtual void Unlock() = 0;
  // Every kept capture of a product (deviceType: its device table row,
  // which tells how to read files of older versions), oldest first. Claims of runs that no
  // longer run are released, and files kept by older versions of the
  // updater are taken in. 1 or a disk error.
  virtual int32_t ListKept(const std::string& product, uint8_t deviceType, std::vector<KeptCapture>* kept) = 0;
  // Takes the settings file at capturePath in as a new kept capture (the
  // file is moved into the store); fills capture->id and ->path. 1 or a
  // disk error.
  virtual int32_t AddKept(const std::string& capturePath, KeptCapture* capture) = 0;
  // Writes a changed record (claim, interrupted, reason). 1 or a disk error.
  virtual int32_t SaveKept(const KeptCapture& capture) = 0;
  // Ends a kept capture: restored (its settings are back; the archive
  // already holds a copy) or retired by the operator (it moves to the
  // archive). 1 or a disk error.
  virtual int32_t RemoveKept(const KeptCapture& capture, bool retired) = 0;

  // Copies a capture taken on port into the archive: 1 and *archived, or a
  // disk error.
  virtual int32_t Archive(const std::string& product, const std::string& serial, const std::string& capturePath,
                          const std::string& port, std::string* archived) = 0;
  // Adds an update's record to the history. 1 or a disk error.
  virtual int32_t AppendHistory(const UpdateRecord& record) = 0;
  // A path, not yet taken, for a run's capture before it is kept or
  // thrown away (the archive has a copy either way).
  virtual std::string NewCapturePath() = 0;
  // What the operator should know once the run is over (the shared store
  // could not be reached, its entries wait in the outbox); "" when nothing.
  virtual std::string TakeNotice() { return ""; }
};

// Holds a store's lock for a scope.
class KeptLock {
 public:
  explicit KeptLock(RecordStore* store) : store_(store), result_(store->Lock()) {}
  ~KeptLock() {
    if (result_ > 0) store_->Unlock();
  }
  KeptLock(const KeptLock&) = delete;
  KeptLock& operator=(const KeptLock&) = delete;
  int32_t Result() const { return result_; }

 private:
  RecordStore* store_;
  int32_t result_;
};

}  // namespace orlo
