// The updater's files in a folder whose name the ANSI code page cannot hold
// (a profile such as C:\Users\Jörg, here with Greek letters too): the log,
// the settings and history files and the port-list text all reach the
// system through the wide calls. Runs under wine.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_history.h"
#include "link/diag_log.h"
#include "link/utf8_path.h"
#include "protocol/safe_file.h"

namespace orlo {
namespace {

class Utf8PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (L"orlo-J\u00f6rg-\u03a9\u03bc\u03ad\u03b3\u03b1-" +
                                          std::to_wstring(::GetCurrentProcessId()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ASSERT_FALSE(ec) << ec.message();
    folder_ = Utf8FromPath(folder);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(PathFromUtf8(folder_), ec);
  }
  std::string In(const char* name) const { return JoinUtf8Path(folder_, name); }
  static bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(PathFromUtf8(path), ec);
  }

  std::string folder_;
};

TEST_F(Utf8PathsTest, TextSurvivesTheTripThroughTheSystemsForm) {
  EXPECT_NE(folder_.find("J\xc3\xb6rg-\xce\xa9"), std::string::npos) << "UTF-8 text of the folder";
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(folder_)), folder_);
  EXPECT_EQ(Utf8FromWide(WideFromUtf8(folder_)), folder_);
}

TEST_F(Utf8PathsTest, LogSettingsAndHistoryFilesAreWritten) {
  DiagLog log(In("TALVEN Firmware Updater.errors.txt").c_str(), kLogError);
  EXPECT_GT(LogMessage(&log, kLogError, "OrloBSL", "a line"), 0);
  EXPECT_GT(log.FileSize(), 0);
  EXPECT_TRUE(log.KeepTail(4));  // rewritten through a temporary file and a rename
  EXPECT_TRUE(Exists(log.FileName()));

  FileStep step = FileStep::kCreate;
  EXPECT_EQ(ReplaceFileSafely(In("TALVEN.settings.txt"), "sn=QH-1\n", &step), 1);
  EXPECT_EQ(WriteNewFileSafely(In("archived.txt"), "sn=QH-1\n"), 1);
  std::FILE* read = OpenFileUtf8(In("TALVEN.settings.txt"), "rb");
  ASSERT_NE(read, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, read), 8u);
  std::fclose(read);
  EXPECT_STREQ(text, "sn=QH-1\n");

  UpdateRecord record;
  record.port = "COM5";
  record.result = 1;
  const std::string history = HistoryFilePath(folder_);
  EXPECT_EQ(AppendHistory(history, record), 1);
  std::vector<UpdateRecord> records;
  ASSERT_TRUE(ReadHistory(history, &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].port, "COM5");
}

}  // namespace
}  // namespace orlo
