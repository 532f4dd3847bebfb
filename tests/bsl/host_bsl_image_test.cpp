// The loader host's image: the carried image's check, loading TI-Text files
// (naming from the file name, a failed load changing nothing) and the dump.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bsl/device_table.h"
#include "bsl/host_bsl.h"
#include "fwgen/firmware_gen.h"
#include "link/result_codes.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// Each test gets a temporary folder named by process id, a trace-level log file inside it, and a
// host built on that log. TearDown removes the folder and the log with it.
class HostImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orlo-image-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    log = std::make_unique<DiagLog>((dir / "log.txt").string().c_str(), kLogTrace);
    host = std::make_unique<HostBSL>(log.get());
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns the full path, ready to pass to BSLLoadTIFile.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the whole log each time, so tests take its size first and compare only what a call
  // appended.
  std::string LogText() const { return Read(dir / "log.txt"); }

  fs::path dir;
  std::unique_ptr<DiagLog> log;
  std::unique_ptr<HostBSL> host;
};

// Without a file, the host uses the carried image. It has the title "TALVEN 1.08", type 23, and
// 156328 characters of compact text starting at address 02400.
TEST_F(HostImageTest, CarriedImagePassesItsCheckAndABadOneIsRefused) {
  EXPECT_EQ(host->constructionError, 0);
  EXPECT_EQ(host->imageTitle, "TALVEN 1.08");
  EXPECT_EQ(host->imageDeviceType, kTargetDeviceType);
  EXPECT_EQ(host->imageText.size(), 156328u);
  EXPECT_EQ(host->imageText.substr(0, 6), "@02400");

  CarriedImage image = BuildCarriedImage();
  std::string altered(image.text, image.length);
  altered[100] = altered[100] == 'A' ? 'B' : 'A';  // one digit changed: the sum no longer matches
  image.text = altered.c_str();
  // A host built on an image whose sum fails does not throw; it records kErrImageCheck in
  // constructionError.
  EXPECT_EQ(HostBSL(log.get(), image).constructionError, kErrImageCheck);
  // Dropping the last four characters, one word, also breaks the check.
  image.length -= 4;  // shortened
  EXPECT_EQ(HostBSL(log.get(), image).constructionError, kErrImageCheck);
}

// Every file holds the same QHI 1.09 content, so title, type and version come only from the file
// name. ".txt" is dropped and "QHI-1-08" becomes "QHI-1.08". "vr_2.10" finds type 14 but version
// 0, unlike "VR 2.10" with 210. "firmware.bin" keeps its full name with type and version 0.
TEST_F(HostImageTest, LoadedFileIsNamedFromItsFileName) {
  struct Case {
    const char* file;
    const char* title;
    uint8_t type;
    uint32_t version;
  };
  const std::string text = fwgen::ToTIText(fwgen::MakeFirmware("QHI", "1.09"));
  for (const Case& c : {Case{"QHI 1.09.txt", "QHI 1.09", 23, 109}, Case{"vr_2.10.txt", "vr_2.10", 14, 0},
                        Case{"VR 2.10.txt", "VR 2.10", 14, 210}, Case{"QHI-1-08.txt", "QHI-1.08", 23, 108},
                        Case{"firmware.bin", "firmware.bin", 0, 0}}) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(host->BSLLoadTIFile(Write(c.file, text).c_str()), kOk);
    EXPECT_EQ(host->imageTitle, c.title);
    EXPECT_EQ(host->imageDeviceType, c.type);
    EXPECT_EQ(host->imageVersion, c.version);
    EXPECT_TRUE(host->fileLoaded);
  }
  EXPECT_NE(LogText().find("BSLLoadTIFile loaded file "), std::string::npos);
}

// A refused or unreadable file keeps the text, vectors and title already in force, and fileLoaded
// stays false.
TEST_F(HostImageTest, AFailedLoadLeavesTheImageInForce) {
  const std::string before = host->imageText;
  const VectorTable vectors = host->vectors;
  struct Case {
    std::string path;
    int32_t result;
    const char* logged;  // nullptr: nothing logged
  };
  // Text that is not TI-Text at all is refused without a log line. A broken TI-Text file is logged
  // as invalid. A missing file returns the negative errno -ENOENT and logs the open attempt.
  const Case cases[] = {
      {Write("QHI 9.99.txt", "not a firmware file"), kErrNotTIText, nullptr},
      {Write("QHI 9.98.txt", fwgen::MakeBrokenTIText(fwgen::BrokenKind::kNoVectorRecord)), kErrNotTIText,
       "is not a valid TI-Text file"},
      {(dir / "absent.txt").string(), -ENOENT, "trying to open datafile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t logBefore = LogText().size();
    EXPECT_EQ(host->BSLLoadTIFile(c.path.c_str()), c.result);
    EXPECT_EQ(host->imageText, before);
    EXPECT_EQ(host->vectors, vectors);
    EXPECT_EQ(host->imageTitle, "TALVEN 1.08");
    EXPECT_FALSE(host->fileLoaded);
    std::string added = LogText().substr(logBefore);
    if (c.logged) {
      EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    } else {
      EXPECT_EQ(added, "");
    }
  }
}

// Every broken kind the generator can make is refused with kErrNotTIText, and the carried image's
// title stays.
TEST_F(HostImageTest, EveryKindOfBrokenFileIsRefused) {
  for (fwgen::BrokenKind kind : fwgen::kAllBrokenKinds) {
    SCOPED_TRACE(fwgen::BrokenKindName(kind));
    EXPECT_EQ(host->BSLLoadTIFile(Write("QHI 1.10.txt", fwgen::MakeBrokenTIText(kind)).c_str()), kErrNotTIText);
    EXPECT_EQ(host->imageTitle, "TALVEN 1.08");
  }
}

TEST_F(HostImageTest, DumpWritesTheImageInForce) {
  std::string path = (dir / "dump.txt").string();
  ASSERT_EQ(host->BSLWriteTIFile(path.c_str()), kOk);
  // The dump is exactly FormatImageDump of the image in force, so it starts with the address line
  // and a line feed.
  EXPECT_EQ(Read(path), FormatImageDump(host->imageText, host->vectors));
  EXPECT_EQ(Read(path).substr(0, 7), "@02400\n");
  // A path inside a folder that does not exist gives a negative result.
  EXPECT_LT(host->BSLWriteTIFile((dir / "no-such-folder" / "dump.txt").string().c_str()), 0);
}

}  // namespace
}  // namespace orlo
