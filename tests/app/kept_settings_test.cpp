// The rules that decide which kept capture an instrument gets, and the data
// folder's store of kept captures: claims of runs that died, files of older
// versions, a capture whose record was never written.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/folder_record_store.h"
#include "app/kept_settings_rules.h"
#include "app/run_claim.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

KeptCapture Capture(const std::string& id, const std::string& before, const std::string& after, bool interrupted,
                    const std::string& time, const std::string& claim = "", const std::string& product = "TALVEN") {
  KeptCapture k;
  k.id = id;
  k.product = product;
  k.serialBefore = before;
  k.serialAfter = after;
  k.interrupted = interrupted;
  k.time = time;
  k.claim = claim;
  return k;
}

TEST(KeptSettingsRules, AnInstrumentGetsOnlyItsOwnAndNeverAGuess) {
  const std::vector<KeptCapture> kept = {
      Capture("a-old", "QHA", "QHA", false, "2026-12-01T08:00:00"),
      Capture("a-cut", "QHA", "QHA", true, "2026-12-02T08:00:00"),
      Capture("b-cut", "QHB", "QHB", true, "2026-12-03T08:00:00"),
      Capture("c-newsn", "QHC", "QHN", true, "2026-12-04T08:00:00"),
      Capture("d-partial", "QHD", "QHD", false, "2026-12-05T08:00:00"),
      Capture("e-claimed", "QHE", "QHE", true, "2026-12-06T08:00:00", "1@bench#1"),
      Capture("f-logger", "QHF", "QHF", true, "2026-12-07T08:00:00", "", "Kv20"),
  };
  struct Row {
    const char* serial;
    KeptChoice choice;
    std::vector<std::string> ids;
  };
  const Row rows[] = {
      // Its own cut-off capture wins over an older one and goes back at once.
      {"QHA", KeptChoice::kRestoreAtOnce, {"a-cut"}},
      // Found by the serial number the restore was to leave (--new-sn).
      {"QHN", KeptChoice::kRestoreAtOnce, {"c-newsn"}},
      {"QHC", KeptChoice::kRestoreAtOnce, {"c-newsn"}},
      // Only a capture whose run finished with settings missing: asked.
      {"QHD", KeptChoice::kAsk, {"d-partial"}},
      // Claimed by another run, of another product, of nobody: none.
      {"QHE", KeptChoice::kOwn, {}},
      {"QHF", KeptChoice::kOwn, {}},
      {"QHZ", KeptChoice::kOwn, {}},
      // It cannot say who it is: every open capture of the product is a
      // candidate, and there are several.
      {"", KeptChoice::kChoose, {"a-old", "a-cut", "b-cut", "c-newsn", "d-partial"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.serial);
    const KeptDecision d = DecideKept(kept, "TALVEN", row.serial);
    EXPECT_EQ(d.choice, row.choice);
    std::vector<std::string> ids;
    for (size_t i : d.candidates) ids.push_back(kept[i].id);
    EXPECT_EQ(ids, row.ids);
  }
  // Exactly one open candidate for an instrument that cannot say who it
  // is: asked, never taken without a question.
  const std::vector<KeptCapture> one = {kept[2], kept[5]};
  const KeptDecision d = DecideKept(one, "TALVEN", "");
  EXPECT_EQ(d.choice, KeptChoice::kAsk);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(one[d.candidates[0]].id, "b-cut");
  EXPECT_EQ(DecideKept({}, "TALVEN", "").choice, KeptChoice::kOwn);
}

class FolderStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orlo-kept-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (fs::path(dir) / name).string();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<KeptCapture> List(FolderRecordStore* store) {
    std::vector<KeptCapture> kept;
    EXPECT_EQ(store->Lock(), 1);
    EXPECT_EQ(store->ListKept("TALVEN", 23, &kept), 1);
    store->Unlock();
    return kept;
  }
  static std::string Settings(const std::string& serial) {
    return "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"QHI\"\r\nsn=\"" + serial +
           "\"\r\ncontr=\"4\"\r\n";
  }

  std::string dir;
};

