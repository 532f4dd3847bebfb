// The shared store under load: starts a PostgreSQL server of its own (as
// the store tests do), then
//   1. BENCHES bench processes (default 8), each with its own data folder
//      and bench name, record UPDATES update records each (default 1,000)
//      at the same moment, every one the way an update records it: the
//      history file, the outbox, then sent to the server at once. Counted
//      afterwards in the database: every record there once, none missing,
//      every outbox empty.
//   2. "orlobsl-cli store sync" of WAITING entries (default 10,000) that
//      wait in one bench's outbox: the wall time of the whole process, and
//      the count in the database afterwards.
// Exits non-zero when a record is lost or doubled or a step fails.
//
// usage: store_bench [BENCHES [UPDATES [WAITING]]]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pqxx/pqxx>

#include "app/fleet_record_store.h"
#include "app/outbox.h"
#include "app/shared_records.h"
#include "app/store_uri.h"
#include "app/update_record.h"
#include "support/pg_server.h"

namespace {

namespace fs = std::filesystem;
using orlo::test::PgServer;
using orlo::test::Server;

constexpr const char* kDatabase = "orlobsl_bench";

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

orlo::UpdateRecord RecordOf(const std::string& bench, int i) {
  orlo::UpdateRecord record;
  record.time = "2026-12-13T10:00:00";
  record.port = "/dev/ttyUSB0";
  record.product = "TALVEN";
  record.deviceType = 23;
  record.serialNumber = bench + "-" + std::to_string(i);
  record.firmwareBefore = 107;
  record.firmwareAfter = 108;
  record.result = 1;
  return record;
}

// One bench process: waits until go is closed, then records its updates.
// Exits 0 when every record reached the history file and the server.
[[noreturn]] void RecordAsBench(const std::string& uri, const std::string& folder, const std::string& bench,
                                int updates, int go) {
  ::setenv(orlo::kBenchEnvironment, bench.c_str(), 1);
  fs::create_directories(folder);
  int32_t code = 0;
  std::string error;
  std::unique_ptr<orlo::SharedRecords> shared = orlo::OpenSharedRecords(uri, &code, &error);
  orlo::FleetRecordStore store(folder, folder + "/update-history.jsonl", nullptr, std::move(shared), error);
  char byte;
  while (::read(go, &byte, 1) > 0) {
  }
  int failed = 0;
  for (int i = 0; i < updates; ++i) failed += store.AppendHistory(RecordOf(bench, i)) < 0;
  const std::string notice = store.TakeNotice();
  if (failed || !notice.empty() || store.Entries().Count() != 0) {
    std::fprintf(stderr, "%s: %d records failed, %zu wait in the outbox: %s\n", bench.c_str(), failed,
                 store.Entries().Count(), notice.c_str());
    ::_exit(1);
  }
  ::_exit(0);
}

long long Count(const std::string& sql) {
  pqxx::connection c("postgresql://postgres:" + std::string(PgServer::kPassword) + "@127.0.0.1:" +
                     std::to_string(Server().Port()) + "/" + kDatabase);
  pqxx::nontransaction n(c);
  return n.exec1(sql)[0].as<long long>();
}

// Phase 1; false when a process failed or a record is lost or doubled.
bool ManyBenchesAtOnce(const std::string& uri, const std::string& work, int benches, int updates) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return false;
  std::vector<pid_t> children;
  for (int b = 1; b <= benches; ++b) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeEnds[1]);
      RecordAsBench(uri, work + "/bench-" + std::to_string(b), "bench-" + std::to_string(b), updates, pipeEnds[0]);
    }
    if (pid < 0) return false;
    children.push_back(pid);
  }
  ::close(pipeEnds[0]);
  // Every process is ready; closing the pipe lets them all go at once.
  const auto start = std::chrono::steady_clock::now();
  ::close(pipeEnds[1]);
  bool ok = true;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double seconds = Since(start);

  const long long expected = static_cast<long long>(benches) * updates;
  const long long rows = Count("SELECT count(*) FROM update_records");
  const long long distinct = Count("SELECT count(DISTINCT (bench, serial_number)) FROM update_records");
  const long long misplaced =
      Count("SELECT count(*) FROM update_records WHERE serial_number NOT LIKE bench || '-%'");
  long long historyLines = 0;
  for (int b = 1; b <= benches; ++b) {
    std::ifstream history(work + "/bench-" + std::to_string(b) + "/update-history.jsonl");
    for (std::string line; std::getline(history, line);) ++historyLines;
  }
  const bool counted = rows == expected && distinct == expected && misplaced == 0 && historyLines == expected;
  std::printf("store_bench: %d benches x %d updates at once: %.2f s wall, %.0f records/s; "
              "in the database %lld rows, %lld distinct (expected %lld), history lines %lld: %s\n",
              benches, updates, seconds, expected / seconds, rows, distinct, expected, historyLines,
              ok && counted ? "none lost or doubled" : "WRONG");
  return ok && counted;
}

