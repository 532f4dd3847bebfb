// A database shared by several benches: every bench's update records,
// settings captures and kept captures. The engine reaches it only through
// this interface and through the fleet record store (fleet_record_store.h),
// which writes the data folder first and hands the same entries to an
// outbox on disk; the PostgreSQL implementation lives in src/store.
//
// Every operation returns 1 on success or a negative code with *error set
// to the words for the operator (the server's own message where it gave
// one). None of them waits longer than the connect bound for a server that
// does not answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/record_store.h"
#include "app/update_record.h"

namespace orlo {

// The store's URI is not a PostgreSQL connection URI.
inline constexpr int32_t kErrStoreUri = -150;
// The server could not be reached, refused the login, or broke off.
inline constexpr int32_t kErrStoreUnreachable = -151;
// The database holds no schema yet (orlobsl-cli store init).
inline constexpr int32_t kErrStoreNoSchema = -152;
// The database's schema is newer than this updater knows.
inline constexpr int32_t kErrStoreSchemaNewer = -153;
// The server refused a statement (rights, constraints).
inline constexpr int32_t kErrStoreRefused = -154;
// The kept capture is claimed by a run on another bench, or has ended.
inline constexpr int32_t kErrClaimedElsewhere = -155;
// This build of the updater has no shared store (the Windows cross build).
inline constexpr int32_t kErrStoreNotBuilt = -156;

// One entry for the shared store, made when the local record was written.
// kind: "update", "capture", "kept" (a capture kept for its instrument) or
// "kept-end" (a kept capture restored or retired). data is a JSON object.
struct OutboxEntry {
  std::string id;     // unique, made with the entry: sending it twice adds it once
  std::string kind;
  std::string bench;  // the bench that made it
  std::string data;
};

// What the history and the settings list ask for; empty fields match all.
struct SharedQuery {
  std::string serial;
  std::string bench;
  std::string since;  // local time text, "2026-03-01" or "2026-03-01T08:00:00"
};

struct SharedUpdate {
  std::string bench;
  UpdateRecord record;
};

struct SharedCapture {
  std::string time;
  std::string bench;
  std::string product;
  std::string serial;
  std::string port;
  std::string text;  // the settings file
};

// A kept capture as the shared store holds it.
struct SharedKept {
  KeptCapture capture;  // uid, product, serials, time, port, bench, interrupted, reason, claim
  std::string state;    // "waiting", "restored", "retired"
  std::string text;     // the settings file
};

struct SharedStatus {
  int schemaVersion = 0;  // 0: no schema yet
  int knownVersion = 0;   // the newest this updater knows
  long long updates = 0;
  long long captures = 0;
  long long keptWaiting = 0;
};

class SharedRecords {
 public:
  virtual ~SharedRecords() = default;

  // The server and database, password masked.
  virtual std::string Shown() const = 0;

  // Creates or migrates the schema to the newest this updater knows
  // (upTo > 0: only that far). *from and *to: the versions before and after.
  virtual int32_t Migrate(int upTo, int* from, int* to, std::string* error) = 0;
  virtual int32_t Status(SharedStatus* status, std::string* error) = 0;

  // Adds the entries in one transaction; an entry whose id the store
  // already holds is passed over.
  virtual int32_t Send(const std::vector<OutboxEntry>& entries, std::string* error) = 0;

  virtual int32_t History(const SharedQuery& query, std::vector<SharedUpdate>* updates, std::string* error) = 0;
  virtual int32_t Captures(const SharedQuery& query, std::vector<SharedCapture>* captures, std::string* error) = 0;

  // The waiting kept captures of a product, and the rows of the uids given
  // whatever their state (so a bench learns which of its own ended
  // elsewhere).
  virtual int32_t Kept(const std::string& product, const std::vector<std::string>& uids, std::vector<SharedKept>* kept,
                       std::string* error) = 0;
  // Claims a waiting kept capture for a run, in one transaction with its
  // row locked: 1, or kErrClaimedElsewhere when another run holds it (a
  // claim older than the claim age is taken over) or it is no longer
  // waiting. The same claim again is 1.
  virtual int32_t Claim(const std::string& uid, const std::string& claim, std::string* error) = 0;
  // Releases this run's claim and notes why the capture stays kept.
  virtual int32_t Release(const std::string& uid, const std::string& claim, bool interrupted,
                          const std::string& reason, std::string* error) = 0;
};

// Opens the store at a connection URI (nothing is sent until first used).
// Null with *error when the URI is malformed or this build has no store.
std::unique_ptr<SharedRecords> OpenSharedRecords(const std::string& uri, int32_t* code, std::string* error);

}  // namespace orlo
