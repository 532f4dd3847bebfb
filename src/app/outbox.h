// The outbox: entries for the shared store waiting on disk in the data
// folder ("outbox/", one file an entry, named so that a listing is in the
// order they were made). An entry is written before anything is sent and
// removed only after the server has taken it, so a run cut off or a
// server that is down loses nothing; the server passes over an id it
// already holds, so an entry sent twice is added once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/shared_records.h"

namespace orlo {

inline constexpr const char* kOutboxFolder = "outbox";

// A new unique id: 128 random bits in the 8-4-4-4-12 hexadecimal form.
std::string NewEntryId();

class Outbox {
 public:
  explicit Outbox(const std::string& dataFolder);

  // Writes a new entry (its id made here): 1 and *entry, or minus errno.
  int32_t Put(const std::string& kind, const std::string& bench, const std::string& data, OutboxEntry* entry = nullptr);
  // How many entries wait.
  size_t Count() const;
  // Sends every waiting entry, oldest first, in batches of batchSize, each
  // in one transaction, removing each batch once the server took it. 1 and
  // *sent, or the store's code (the entries not sent stay).
  int32_t Drain(SharedRecords* shared, size_t batchSize, size_t* sent, std::string* error);

  const std::string& Folder() const { return folder_; }

 private:
  std::vector<std::string> Files() const;
  std::string folder_;
};

}  // namespace orlo
