// The shared store in a PostgreSQL database, through libpqxx. Every
// statement takes its values as parameters; every connect is bounded
// (connect_timeout); the schema's version is checked once per connection.
#include <exception>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "app/shared_records.h"
#include "app/store_uri.h"
#include "store/migrations.h"

namespace orlo {
namespace {

using store::Migration;
using store::Migrations;

// Serialises migrations run by several benches at once.
constexpr long long kMigrationLock = 0x4f726c6f42534cLL;
// A claim this old belongs to a run that will not finish: it is taken over.
constexpr const char* kClaimAge = "30 minutes";

// Implements SharedRecords over one lazily opened libpqxx connection; KnownVersion is the newest
// bundled migration's version, 0 when there are none. Each public method runs inside Guard, which
// turns library exceptions into result codes and drops a broken connection so that Connect reopens
// it on the next call. Record reads and writes go through Ready, which checks once per connection
// that the schema equals KnownVersion; Migrate and Status need only a connection and read the
// version themselves. Migrate applies migrations in order, each in its own transaction under an
// advisory lock, and then re-arms that check.
int KnownVersion() { return Migrations().empty() ? 0 : Migrations().back().version; }

// A NULL column reads as empty text.
std::string Text(const pqxx::field& f) { return f.is_null() ? std::string() : std::string(f.c_str()); }

// A missing key or a non-string value gives empty text.
std::string Json(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class PostgresRecords : public SharedRecords {
 public:
  // Nothing connects here; the first call opens the connection.
  explicit PostgresRecords(std::string uri) : uri_(std::move(uri)) {}

  std::string Shown() const override { return MaskedUri(uri_); }

  int32_t Migrate(int upTo, int* from, int* to, std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Connect(error); rc < 0) return rc;
      // Example: with migrations up to 5, upTo 3 targets 3, while upTo 9 or 0 targets 5.
      const int target = upTo > 0 ? std::min(upTo, KnownVersion()) : KnownVersion();
      *from = *to = ReadVersion();
      // A schema newer than this build knows is never migrated.
      if (*from > KnownVersion()) return Newer(*from, error);
      for (const Migration& m : Migrations()) {
        if (m.version > target) break;
        pqxx::work w(*conn_);
        // The lock lasts until this transaction ends, so benches run each migration one at a time.
        w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
        // Another bench may have run it while this one waited for the lock.
        const int now = VersionIn(w);
        // A skipped migration's transaction ends uncommitted when w goes out of scope, which also
        // releases the lock.
        if (now >= m.version) continue;
        w.exec(m.sql);
        // The version is written in the same transaction as the migration's SQL, so a failing
        // migration changes neither.
        w.exec_params("UPDATE orlobsl_schema SET version = $1", m.version);
        w.commit();
        *to = m.version;
      }
      *to = std::max(*to, ReadVersion());
      // The next Ready re-checks the schema version on this connection.
      checked_ = false;
      return 1;
    });
  }

