// Several benches, one record: the shared store against the test's own
// PostgreSQL server. Each case gets a database of its own, made the way
// docs/fleet.md says (an owner role runs "store init", the benches log in
// with a role that has only the rights its tables need), and runs
// orlobsl-cli in-process with a data folder per bench against simulated
// TALVENs.
#include <barrier>
#include <fstream>
#include <map>
#include <thread>

#include <pqxx/pqxx>

#include "app/exit_status.h"
#include "app/fleet_record_store.h"
#include "app/outbox.h"
#include "app/shared_records.h"
#include "app/store_uri.h"
#include "app/update_history.h"
#include "cli_fixture.h"
#include "fwgen/firmware_gen.h"
#include "fwgen/image_text.h"
#include "support/pg_server.h"
#include "support/talvens.h"

namespace orlo::test {
namespace {

namespace fs = std::filesystem;

// The rights of a bench, as docs/fleet.md gives them.
constexpr const char* kBenchGrants =
    "GRANT SELECT ON orlobsl_schema TO orlobsl_bench;"
    "GRANT SELECT, INSERT ON update_records, settings_captures TO orlobsl_bench;"
    "GRANT SELECT, INSERT, UPDATE ON kept_captures TO orlobsl_bench;";

class StoreTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    char pattern[] = "/tmp/orlo-bench2-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir2 = pattern;
    ::setenv("PGPASSWORD", PgServer::kPassword, 1);
    static bool rolesMade = false;
    if (!rolesMade) {
      const std::string pw = PgServer::kPassword;
      ASSERT_EQ(Server().Exec("postgres", "CREATE ROLE orlobsl_owner LOGIN PASSWORD '" + pw +
                                              "'; CREATE ROLE orlobsl_bench NOLOGIN; CREATE ROLE bench LOGIN "
                                              "PASSWORD '" + pw + "' IN ROLE orlobsl_bench;"),
                "");
      rolesMade = true;
    }
    static int databases = 0;
    database = "orlobsl_" + std::to_string(++databases);
    ASSERT_EQ(Server().Exec("postgres", "CREATE DATABASE " + database + " OWNER orlobsl_owner"), "");
    owner = Server().Uri("orlobsl_owner", database);
    uri = Server().Uri("bench", database);
  }
  void TearDown() override {
    talvens.StopAll();
    ::unsetenv("ORLOBSL_BENCH");
    std::error_code ec;
    fs::remove_all(dir2, ec);
    CliTest::TearDown();
  }

  // The schema made by its owner, and the benches' rights.
  void Init() {
    const CliRun init = RunBare({"--log-dir", dir, "--store", owner, "store", "init"});
    ASSERT_EQ(init.status, kExitOk) << init.out << init.err;
    ASSERT_EQ(Server().Exec(database, kBenchGrants), "");
  }

  // orlobsl-cli at a bench ("bench-1": dir, "bench-2": dir2) with the store.
  CliRun At(int bench, std::vector<std::string> args, const std::string& store = "") {
    ::setenv("ORLOBSL_BENCH", ("bench-" + std::to_string(bench)).c_str(), 1);
    args.insert(args.begin(), {"--log-dir", bench == 1 ? dir : dir2, "--store", store.empty() ? uri : store});
    return RunBare(args);
  }

  sim::SimInstrument* Talven(const Values& values, const std::vector<std::string>& faults = {}) {
    return talvens.Start(values, faults);
  }

  long long Count(const std::string& sql) const {
    pqxx::connection c(Server().Uri("postgres", database) + "?password=" + PgServer::kPassword);
    pqxx::nontransaction n(c);
    return n.exec1(sql)[0].as<long long>();
  }
  static size_t OutboxOf(const std::string& folder) { return Outbox(folder).Count(); }

  std::string dir2;
  std::string database;
  std::string owner;
  std::string uri;
  Talvens talvens;
};

