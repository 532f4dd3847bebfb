/*
 * Tests DiagLog, the text log the link code writes to. The tests cover filtering messages against
 * the verbosity, the line format and its time stamp, checking verbosity values, failing silently
 * when the file cannot be written, and trimming the file with KeepTail. Each TEST_F runs in its
 * own empty temporary directory, which SetUp creates and TearDown deletes. Contents and WriteFile
 * read and write the log file byte for byte so that CR LF endings can be compared.
 */
#include "link/diag_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace orlo {
namespace {

namespace fs = std::filesystem;

class DiagLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so concurrent runs and separate
    // tests never share a log file.
    dir = fs::temp_directory_path() / ("orlo-log-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an interrupted earlier run left at the same path before the directory is
    // recreated.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "TALVEN.errors.txt").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads in binary mode so "\r\n" reaches the comparison unchanged; a file that does not exist
  // yields an empty string.
  std::string Contents() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Truncates and writes the exact bytes, with no newline translation, so sizes in the KeepTail
  // tests match the string lengths.
  void WriteFile(const std::string& text) const {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  fs::path dir;
  std::string path;
};

TEST_F(DiagLogTest, WritesAMessageOnlyWhenItsLevelIsWithinTheVerbosity) {
  struct Case {
    uint32_t verbosity;
    uint32_t level;
    bool written;
  };
  // A message is written when its level is at most the verbosity: verbosity 30 writes level 10 and
  // 30 but drops level 40. Verbosity 0 writes only level 0.
  const Case cases[] = {
      {1, 1, true},   {1, 30, false},  {30, 30, true}, {30, 10, true},
      {30, 40, false}, {40, 40, true}, {0, 1, false},  {0, 0, true},
  };
  for (const Case& c : cases) {
    // Deleting the file first makes the existence check reflect only this case's call.
    fs::remove(path);
    DiagLog log(path.c_str(), c.verbosity);
    int n = LogMessage(&log, c.level, "OrloBSL", "step %d", 7);
    EXPECT_EQ(n > 0, c.written) << "verbosity " << c.verbosity << " level " << c.level;
    EXPECT_EQ(fs::exists(path), c.written);
  }
}

TEST_F(DiagLogTest, LineHasStampTagMessageAndCrLf) {
  DiagLog log(path.c_str(), 1);
  int n = LogMessage(&log, 1, "OrloBSL Host", "done in %d%% (%d ms)", 100, 42);
  std::string text = Contents();
  // The returned count is the full line length, including the stamp, the tag and the CR LF.
  EXPECT_EQ(n, static_cast<int>(text.size()));
  // Day and hour carry no padding, and "%%" in the format becomes one literal percent sign.
  std::regex line(R"(^\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d{1,2}:\d\d:\d\d - )"
                  R"(OrloBSL Host: done in 100% \(42 ms\)\r\n$)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;

  LogMessage(&log, 1, "OrloSerial", "second");
  // The second message is appended after the first, not written over it.
  EXPECT_EQ(Contents().substr(text.size()).find("OrloSerial: second\r\n") != std::string::npos, true);
}

TEST(DiagLogStamp, HourIsNotPaddedMinutesAndSecondsAre) {
  std::tm t{};
  t.tm_year = 2027 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  // tm_mon counts from 0, so 0 is Jan and 11 is Dec; hour 9 stays "9" while minute 5 becomes "05".
  EXPECT_EQ(LogTimeStamp(t), "1 Jan 2027 9:05:03");
  t.tm_mon = 11;
  t.tm_mday = 8;
  t.tm_hour = 17;
  t.tm_min = 42;
  t.tm_sec = 8;
  EXPECT_EQ(LogTimeStamp(t), "8 Dec 2027 17:42:08");
}

TEST_F(DiagLogTest, VerbosityAcceptsOnlyTheKnownLevels) {
  // A verbosity outside 0, 1, 10, 30 and 40 falls back to 1 in the constructor; SetVerbosity
  // returns false and keeps the current value.
  DiagLog bad(path.c_str(), 5);
  EXPECT_EQ(bad.Verbosity(), 1u);
  DiagLog log(path.c_str(), 30);
  EXPECT_FALSE(log.SetVerbosity(5));
  EXPECT_EQ(log.Verbosity(), 30u);
  for (uint32_t level : {0u, 1u, 10u, 30u, 40u}) {
    EXPECT_TRUE(log.SetVerbosity(level));
    EXPECT_EQ(log.Verbosity(), level);
  }
  // A null name makes the log use a default file name.
  DiagLog unnamed(nullptr, 1);
  EXPECT_EQ(unnamed.FileName(), "error.txt");
}

TEST_F(DiagLogTest, UnwritableFileMakesLoggingASilentNoOp) {
  // The parent folder does not exist, so the file cannot be created. Every call returns 0, as does
  // logging through a null log, and FileSize reports a negative value.
  DiagLog log((dir / "missing-folder" / "x.txt").string().c_str(), 40);
  EXPECT_EQ(LogMessage(&log, 1, "OrloBSL", "lost"), 0);
  EXPECT_EQ(LogMessage(nullptr, 1, "OrloBSL", "no log"), 0);
  EXPECT_LT(log.FileSize(), 0);
}

TEST_F(DiagLogTest, KeepTailLeavesASmallFileUntouched) {
  std::string text(1000, 'a');
  WriteFile(text);
  DiagLog log(path.c_str(), 1);
  EXPECT_EQ(log.FileSize(), 1000);
  // A file no larger than the limit (1000 bytes against 32768) counts as success and is left as it
  // is.
  EXPECT_TRUE(log.KeepTail(32768));
  EXPECT_EQ(Contents(), text);
}

TEST_F(DiagLogTest, KeepTailCutsALargeFileToWholeLinesFromItsEnd) {
  std::string text;
  // Builds lines of about 20 bytes until the text reaches 100000 bytes.
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i) + " of the log\r\n";
  WriteFile(text);
  // A leftover temporary file from an earlier crash must not end up in the log.
  { std::ofstream(path + ".temp") << "STALE"; }

  DiagLog log(path.c_str(), 1);
  ASSERT_TRUE(log.KeepTail(32768));
  std::string kept = Contents();
  // The cut moves forward to the next line start, so the kept size falls below the limit by less
  // than one line.
  EXPECT_LT(kept.size(), 32768u);
  EXPECT_GT(kept.size(), 32000u);
  EXPECT_EQ(text.substr(text.size() - kept.size()), kept);  // the exact tail
  EXPECT_EQ(text[text.size() - kept.size() - 1], '\n');     // starting on a whole line
  EXPECT_FALSE(fs::exists(path + ".temp"));
}

TEST_F(DiagLogTest, KeepTailThatCannotWriteItsTemporaryFileLeavesTheLog) {
  std::string text(50000, 'x');
  text += "\nend\n";
  WriteFile(text);
  // A directory in place of the temporary file blocks its creation; KeepTail then returns false
  // and the log is left unchanged.
  fs::create_directories(path + ".temp");  // the temporary file cannot be created
  DiagLog log(path.c_str(), 1);
  EXPECT_FALSE(log.KeepTail(32768));
  EXPECT_EQ(Contents(), text);
  // A log file that does not exist also makes KeepTail return false.
  EXPECT_FALSE(DiagLog((dir / "absent.txt").string().c_str(), 1).KeepTail(10));
}

}  // namespace
}  // namespace orlo
