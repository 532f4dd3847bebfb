// The update record as JSON, the history file that collects the records
// (whole lines even when a writer is killed mid-write, several writers at
// once), and the settings archive's names.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/settings_archive.h"
#include "app/update_history.h"

namespace orlo::test {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/orlo-history-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

UpdateRecord Sample(const std::string& serial, int32_t result, UpdateStage stage) {
  UpdateRecord r;
  r.time = "2026-12-12T23:05:11";
  r.port = "/dev/pts/3";
  r.product = "TALVEN";
  r.deviceType = 23;
  r.serialNumber = serial;
  r.firmwareBefore = 107;
  r.firmwareAfter = result >= 0 ? 108 : 0;
  r.result = result;
  r.exitStatus = result >= 0 ? 0 : 7;
  r.failedStage = stage;
  r.settingsRestored = result >= 0;
  r.seconds = 12.3;
  return r;
}

void ExpectSame(const UpdateRecord& a, const UpdateRecord& b) {
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.product, b.product);
  EXPECT_EQ(a.deviceType, b.deviceType);
  EXPECT_EQ(a.serialNumber, b.serialNumber);
  EXPECT_EQ(a.firmwareBefore, b.firmwareBefore);
  EXPECT_EQ(a.firmwareAfter, b.firmwareAfter);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.exitStatus, b.exitStatus);
  EXPECT_EQ(a.failedStage, b.failedStage);
  EXPECT_EQ(a.refused, b.refused);
  EXPECT_EQ(a.settingsRestored, b.settingsRestored);
  EXPECT_EQ(a.fromLoader, b.fromLoader);
  EXPECT_DOUBLE_EQ(a.seconds, b.seconds);
}

TEST(UpdateRecord, JsonRoundTripAndRefusedLines) {
  UpdateRecord loader = Sample("", 1, UpdateStage::kNone);
  loader.firmwareBefore = 0;
  loader.fromLoader = true;
  for (const UpdateRecord& r : {Sample("QH990017", 1, UpdateStage::kNone), Sample("Q\"H\\1\n", -21, UpdateStage::kUpload),
                                Sample("", -20, UpdateStage::kConnect), loader}) {
    const std::string line = RecordToJson(r);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    UpdateRecord back;
    ASSERT_TRUE(RecordFromJson(line, &back)) << line;
    ExpectSame(back, r);
  }
  EXPECT_NE(RecordToJson(Sample("", -21, UpdateStage::kDataErase)).find("\"failedStage\":\"data erase\""),
            std::string::npos);
  EXPECT_NE(RecordToJson(Sample("", 1, UpdateStage::kNone)).find("\"failedStage\":null"), std::string::npos);
  // A serial number that is not UTF-8 is still written as a JSON line.
  UpdateRecord back;
  EXPECT_TRUE(RecordFromJson(RecordToJson(Sample("QH\xff\xfe", 1, UpdateStage::kNone)), &back));

  for (const char* line : {"", "{}", "[1,2]", "{\"port\":\"a\"", "{\"port\":7,\"result\":1}",
                           "{\"port\":\"a\",\"result\":1,\"failedStage\":\"nowhere\"}",
                           // Numbers that do not fit their fields (a fuzzer's finding: converting them was
                           // undefined behaviour) or are not whole.
                           "{\"port\":\"a\",\"result\":-2222222222222222222222222222222222225}",
                           "{\"port\":\"a\",\"result\":4294967296}", "{\"port\":\"a\",\"result\":1.5}",
                           "{\"port\":\"a\",\"result\":1,\"exitStatus\":256}",
                           "{\"port\":\"a\",\"result\":1,\"deviceType\":-1}"}) {
    UpdateRecord r;
    EXPECT_FALSE(RecordFromJson(line, &r)) << line;
  }
}