// Two benches update their TALVENs into one database: either bench's
// history shows both, filtered by bench, serial number and time; --local
// shows its own; the settings list shows both benches' captures.
TEST_F(StoreTest, TwoBenchesRecordIntoOneDatabase) {
  Init();
  sim::SimInstrument* a = Talven(kA);
  sim::SimInstrument* b = Talven(kB);
  ASSERT_EQ(At(1, {"update", "--port", a->PortPath(), "--yes"}).status, kExitOk);
  const CliRun second = At(2, {"update", "--port", b->PortPath(), "--yes"});
  ASSERT_EQ(second.status, kExitOk) << second.out << second.err;
  EXPECT_FALSE(Holds(second.err, "Warning")) << second.err;
  EXPECT_EQ(OutboxOf(dir) + OutboxOf(dir2), 0u);

  struct Case {
    std::vector<std::string> filter;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {{}, {"bench-1", "QHA00001", "bench-2", "QHB00002"}, {}},
      {{"--local"}, {"QHA00001"}, {"QHB00002"}},
      {{"--bench", "bench-2"}, {"QHB00002"}, {"QHA00001"}},
      {{"--sn", "QHA00001"}, {"QHA00001"}, {"QHB00002"}},
      {{"--since", "2999-01-01"}, {"No updates recorded."}, {"QHA00001", "QHB00002"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"history"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    const CliRun run = At(1, args);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    for (const std::string& text : c.shown) EXPECT_TRUE(Holds(run.out, text)) << args.back() << ": " << run.out;
    for (const std::string& text : c.hidden) EXPECT_FALSE(Holds(run.out, text)) << args.back() << ": " << run.out;
  }
  const CliRun list = At(2, {"settings", "list"});
  EXPECT_TRUE(Holds(list.out, "bench-1") && Holds(list.out, "QHA00001") && Holds(list.out, "QHB00002")) << list.out;
  EXPECT_EQ(Count("SELECT count(*) FROM update_records"), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM settings_captures WHERE file_text LIKE '%Weir A gauge%'"), 1);
}

// The server is down when the update needs it: the update succeeds with a
// warning, the outbox holds its entries, and store sync sends each exactly
// once after the server returns, even an entry sent a second time.
TEST_F(StoreTest, ServerDownTheUpdateGoesOnAndSyncSendsEachOnce) {
  Init();
  sim::SimInstrument* a = Talven(kA);
  Server().Stop();
  const CliRun run = At(1, {"update", "--port", a->PortPath(), "--yes"});
  const CliRun status = At(1, {"store", "status"});
  ASSERT_EQ(Server().Start(), "");
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Carries(a, kA));
  EXPECT_TRUE(Holds(run.err, "Warning: The shared store")) << run.err;
  EXPECT_TRUE(Holds(run.err, "orlobsl-cli store sync")) << run.err;
  const size_t waiting = OutboxOf(dir);
  EXPECT_GE(waiting, 2u);  // the capture and the update record
  EXPECT_TRUE(Holds(status.out, "Outbox: " + std::to_string(waiting) + " entries")) << status.out;
  EXPECT_NE(status.status, kExitOk);

  // A copy of one entry, as if a sync had sent it and died before removing it.
  const fs::path folder = fs::path(dir) / kOutboxFolder;
  const fs::path first = fs::directory_iterator(folder)->path();
  fs::copy_file(first, dir2 + "/again.json");

  CliRun sync = At(1, {"store", "sync"});
  EXPECT_EQ(sync.status, kExitOk) << sync.err;
  EXPECT_TRUE(Holds(sync.out, "Sent " + std::to_string(waiting) + " entries")) << sync.out;
  fs::copy_file(dir2 + "/again.json", first);
  sync = At(1, {"store", "sync"});
  EXPECT_TRUE(Holds(sync.out, "Sent 1 entries")) << sync.out;
  EXPECT_EQ(OutboxOf(dir), 0u);
  EXPECT_EQ(Count("SELECT count(*) FROM update_records"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM settings_captures"), 1);
}

// Two TALVENs cut off in their loaders at bench 1 are carried to bench 2.
// Without a word from the operator neither gets a capture from another
// bench; "--settings-of SN" finishes each with its own; bench 1 then keeps
// neither capture.
TEST_F(StoreTest, CutOffAtOneBenchFinishedAtAnotherWithItsOwnSettings) {
  Init();
  sim::SimInstrument* a = Talven(kA, {"drop-line=upload"});
  sim::SimInstrument* b = Talven(kB, {"drop-line=upload"});
  for (sim::SimInstrument* device : {a, b}) {
    ASSERT_EQ(At(1, {"update", "--port", device->PortPath(), "--yes"}).status, kExitLoaderFailure);
    device->ClearFaults();
    device->PowerCycle();
  }
  ASSERT_EQ(KeptCapturesIn(dir).size(), 2u);

  CliRun run = At(2, {"update", "--port", b->PortPath(), "--yes"});
  EXPECT_NE(b->Setting("usage"), kA.at("usage")) << run.out << run.err;
  EXPECT_NE(b->Setting("sn"), kA.at("sn"));
  EXPECT_EQ(Count("SELECT count(*) FROM kept_captures WHERE state = 'waiting'"), 2);
  run = At(2, {"update", "--port", a->PortPath(), "--settings-of", "QHA00001", "--yes"});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Carries(a, kA));
  run = At(2, {"update", "--port", b->PortPath(), "--settings-of", "QHB00002", "--yes"});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Carries(b, kB));
  // Asked again, nothing is left to put back.
  run = At(2, {"update", "--port", b->PortPath(), "--settings-of", "QHB00002", "--yes"});
  EXPECT_NE(run.status, kExitOk);
  EXPECT_TRUE(Carries(b, kB));

  const CliRun list = At(1, {"settings", "list"});
  EXPECT_TRUE(Holds(list.out, "No kept settings.")) << list.out;
  EXPECT_TRUE(KeptCapturesIn(dir).empty());
  EXPECT_EQ(Count("SELECT count(*) FROM kept_captures WHERE state = 'restored' AND ended_by = 'bench-2'"), 2);
}

// Two Kv20 loggers of one product, cut off in their loaders at bench 1
// while a factory image went in, are carried to bench 2: "--settings-of
// SN" finishes each with its own serial number, name and site, in the
// other order from the cut; bench 1 then keeps neither capture.
TEST_F(StoreTest, TwoLoggersCutOffAtOneBenchFinishedAtAnotherEachWithItsOwn) {
  Init();
  const std::string image = InDir("KV20-2.03.txt");
  std::ofstream(image, std::ios::binary) << fwgen::ToTIText(fwgen::MakeFirmware("KV20", "2.03"));
  sim::SimOptions kv20;
  kv20.type = "KV20";
  kv20.version = "2.02";
  const Values own[] = {{{"sn", "K20-A-1"}, {"i", "WEIRA"}, {"site", "Weir A east bank"}},
                        {{"sn", "K20-B-2"}, {"i", "BOGB"}, {"site", "Bog B transect"}}};
  sim::SimInstrument* loggers[2];
  for (int i = 0; i < 2; ++i) {
    loggers[i] = talvens.Start(own[i], {"drop-line=upload"}, kv20);
    const CliRun cut = At(1, {"update", "--port", loggers[i]->PortPath(), "--factory", "--image", image, "--yes"});
    ASSERT_EQ(cut.status, kExitLoaderFailure) << cut.out << cut.err;
    loggers[i]->ClearFaults();
    loggers[i]->PowerCycle();
  }
  ASSERT_EQ(KeptCapturesIn(dir, "Kv20", 3).size(), 2u);
  EXPECT_EQ(Count("SELECT count(*) FROM kept_captures WHERE state = 'waiting' AND bench = 'bench-1'"), 2);

  for (int i : {1, 0}) {
    const CliRun run = At(2, {"update", "--port", loggers[i]->PortPath(), "--factory", "--image", image,
                              "--settings-of", own[i].at("sn"), "--yes"});
    EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
    EXPECT_EQ(loggers[i]->RunningFirmware(), "KV20 2.03");
    EXPECT_TRUE(Carries(loggers[i], own[i])) << own[i].at("sn") << ": " << run.out << run.err;
  }
  // Bench 1 learns of it the next time it looks for a Kv20's kept captures
  // ("settings list" lists the TALVEN's): none is offered, its copies go.
  ::setenv("ORLOBSL_BENCH", "bench-1", 1);
  int32_t code = 0;
  std::string error;
  FleetRecordStore bench1(dir, HistoryFilePath(dir), nullptr, OpenSharedRecords(uri, &code, &error), error);
  std::vector<KeptCapture> offered;
  ASSERT_EQ(bench1.Lock(), 1);
  EXPECT_EQ(bench1.ListKept("Kv20", 3, &offered), 1);
  bench1.Unlock();
  EXPECT_TRUE(offered.empty()) << offered.size();
  EXPECT_TRUE(KeptCapturesIn(dir, "Kv20", 3).empty());
  EXPECT_EQ(Count("SELECT count(*) FROM kept_captures WHERE state = 'restored' AND ended_by = 'bench-2'"), 2);
}

// Two benches claim the same kept capture at the same moment, over and
// over: one gets it, the other is told it is claimed elsewhere; an ended
// capture is claimed by nobody.
TEST_F(StoreTest, TwoBenchesClaimingOneCaptureOneWins) {
  Init();
  int32_t code = 0;
  std::string error;
  auto sender = OpenSharedRecords(uri, &code, &error);
  ASSERT_TRUE(sender) << error;
  constexpr int kCaptures = 20;
  std::vector<OutboxEntry> entries;
  for (int i = 0; i < kCaptures; ++i) {
    entries.push_back({NewEntryId(), "kept", "bench-1",
                       R"({"uid":"cap-)" + std::to_string(i) + R"(","product":"TALVEN","serialBefore":"QH1",)"
                       R"("serialAfter":"QH1","time":"2026-01-01T00:00:00","port":"p","interrupted":true,)"
                       R"("reason":"cut","text":"x"})"});
  }
  entries.push_back({NewEntryId(), "kept-end", "bench-1", R"({"uid":"cap-0","state":"restored"})"});
  ASSERT_EQ(sender->Send(entries, &error), 1) << error;

  std::unique_ptr<SharedRecords> benches[2] = {OpenSharedRecords(uri, &code, &error),
                                               OpenSharedRecords(uri, &code, &error)};
  std::barrier start(2);
  int32_t results[kCaptures][2];
  auto claimAll = [&](int bench) {
    for (int i = 0; i < kCaptures; ++i) {
      std::string why;
      start.arrive_and_wait();
      results[i][bench] = benches[bench]->Claim("cap-" + std::to_string(i), "run@bench-" + std::to_string(bench), &why);
    }
  };
  std::thread one(claimAll, 0), two(claimAll, 1);
  one.join();
  two.join();
  EXPECT_EQ(results[0][0], kErrClaimedElsewhere);
  EXPECT_EQ(results[0][1], kErrClaimedElsewhere);
  for (int i = 1; i < kCaptures; ++i) {
    const int wins = (results[i][0] == 1) + (results[i][1] == 1);
    EXPECT_EQ(wins, 1) << i << ": " << results[i][0] << " " << results[i][1];
    EXPECT_TRUE(results[i][0] == kErrClaimedElsewhere || results[i][1] == kErrClaimedElsewhere) << i;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM kept_captures WHERE claim IS NOT NULL"), kCaptures - 1);
}

// init creates the schema, a database at an older version is migrated with
// its records kept, and a schema newer than this updater is refused: the
// update goes on, its entries wait.
TEST_F(StoreTest, InitMigratesAndANewerSchemaIsRefused) {
  int32_t code = 0;
  std::string error;
  auto store = OpenSharedRecords(owner, &code, &error);
  ASSERT_TRUE(store) << error;
  int from = -1, to = -1;
  ASSERT_EQ(store->Migrate(1, &from, &to, &error), 1) << error;
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 1);
  ASSERT_EQ(Server().Exec(database, "INSERT INTO update_records (entry_id, bench, time, port, product, "
                                    "serial_number, record) VALUES ('old', 'bench-0', '2025-01-01T00:00:00', 'p', "
                                    "'TALVEN', 'QH0', '{}')"),
            "");
  std::vector<OutboxEntry> none;
  EXPECT_EQ(store->Send(none, &error), kErrStoreNoSchema);
  EXPECT_TRUE(Holds(error, "store init")) << error;

  CliRun run = RunBare({"--log-dir", dir, "--store", owner, "store", "init"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_TRUE(Holds(run.out, "from version 1 to 2")) << run.out;
  EXPECT_EQ(Count("SELECT count(*) FROM update_records WHERE entry_id = 'old'"), 1);
  ASSERT_EQ(Server().Exec(database, kBenchGrants), "");

  ASSERT_EQ(Server().Exec(database, "UPDATE orlobsl_schema SET version = 99"), "");
  sim::SimInstrument* a = Talven(kA);
  run = At(1, {"update", "--port", a->PortPath(), "--yes"});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Carries(a, kA));
  EXPECT_TRUE(Holds(run.err, "newer than this updater knows")) << run.err;
  EXPECT_GE(OutboxOf(dir), 2u);
  EXPECT_EQ(Count("SELECT count(*) FROM update_records"), 1);
  run = At(1, {"store", "status"});
  EXPECT_TRUE(Holds(run.out, "Schema: version 99 (this updater knows up to 2): newer")) << run.out;
  run = RunBare({"--log-dir", dir, "--store", owner, "store", "init"});
  EXPECT_NE(run.status, kExitOk);
  EXPECT_TRUE(Holds(run.err, "newer than this updater knows")) << run.err;
}

// A malformed URI and a wrong password: each told clearly, the password
// never shown, and the update unharmed (its record in the data folder, its
// entries in the outbox).
TEST_F(StoreTest, AMalformedUriOrAWrongPasswordLeavesTheUpdateUnharmed) {
  Init();
  const std::string port = std::to_string(Server().Port());
  struct Case {
    std::string uri;
    std::string password;
    std::string told;
  };
  const Case cases[] = {
      {"postgresql//bench:hunter2@127.0.0.1:" + port + "/" + database, "", "is not a PostgreSQL connection URI"},
      {"postgresql://bench:hunter2@127.0.0.1:" + port, "", "it names no database"},
      {"postgresql://bench:hunter2@127.0.0.1:" + port + "/" + database, "", "password authentication failed"},
      {uri, "wrong-password", "password authentication failed"},
  };
  sim::SimInstrument* a = Talven(kA);
  size_t updates = 0;
  for (const Case& c : cases) {
    if (!c.password.empty()) ::setenv("PGPASSWORD", c.password.c_str(), 1);
    const CliRun run = At(1, {"update", "--port", a->PortPath(), "--yes"}, c.uri);
    ::setenv("PGPASSWORD", PgServer::kPassword, 1);
    ++updates;
    EXPECT_EQ(run.status, kExitOk) << c.uri << run.out << run.err;
    EXPECT_TRUE(Carries(a, kA)) << c.uri;
    EXPECT_TRUE(Holds(run.err, c.told)) << c.uri << ": " << run.err;
    EXPECT_FALSE(Holds(run.out + run.err + FileText(dir + "/TALVEN Firmware Updater.errors.txt"), "hunter2"))
        << c.uri;
    const CliRun local = At(1, {"history", "--local", "--json"}, c.uri);
    EXPECT_EQ(static_cast<size_t>(std::count(local.out.begin(), local.out.end(), '\n')), updates) << local.out;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM update_records"), 0);
  EXPECT_EQ(At(1, {"store", "sync"}).status, kExitOk);
  EXPECT_EQ(Count("SELECT count(*) FROM update_records"), static_cast<long long>(updates));
}

}  // namespace
}  // namespace orlo::test