  int32_t Status(SharedStatus* status, std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Connect(error); rc < 0) return rc;
      *status = SharedStatus{};
      status->knownVersion = KnownVersion();
      status->schemaVersion = ReadVersion();
      // With no schema or a newer one the counts stay zero and the call still succeeds.
      if (status->schemaVersion <= 0 || status->schemaVersion > KnownVersion()) return 1;
      pqxx::read_transaction r(*conn_);
      const pqxx::row row = r.exec1(
          "SELECT (SELECT count(*) FROM update_records), (SELECT count(*) FROM settings_captures), "
          "(SELECT count(*) FROM kept_captures WHERE state = 'waiting')");
      status->updates = row[0].as<long long>();
      status->captures = row[1].as<long long>();
      status->keptWaiting = row[2].as<long long>();
      return 1;
    });
  }

  int32_t Send(const std::vector<OutboxEntry>& entries, std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Ready(error); rc < 0) return rc;
      // All entries share one transaction: a failing statement rolls back the whole batch and
      // Guard returns its code.
      pqxx::work w(*conn_);
      for (const OutboxEntry& e : entries) {
        // Parsed without exceptions; data that is not a JSON object is skipped, and so is an entry
        // of an unknown kind.
        const nlohmann::json d = nlohmann::json::parse(e.data, nullptr, false);
        if (!d.is_object()) continue;
        if (e.kind == "update") {
          // ON CONFLICT means an entry sent again adds no second row.
          w.exec_params(
              "INSERT INTO update_records (entry_id, bench, time, port, product, serial_number, record) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7::jsonb) ON CONFLICT (entry_id) DO NOTHING",
              e.id, e.bench, Json(d, "time"), Json(d, "port"), Json(d, "product"), Json(d, "serialNumber"), e.data);
        } else if (e.kind == "capture") {
          // Captures take their serial from the key "serial" and their file text from "text", not
          // from the keys that updates use.
          w.exec_params(
              "INSERT INTO settings_captures (entry_id, bench, time, product, serial_number, port, file_text) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (entry_id) DO NOTHING",
              e.id, e.bench, Json(d, "time"), Json(d, "product"), Json(d, "serial"), Json(d, "port"),
              Json(d, "text"));
        } else if (e.kind == "kept") {
          // Interrupted is true only for a JSON boolean true; a missing or non-boolean value
          // counts as false.
          const auto interrupted = d.find("interrupted");
          w.exec_params(
              "INSERT INTO kept_captures (uid, bench, product, serial_before, serial_after, time, port, "
              "interrupted, reason, file_text) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
              "ON CONFLICT (uid) DO NOTHING",
              Json(d, "uid"), e.bench, Json(d, "product"), Json(d, "serialBefore"), Json(d, "serialAfter"),
              Json(d, "time"), Json(d, "port"), interrupted != d.end() && interrupted->is_boolean() && *interrupted,
              Json(d, "reason"), Json(d, "text"));
        } else if (e.kind == "kept-end") {
          // Only a waiting capture ends: sent twice, the second is a no-op.
          w.exec_params(
              "UPDATE kept_captures SET state = $2, claim = NULL, claimed_at = NULL, ended_by = $3, "
              "ended_at = now() WHERE uid = $1 AND state = 'waiting'",
              Json(d, "uid"), Json(d, "state") == "retired" ? "retired" : "restored", e.bench);
        }
      }
      // Nothing is written unless every statement of the batch succeeded.
      w.commit();
      return 1;
    });
  }

  int32_t History(const SharedQuery& q, std::vector<SharedUpdate>* updates, std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Ready(error); rc < 0) return rc;
      updates->clear();
      pqxx::read_transaction r(*conn_);
      // An empty filter switches its condition off; sent_at and entry_id keep rows with equal
      // times in a fixed order.
      const pqxx::result rows = r.exec_params(
          "SELECT bench, record::text FROM update_records WHERE ($1 = '' OR serial_number = $1) "
          "AND ($2 = '' OR bench = $2) AND ($3 = '' OR time >= $3) ORDER BY time, sent_at, entry_id",
          q.serial, q.bench, q.since);
      for (const pqxx::row& row : rows) {
        SharedUpdate u;
        u.bench = Text(row[0]);
        // A row whose JSON RecordFromJson rejects is left out.
        if (RecordFromJson(Text(row[1]), &u.record)) updates->push_back(u);
      }
      return 1;
    });
  }

  int32_t Captures(const SharedQuery& q, std::vector<SharedCapture>* captures, std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Ready(error); rc < 0) return rc;
      captures->clear();
      pqxx::read_transaction r(*conn_);
      const pqxx::result rows = r.exec_params(
          "SELECT time, bench, product, serial_number, port, file_text FROM settings_captures "
          "WHERE ($1 = '' OR serial_number = $1) AND ($2 = '' OR bench = $2) AND ($3 = '' OR time >= $3) "
          "ORDER BY time, sent_at, entry_id",
          q.serial, q.bench, q.since);
      for (const pqxx::row& row : rows) {
        // Aggregate initialisation fills SharedCapture in member order, which must match the
        // column order of the SELECT.
        captures->push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]), Text(row[4]), Text(row[5])});
      }
      return 1;
    });
  }

  int32_t Kept(const std::string& product, const std::vector<std::string>& uids, std::vector<SharedKept>* kept,
               std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Ready(error); rc < 0) return rc;
      kept->clear();
      std::string joined;
      // Example: {"a", "b"} becomes "a,b"; an empty list gives "", string_to_array yields an empty
      // array, and only waiting rows match.
      for (const std::string& uid : uids) joined += (joined.empty() ? "" : ",") + uid;
      pqxx::read_transaction r(*conn_);
      // Every waiting capture of the product, plus the named uids in whatever state.
      const pqxx::result rows = r.exec_params(
          "SELECT uid, bench, product, serial_before, serial_after, time, port, interrupted, reason, file_text, "
          "state, claim FROM kept_captures WHERE product = $1 AND (state = 'waiting' OR uid = ANY "
          "(string_to_array($2, ','))) ORDER BY time, uid",
          product, joined);
      for (const pqxx::row& row : rows) {
        SharedKept k;
        KeptCapture& c = k.capture;
        c.uid = Text(row[0]);
        c.bench = Text(row[1]);
        c.product = Text(row[2]);
        c.serialBefore = Text(row[3]);
        c.serialAfter = Text(row[4]);
        c.time = Text(row[5]);
        c.port = Text(row[6]);
        c.interrupted = row[7].as<bool>();
        c.reason = Text(row[8]);
        k.text = Text(row[9]);
        k.state = Text(row[10]);
        c.claim = Text(row[11]);
        kept->push_back(k);
      }
      return 1;
    });
  }

  int32_t Claim(const std::string& uid, const std::string& claim, std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Ready(error); rc < 0) return rc;
      pqxx::work w(*conn_);
      // A row another bench is claiming right now is passed over, not
      // waited for: that bench gets it.
      const pqxx::result rows = w.exec_params(
          std::string("SELECT state, coalesce(claim, ''), claimed_at < now() - interval '") + kClaimAge +
              "' FROM kept_captures WHERE uid = $1 FOR UPDATE SKIP LOCKED",
          uid);
      // No row means an unknown uid or a row another transaction holds locked; both report
      // kErrClaimedElsewhere.
      if (rows.empty()) return kErrClaimedElsewhere;
      const std::string state = Text(rows[0][0]);
      const std::string held = Text(rows[0][1]);
      // A NULL claimed_at compares to NULL and counts as not aged.
      const bool aged = !rows[0][2].is_null() && rows[0][2].as<bool>();
      // Example: held by another claim for 10 minutes, refused; for 40 minutes, taken over; held
      // by the same claim, renewed.
      if (state != "waiting" || (!held.empty() && held != claim && !aged)) return kErrClaimedElsewhere;
      // Taking over or renewing restarts the claim's age.
      w.exec_params("UPDATE kept_captures SET claim = $2, claimed_at = now() WHERE uid = $1", uid, claim);
      w.commit();
      return 1;
    });
  }

  // Only the holder's claim is released; a different claim matches no row and the call still
  // returns 1.
  int32_t Release(const std::string& uid, const std::string& claim, bool interrupted, const std::string& reason,
                  std::string* error) override {
    return Guard(error, [&]() -> int32_t {
      if (const int32_t rc = Ready(error); rc < 0) return rc;
      pqxx::work w(*conn_);
      w.exec_params(
          "UPDATE kept_captures SET claim = NULL, claimed_at = NULL, interrupted = $3, reason = $4 "
          "WHERE uid = $1 AND claim = $2",
          uid, claim, interrupted, reason);
      w.commit();
      return 1;
    });
  }

 private:
  // Runs an operation, turning the library's exceptions into codes.
  template <typename F>
  int32_t Guard(std::string* error, F&& operation) {
    try {
      return operation();
    } catch (const pqxx::broken_connection& e) {
      // A broken connection is dropped so that the next call connects anew.
      conn_.reset();
      *error = Trimmed(e.what());
      return kErrStoreUnreachable;
    } catch (const pqxx::sql_error& e) {
      *error = Trimmed(e.what());
      // An SQL error on a closed connection counts as unreachable; on a live one it counts as
      // refused and the connection is kept.
      if (!conn_ || !conn_->is_open()) {
        conn_.reset();
        return kErrStoreUnreachable;
      }
      return kErrStoreRefused;
    } catch (const std::exception& e) {
      // Any other exception drops the connection as well.
      conn_.reset();
      *error = Trimmed(e.what());
      return kErrStoreUnreachable;
    }
  }

  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  int32_t Connect(std::string* error) {
    (void)error;
    // An open connection is reused.
    if (conn_ && conn_->is_open()) return 1;
    conn_.reset();
    // A new connection must pass the schema check again.
    checked_ = false;
    conn_ = std::make_unique<pqxx::connection>(WithConnectBound(uri_));
    pqxx::nontransaction n(*conn_);
    n.exec("SET client_min_messages = warning");
    // Each statement on this connection is stopped after 30 seconds.
    n.exec("SET statement_timeout = '30s'");
    return 1;
  }

  // Connected, with a schema this updater knows.
  int32_t Ready(std::string* error) {
    if (const int32_t rc = Connect(error); rc < 0) return rc;
    // The schema is read only once per connection; Migrate and Connect reset this.
    if (checked_) return 1;
    const int version = ReadVersion();
    if (version > KnownVersion()) return Newer(version, error);
    // A version of 0 means the schema table is missing; any older schema is refused until
    // migrated.
    if (version < KnownVersion()) {
      *error = version == 0 ? "the database " + Shown() + " holds no OrloBSL records yet; run \"orlobsl-cli store init\""
                            : "the database's schema is version " + std::to_string(version) + ", older than " +
                                  std::to_string(KnownVersion()) + "; run \"orlobsl-cli store init\" to migrate it";
      return kErrStoreNoSchema;
    }
    checked_ = true;
    return 1;
  }

  int32_t Newer(int version, std::string* error) {
    *error = "the database's schema is version " + std::to_string(version) + ", newer than this updater knows (" +
             std::to_string(KnownVersion()) + "); it writes nothing there. Install the newer updater";
    return kErrStoreSchemaNewer;
  }

  int ReadVersion() {
    pqxx::read_transaction r(*conn_);
    return VersionIn(r);
  }

  static int VersionIn(pqxx::transaction_base& t) {
    // to_regclass gives NULL for a missing table, so a fresh database reads 0 instead of failing
    // the transaction.
    if (t.exec1("SELECT to_regclass('orlobsl_schema') IS NULL")[0].as<bool>()) return 0;
    const pqxx::result rows = t.exec("SELECT max(version) FROM orlobsl_schema");
    // An empty table gives a NULL maximum, read as 0.
    return rows.empty() || rows[0][0].is_null() ? 0 : rows[0][0].as<int>();
  }

  // Kept unmasked for connecting; Shown gives the masked form.
  std::string uri_;
  // Null until the first call and after Guard drops a broken connection.
  std::unique_ptr<pqxx::connection> conn_;
  // True once Ready has found the schema at KnownVersion on the current connection.
  bool checked_ = false;
};

}  // namespace

// Only the URI's form is checked here; the error shows it masked.
std::unique_ptr<SharedRecords> OpenSharedRecords(const std::string& uri, int32_t* code, std::string* error) {
  const std::string wrong = CheckStoreUri(uri);
  if (!wrong.empty()) {
    *code = kErrStoreUri;
    *error = "the store URI \"" + MaskedUri(uri) + "\" is not a PostgreSQL connection URI: " + wrong +
             " (postgresql://user@server:5432/database?sslmode=require)";
    return nullptr;
  }
  *code = 1;
  // Success is code 1, as every method of the class returns.
  return std::make_unique<PostgresRecords>(uri);
}

}  // namespace orlo
