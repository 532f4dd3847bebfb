// "image-info" and "dump-image" on generated TI-Text files and on the
// carried image.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bsl/ti_text.h"
#include "app/exit_status.h"
#include "cli_fixture.h"
#include "fwgen/firmware_gen.h"

namespace orlo::test {
namespace {

class CliImageTest : public CliTest {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = InDir(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The dump form of a generated image, built from the generator's own
  // compact text.
  static std::string DumpOf(const std::string& compact, const fwgen::FirmwareImage& image) {
    VectorTable vectors{};
    for (int i = 0; i < kVectorCount; ++i) vectors[i] = image.vectors[i];
    return FormatImageDump(compact, vectors);
  }
};

TEST_F(CliImageTest, ImageInfoPrintsWhatTheFileWouldInstall) {
  const fwgen::FirmwareImage image = fwgen::MakeFirmware("QHI", "1.09");
  const std::string path = Write("QHI-1.09.txt", fwgen::ToTIText(image));

  const CliRun run = Run({"image-info", path});

  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected = "title:        QHI-1.09\n"
                         "device type:  23 (TALVEN)\n"
                         "version:      1.09\n"
                         "text length:  " + std::to_string(fwgen::ToCompactText(image).size()) + " characters\n";
  char line[64];
  std::snprintf(line, sizeof line, "reset vector: 0x%04X\n", image.vectors[fwgen::kResetVector]);
  expected += line;
  expected += "records:      " + std::to_string(image.records.size()) + "\n";
  for (const fwgen::ImageRecord& r : image.records) {
    // An odd last byte is written as a whole word.
    std::snprintf(line, sizeof line, "  @%05X  %zu bytes\n", r.address, (r.bytes.size() + 1) / 2 * 2);
    expected += line;
  }
  EXPECT_EQ(run.out, expected);
}

TEST_F(CliImageTest, ImageInfoTellsWhyAFileCannotBeLoaded) {
  struct Case {
    std::string path;
    const char* text;
  };
  const Case cases[] = {
      {Write("QHI-1.09.txt", fwgen::MakeBrokenTIText(fwgen::BrokenKind::kNoVectorRecord)),
       "The file \"QHI-1.09.txt\" is not a valid firmware file.\n"},
      {InDir("missing.txt"), "could not opening \"missing.txt\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliRun run = Run({"image-info", c.path});
    EXPECT_EQ(run.status, kExitFailure);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(Holds(run.err, "Error: File Error\n")) << run.err;
    EXPECT_TRUE(Holds(run.err, c.text)) << run.err;
  }
}

// Without --image, dump-image writes the carried image, named TALVEN 1.08 here, to the given path;
// with --image it writes the opened file's image instead.
TEST_F(CliImageTest, DumpImageWritesTheCarriedImageOrTheOpenedFile) {
  const std::string carried = InDir("carried.txt");
  CliRun run = Run({"dump-image", carried});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote TALVEN 1.08 to " + carried + "\n");
  EXPECT_EQ(Read(carried), DumpOf(fwgen::CarriedCompactText(), fwgen::MakeCarriedImage()));

  const fwgen::FirmwareImage image = fwgen::MakeFirmware("QHI", "1.09");
  // The source is written with CRLF line endings, yet its dump must equal the one built from the
  // generator's compact text, so line endings do not change the result.
  const std::string source = Write("QHI-1.09.txt", fwgen::ToTIText(image, {.crlf = true}));
  const std::string dumped = InDir("dumped.txt");
  run = Run({"dump-image", "--image", source, dumped});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read(dumped), DumpOf(fwgen::ToCompactText(image), image));

  // The folder does not exist, so saving fails with code -2; the warning is looked for in stdout
  // and stderr together, so either stream passes.
  run = Run({"dump-image", InDir("no-such-folder/out.txt")});
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_TRUE(Holds(run.out + run.err, "Warning: Error\n  Error saving firmware image: -2\n")) << run.out << run.err;

  // A source that cannot be loaded ends the run before anything is written, so the output file
  // must not exist afterwards.
  const std::string broken = Write("broken.txt", fwgen::MakeBrokenTIText(fwgen::BrokenKind::kNoQ));
  run = Run({"dump-image", "--image", broken, InDir("never.txt")});
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_FALSE(std::filesystem::exists(InDir("never.txt")));
}

}  // namespace
}  // namespace orlo::test