// Phase 2; false when the sync failed or the count is wrong.
bool SyncWaiting(const std::string& cli, const std::string& uri, const std::string& work, int waiting) {
  const std::string folder = work + "/waiting";
  orlo::Outbox outbox(folder);
  for (int i = 0; i < waiting; ++i) {
    if (outbox.Put("update", "bench-sync", orlo::RecordToJson(RecordOf("bench-sync", i))) < 0) return false;
  }
  const long long before = Count("SELECT count(*) FROM update_records");
  const std::string command = "ORLOBSL_BENCH=bench-sync '" + cli + "' --log-dir '" + folder + "' --store '" + uri +
                              "' store sync >'" + work + "/sync.out' 2>&1 </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Since(start);
  const long long added = Count("SELECT count(*) FROM update_records") - before;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && added == waiting && outbox.Count() == 0;
  std::printf("store_bench: store sync of %d waiting entries: %.2f s wall, %.0f entries/s; %lld added, "
              "%zu left: %s\n",
              waiting, seconds, waiting / seconds, added, outbox.Count(), ok ? "each once" : "WRONG");
  if (!ok) std::system(("cat '" + work + "/sync.out' >&2").c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int benches = argc > 1 ? std::atoi(argv[1]) : 8;
  const int updates = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int waiting = argc > 3 ? std::atoi(argv[3]) : 10000;
  if (benches < 1 || updates < 1 || waiting < 1) {
    std::fprintf(stderr, "usage: store_bench [BENCHES [UPDATES [WAITING]]]\n");
    return 2;
  }
  const std::string cli = (fs::path(argv[0]).parent_path() / "../src/cli/orlobsl-cli").string();
  char pattern[] = "/tmp/orlo-store-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string work = pattern;

  // Each commit flushed to disk, as on a real server.
  Server().SetDurable(true);
  if (const std::string error = Server().Start(); !error.empty()) {
    std::fprintf(stderr, "store_bench: the PostgreSQL server did not start: %s\n", error.c_str());
    return 1;
  }
  ::setenv("PGPASSWORD", PgServer::kPassword, 1);
  const std::string uri = Server().Uri("postgres", kDatabase);
  bool ok = Server().Exec("postgres", std::string("CREATE DATABASE ") + kDatabase).empty();
  int32_t code = 0;
  std::string error;
  int from = 0, to = 0;
  std::unique_ptr<orlo::SharedRecords> owner = orlo::OpenSharedRecords(uri, &code, &error);
  ok = ok && owner && owner->Migrate(0, &from, &to, &error) == 1;
  owner.reset();
  if (!ok) std::fprintf(stderr, "store_bench: no schema: %s\n", error.c_str());

  ok = ok && ManyBenchesAtOnce(uri, work, benches, updates);
  ok = ok && SyncWaiting(cli, uri, work, waiting);

  Server().Remove();
  fs::remove_all(work);
  return ok ? 0 : 1;
}