TEST(UpdateHistory, AppendsWholeLinesAfterATornOne) {
  TempFolder dir;
  const std::string path = HistoryFilePath(dir.path());
  std::vector<UpdateRecord> records;
  EXPECT_TRUE(ReadHistory(path, &records));  // no file yet: an empty history
  EXPECT_TRUE(records.empty());

  ASSERT_EQ(AppendHistory(path, Sample("A1", 1, UpdateStage::kNone)), 1);
  {
    // A writer that died mid-line (killed between two pages of its write).
    std::ofstream torn(path, std::ios::app | std::ios::binary);
    torn << "{\"time\":\"2026-12-12T23:";
  }
  // Until the next append, the unfinished line is a write under way, not a line.
  size_t skipped = 0;
  ASSERT_TRUE(ReadHistory(path, &records, &skipped));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(skipped, 0u);
  // The next append cuts it off: every line of the file is whole.
  ASSERT_EQ(AppendHistory(path, Sample("A2", -21, UpdateStage::kUpload)), 1);
  {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("2026-12-12T23:\""), std::string::npos) << text;
  }
  {
    // A whole line that is no record is counted, not taken.
    std::ofstream other(path, std::ios::app | std::ios::binary);
    other << "not a record\n";
  }
  ASSERT_EQ(AppendHistory(path, Sample("A3", 1, UpdateStage::kNone)), 1);
  ASSERT_TRUE(ReadHistory(path, &records, &skipped));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].serialNumber, "A1");
  EXPECT_EQ(records[1].serialNumber, "A2");
  EXPECT_EQ(records[2].serialNumber, "A3");
  EXPECT_EQ(skipped, 1u);

  EXPECT_LT(AppendHistory(dir / "no-such-folder/history.jsonl", Sample("A4", 1, UpdateStage::kNone)), 0);
}

// Writers killed at random moments, two of them at once: every line of the
// file is a whole record.
TEST(UpdateHistory, WritersKilledMidWriteNeverTearALine) {
  TempFolder dir;
  const std::string path = HistoryFilePath(dir.path());
  const std::string longSerial(300, 'S');  // lines of some length
  for (int round = 0; round < 12; ++round) {
    pid_t writers[2];
    for (pid_t& pid : writers) {
      pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (int i = 0;; ++i) AppendHistory(path, Sample(longSerial + std::to_string(i), 1, UpdateStage::kNone));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    for (pid_t pid : writers) kill(pid, SIGKILL);
    for (pid_t pid : writers) waitpid(pid, nullptr, 0);
  }
  std::vector<UpdateRecord> records;
  size_t skipped = 0;
  ASSERT_TRUE(ReadHistory(path, &records, &skipped));
  EXPECT_GT(records.size(), 0u);
  EXPECT_EQ(skipped, 0u);
  for (const UpdateRecord& r : records) EXPECT_EQ(r.serialNumber.rfind(longSerial, 0), 0u);
}

TEST(SettingsArchive, NamesListsAndNeverOverwrites) {
  struct Case {
    const char* product;
    const char* serial;
    const char* name;
  } cases[] = {
      {"TALVEN", "QH990017", "TALVEN-QH990017-20261212-230511.settings.txt"},
      {"TALVEN", "", "TALVEN-no-sn-20261212-230511.settings.txt"},
      {"TALVEN", "../a b/c", "TALVEN-.._a_b_c-20261212-230511.settings.txt"},
      {"Moistra 4", "M-7", "Moistra_4-M-7-20261212-230511.settings.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveFileName(c.product, c.serial, "20261212-230511"), c.name);

  TempFolder dir;
  const std::string capture = dir / "capture.txt";
  std::ofstream(capture) << "type=\"QHI\"\r\nsn=\"QH1\"\r\n";
  std::string first, second, third;
  ASSERT_EQ(ArchiveSettingsCapture(dir.path(), "TALVEN", "QH-1", capture, &first), 1);
  ASSERT_EQ(ArchiveSettingsCapture(dir.path(), "TALVEN", "QH-1", capture, &second), 1);
  ASSERT_EQ(ArchiveSettingsCapture(dir.path(), "TALVEN", "QH-2", capture, &third), 1);
  EXPECT_NE(first, second);  // the same second: a name of its own
  std::ifstream copy(second);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "type=\"QHI\"\r\nsn=\"QH1\"\r\n");

  const std::vector<ArchivedSettings> all = ListSettingsArchive(dir.path());
  ASSERT_EQ(all.size(), 3u);
  const std::vector<ArchivedSettings> one = ListSettingsArchive(dir.path(), "QH-1");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].product, "TALVEN");
  EXPECT_EQ(one[0].serialNumber, "QH-1");
  EXPECT_EQ(one[0].time.size(), 15u);
  EXPECT_EQ(ListSettingsArchive(dir.path(), "QH-3").size(), 0u);
  EXPECT_LT(ArchiveSettingsCapture(dir.path(), "TALVEN", "QH-1", dir / "missing.txt", nullptr), 0);

  // Runs on several ports archiving the same name at once: each keeps its own.
  pid_t children[4];
  for (pid_t& pid : children) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(ArchiveSettingsCapture(dir.path(), "TALVEN", "QH-9", capture, nullptr) == 1 ? 0 : 1);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ListSettingsArchive(dir.path(), "QH-9").size(), 4u);
}

}  // namespace
}  // namespace orlo::test
