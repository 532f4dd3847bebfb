// The File and Help commands: opening a firmware file with "-rep", writing
// the image with the hidden Ctrl+Alt+D, help and about, and the web
// commands while the web layer is not there.
#include <fstream>
#include <iterator>

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "app/help_about.h"
#include "bsl/device_table.h"
#include "bsl/host_bsl.h"
#include "bsl/ti_text.h"
#include "fwgen/firmware_gen.h"
#include "window_fixture.h"

namespace orlo::test {
namespace {

using ImageCommandsTest = WindowTest;

// Writes text byte for byte and returns the path as a string, ready to queue as a dialog answer.
std::string WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// The four labels that show the product name and image title; the defaulted == compares all four,
// so a test can check that only chosen labels changed.
struct Labels {
  std::string userText1, userText2, commLabel, lblConnect;
  bool operator==(const Labels&) const = default;
};

// Labels are looked up by objectName; a missing name gives a null pointer here, so all four must
// exist on the window.
Labels LabelsOf(TfrmMain& window) {
  auto text = [&](const char* name) { return window.findChild<QLabel*>(name)->text().toStdString(); };
  return {text("userText1"), text("userText2"), text("commLabel"), text("lblConnect")};
}

TEST_F(ImageCommandsTest, OpeningAFileReplacesTheImageOrChangesNothing) {
  auto window = Open({"-rep"});
  auto* start = Child<QPushButton>(*window, "btnStart");
  // Start is turned off by hand so the test can see a valid image turn it back on.
  start->setEnabled(false);  // as with no port listed
  const Labels before = LabelsOf(*window);

  // Cancelled, then a file that is not TI-Text: nothing changes.
  const std::string broken =
      WriteFile(dir_ / "broken.txt", fwgen::MakeBrokenTIText(fwgen::BrokenKind::kNoQ));
  // The first trigger gets "" (dialog cancelled) and the second gets the broken file, giving three
  // dialogs: two open-file dialogs and the error.
  presenter_->paths = {"", broken};
  Child<QAction>(*window, "OpenFirmwareFile1")->trigger();
  Child<QAction>(*window, "OpenFirmwareFile1")->trigger();
  ASSERT_EQ(presenter_->dialogs.size(), 3u);
  EXPECT_EQ(presenter_->dialogs[0].form, DialogRecord::kOpenFile);
  EXPECT_EQ(presenter_->dialogs[0].title, "Please select a firmware file");
  EXPECT_EQ(presenter_->dialogs[0].text, "Firmware File (*.txt);;Any File (*)");
  EXPECT_EQ(presenter_->dialogs[2].title, "File Error");
  EXPECT_EQ(presenter_->dialogs[2].kind, DialogKind::kError);
  EXPECT_EQ(presenter_->dialogs[2].text,
            "The file \"broken.txt\" is not a valid firmware file.\nPlease choose a new firmware file to open.");
  EXPECT_EQ(LabelsOf(*window), before);
  EXPECT_FALSE(start->isEnabled());
  // The image version stays at 108, the value the window started with; the 1.09 file below must
  // give 109.
  EXPECT_EQ(window->State().imageVersion, 108u);

  // A valid image for the same product: new title and version, Start on.
  const std::string same = WriteFile(dir_ / "QHI-1.09.txt", fwgen::ToTIText(fwgen::MakeFirmware("QHI", "1.09")));
  presenter_->paths = {same};
  presenter_->beeps.clear();
  Child<QAction>(*window, "OpenFirmwareFile1")->trigger();
  // Still only the one earlier error, so the valid file raised none.
  EXPECT_EQ(presenter_->WithTitle("File Error").size(), 1u);
  // Beeps were cleared before, so a good file gives exactly one beep, of the information kind.
  EXPECT_EQ(presenter_->beeps, std::vector<DialogKind>{DialogKind::kInformation});
  EXPECT_EQ(window->State().imageVersion, 109u);
  // Only userText2 is expected to change, to the loader's new image title.
  Labels after = before;
  after.userText2 = window->State().loader->imageTitle;
  EXPECT_EQ(LabelsOf(*window), after);
  EXPECT_NE(after.userText2, before.userText2);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(Child<QAction>(*window, "UpdateFirmware1")->isEnabled());

  // An image for another product renames the product in every label.
  const uint32_t other = 7;
  // The file is named and built from device 7's reply code; its display name must then replace the
  // product in every label.
  const std::string code = DeviceReplyCode(other);
  const std::string product = DeviceDisplayName(other);
  const std::string path =
      WriteFile(dir_ / (code + "-2.01.txt"), fwgen::ToTIText(fwgen::MakeFirmware(code, "2.01")));
  presenter_->paths = {path};
  Child<QAction>(*window, "OpenFirmwareFile1")->trigger();
  EXPECT_EQ(window->State().productName, product);
  const Labels renamed = LabelsOf(*window);
  EXPECT_EQ(renamed.userText1, "This utility updates " + product + " firmware to");
  EXPECT_EQ(renamed.commLabel, "Connect to " + product + " with Comm Port");
  EXPECT_EQ(renamed.lblConnect, "Connect " + product + " to computer comm port.");
}

TEST_F(ImageCommandsTest, HiddenDumpCommandWritesTheCarriedImageWithItsShortcut) {
  auto window = Open({"-rep"});
  const std::string dump = (dir_ / "dump.txt").string();
  presenter_->paths = {dump};
  // The dump command is reached through its key sequence here.
  PressKeys(*window, "Ctrl+Alt+D");
  ASSERT_EQ(presenter_->dialogs.size(), 1u);
  EXPECT_EQ(presenter_->dialogs[0].form, DialogRecord::kSaveFile);
  EXPECT_EQ(presenter_->dialogs[0].title, "Save Firmware Image");

  // The file holds the carried image in the dump form.
  std::ifstream in(dump, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const HostBSL& loader = *window->State().loader;
  // The carried image's compact text is expected to be 156328 characters long.
  EXPECT_EQ(loader.imageText.size(), 156328u);
  // The file must match FormatImageDump of the carried image and vectors exactly.
  EXPECT_EQ(written, FormatImageDump(loader.imageText, loader.vectors));

  // A folder that does not exist: the failure is told as a warning.
  presenter_->paths = {(dir_ / "missing" / "dump.txt").string()};
  PressKeys(*window, "Ctrl+Alt+D");
  ASSERT_EQ(presenter_->dialogs.size(), 3u);
  EXPECT_EQ(presenter_->dialogs[2].title, "Error");
  EXPECT_EQ(presenter_->dialogs[2].kind, DialogKind::kWarning);
  // Prefix check: the message starts with "Error saving firmware image: -", so the error code that
  // follows is negative.
  EXPECT_EQ(presenter_->dialogs[2].text.rfind("Error saving firmware image: -", 0), 0u) << presenter_->dialogs[2].text;
}

TEST_F(ImageCommandsTest, HelpAboutAndTheWebCommandsWithoutWebLayer) {
  // useWeb false builds the window without its web layer.
  auto window = Open({"-rep"}, nullptr, /*useWeb=*/false);
  // RunEvents(700) lets pending timers run; the check they start must add no dialog.
  RunEvents(700);  // the quiet check is due and says nothing
  EXPECT_TRUE(presenter_->dialogs.empty());

  PressKeys(*window, "F1");
  Child<QAction>(*window, "About1")->trigger();
  Child<QAction>(*window, "CheckforUpdates1")->trigger();
  Child<QAction>(*window, "SendFeedback1")->trigger();
  ASSERT_EQ(presenter_->dialogs.size(), 4u);
  EXPECT_EQ(presenter_->dialogs[0].title, "Help");
  EXPECT_EQ(presenter_->dialogs[0].kind, DialogKind::kPlain);
  EXPECT_EQ(presenter_->dialogs[0].text, HelpText(window->State()));
  EXPECT_EQ(presenter_->dialogs[1].title, "About TALVEN Firmware Updater");
  EXPECT_EQ(presenter_->dialogs[1].kind, DialogKind::kInformation);
  EXPECT_EQ(presenter_->dialogs[1].text, AboutText());
  // Dialogs 2 and 3 come from Check for Updates and Send Feedback; both must be information boxes
  // containing "not available".
  for (int i : {2, 3}) {
    EXPECT_EQ(presenter_->dialogs[i].kind, DialogKind::kInformation);
    EXPECT_NE(presenter_->dialogs[i].text.find("not available"), std::string::npos);
  }
}

}  // namespace
}  // namespace orlo::test