// A run that died holding a claim: once its process is gone, the next run
// may offer the capture again. A live run's claim stands.
TEST_F(FolderStoreTest, ClaimsOfRunsThatEndedAreReleased) {
  FolderRecordStore store(dir, "", nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string live = NewClaim();
  int n = 0;
  for (const std::string& claim : {std::to_string(child) + "@" + MachineName() + "#1", live,
                                   NewClaim(), std::string("77@another-bench#1")}) {
    ++n;
    const std::string serial = "QH" + std::to_string(n);
    KeptCapture k = Capture("", serial, serial, true, "2026-12-0" + std::to_string(n) + "T08:00:00");
    k.claim = claim;
    ASSERT_EQ(store.Lock(), 1);
    ASSERT_EQ(store.AddKept(Write("c" + std::to_string(n) + ".txt", Settings(k.serialBefore)), &k), 1);
    store.Unlock();
  }
  EndClaim(live);  // this process's run ended without releasing it
  const std::vector<KeptCapture> kept = List(&store);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].claim, "");             // its process is gone
  EXPECT_EQ(kept[1].claim, "");             // its run in this process ended
  EXPECT_NE(kept[2].claim, "");             // a run of this process still going
  EXPECT_EQ(kept[3].claim, "77@another-bench#1");  // never judged from here
}

// Files of an older version are taken in (never applied by their name);
// a capture whose record was never written is taken in as cut off; a
// record without its settings file is dropped.
TEST_F(FolderStoreTest, OlderFilesAndHalfWrittenCapturesAreTakenIn) {
  Write("TALVEN.settings.txt", Settings("QH-PLAIN"));
  Write("TALVEN.settings.other-20261201-080000.txt", Settings("QH-OTHER"));
  Write("TALVEN.settings.kept-20261202-080000.txt", Settings("QH-KEPT"));
  Write("ports/dev-pts-3/TALVEN.settings.txt", Settings("QH-PORT"));
  Write("TALVEN.settings.before-restore-20261203-080000.txt", Settings("QH-BEFORE"));  // archived long ago
  Write("Kv20.settings.txt", Settings("K-1"));  // another product's
  Write("kept-settings/TALVEN-QH-HALF-20261204-080000.settings.txt", Settings("QH-HALF"));
  Write("kept-settings/TALVEN-QH-GONE-20261205-080000.kept.json",
        "{\"product\":\"TALVEN\",\"serialBefore\":\"QH-GONE\",\"serialAfter\":\"QH-GONE\",\"time\":\"x\"}");
  FolderRecordStore store(dir, "", nullptr);
  const std::vector<KeptCapture> kept = List(&store);
  std::map<std::string, KeptCapture> bySerial;
  for (const KeptCapture& k : kept) bySerial[k.serialBefore] = k;
  ASSERT_EQ(bySerial.size(), 5u) << kept.size();
  for (const char* serial : {"QH-PLAIN", "QH-OTHER", "QH-KEPT", "QH-PORT"}) {
    SCOPED_TRACE(serial);
    ASSERT_TRUE(bySerial.count(serial));
    EXPECT_FALSE(bySerial[serial].interrupted);
    EXPECT_NE(bySerial[serial].reason.find("taken over from "), std::string::npos);
  }
  EXPECT_EQ(bySerial["QH-PORT"].port, "port folder dev-pts-3");
  EXPECT_TRUE(bySerial["QH-HALF"].interrupted);
  EXPECT_FALSE(fs::exists(fs::path(dir) / "TALVEN.settings.txt"));
  EXPECT_FALSE(fs::exists(fs::path(dir) / "ports/dev-pts-3/TALVEN.settings.txt"));
  EXPECT_TRUE(fs::exists(fs::path(dir) / "TALVEN.settings.before-restore-20261203-080000.txt"));
  EXPECT_TRUE(fs::exists(fs::path(dir) / "Kv20.settings.txt"));
  // Listed again: the same, nothing taken in twice.
  EXPECT_EQ(List(&store).size(), 5u);

  // Retired: into the archive, no longer kept.
  ASSERT_EQ(store.Lock(), 1);
  ASSERT_EQ(store.RemoveKept(bySerial["QH-OTHER"], true), 1);
  store.Unlock();
  EXPECT_EQ(List(&store).size(), 4u);
  EXPECT_TRUE(fs::exists(fs::path(dir) / "settings-archive"));
}

}  // namespace
}  // namespace orlo
