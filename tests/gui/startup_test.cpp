// Start-up of the window: controls, menus and shortcuts, the command-line
// switches, the data-erase warning followed by the quiet version check, and
// the launch error of a corrupt carried image.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "bsl/host_bsl.h"
#include "window_fixture.h"

namespace orlo::test {
namespace {

constexpr char kEraseWarning[] =
    "WARNING: The TALVEN Firmware Updater will erase all measurement data\n stored in your TALVEN.\n\n Please "
    "download any data you want to save before continuing.";

using StartupTest = WindowTest;

TEST_F(StartupTest, ShowsTheProductsControlsMenusAndShortcuts) {
  AddListedPort("QHI");
  auto window = Open();

  EXPECT_EQ(window->windowTitle(), "TALVEN Firmware Updater");
  EXPECT_EQ(Child<QLabel>(*window, "userText1")->text(), "This utility updates TALVEN firmware to");
  EXPECT_EQ(Child<QLabel>(*window, "userText2")->text(), "TALVEN 1.08");
  EXPECT_EQ(Child<QLabel>(*window, "lblConnect")->text(), "Connect TALVEN to computer comm port.");
  EXPECT_EQ(Child<QLabel>(*window, "commLabel")->text(), "Connect to TALVEN with Comm Port");
  EXPECT_FALSE(Child<QLabel>(*window, "statusText")->isVisible());
  EXPECT_FALSE(Child<QLabel>(*window, "newSN")->isVisible());
  EXPECT_FALSE(Child<QLineEdit>(*window, "newSNstr")->isVisible());
  EXPECT_EQ(Child<QLineEdit>(*window, "newSNstr")->maxLength(), 15);
  EXPECT_EQ(Child<QProgressBar>(*window, "statusBar")->value(), 0);
  EXPECT_EQ(Child<QProgressBar>(*window, "statusBar")->maximum(), 100);
  EXPECT_TRUE(Child<QPushButton>(*window, "btnStart")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(*window, "btnStart")->isDefault());
  EXPECT_EQ(Child<QPushButton>(*window, "btnClose")->text(), "Close");

  struct Item {
    const char* name;
    const char* caption;
    const char* shortcut;
    bool enabled;
    bool visible;
  };
  const Item items[] = {
      {"OpenFirmwareFile1", "&Open Firmware File...", "Ctrl+O", false, true},
      {"UpdateFirmware1", "&Update Firmware", "Ctrl+F", true, true},
      {"DumpFirmwareImage1", "&Dump Firmware Image...", "Ctrl+Alt+D", false, false},
      {"Exit1", "&Exit", "Ctrl+Q", true, true},
      {"VerboseErrorFile1", "&Verbose Error File", "", false, true},
      {"ForceFindAllCommPorts1", "Force Find All &Comm Ports", "", true, true},
      {"DontEraseData1", "&Don't Erase Data", "", false, false},
      {"PromptforSerialNumber1", "&Replace Serial Number", "", false, false},
      {"Help2", "&Help", "F1", true, true},
      {"SendFeedback1", "Send Feedback to NOVRA...", "", true, true},
      {"CheckforUpdates1", "Check for Newer Firmware Version", "", true, true},
      {"About1", "About TALVEN Firmware Updater", "", true, true},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    QAction* action = Child<QAction>(*window, item.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), item.caption);
    EXPECT_EQ(action->shortcut(), QKeySequence(item.shortcut));
    // An invisible action counts as disabled in Qt.
    EXPECT_EQ(action->isEnabled(), item.enabled);
    EXPECT_EQ(action->isVisible(), item.visible);
  }
  EXPECT_TRUE(Child<QAction>(*window, "VerboseErrorFile1")->isChecked());
  EXPECT_FALSE(Child<QAction>(*window, "ForceFindAllCommPorts1")->isChecked());

  // Fixed size, at least the client area the layout was drawn for.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_GE(window->centralWidget()->width(), 346);
  EXPECT_GE(window->centralWidget()->height(), 262);
}

TEST_F(StartupTest, EraseWarningComesFirstThenTheQuietVersionCheck) {
  size_t checksWhenWarned = 99;
  presenter_->onDialog = [&](const DialogRecord&) { checksWhenWarned = web_->checks.size(); };
  auto window = Open();
  EXPECT_TRUE(presenter_->dialogs.empty());  // nothing before the timer

  ASSERT_TRUE(RunEventsUntil([&] { return !web_->checks.empty(); }, 3000));
  ASSERT_EQ(presenter_->dialogs.size(), 1u);
  EXPECT_EQ(presenter_->dialogs[0].title, "Data Erase Warning");
  EXPECT_EQ(presenter_->dialogs[0].text, kEraseWarning);
  EXPECT_EQ(presenter_->dialogs[0].kind, DialogKind::kWarning);
  EXPECT_EQ(presenter_->beeps, std::vector<DialogKind>{DialogKind::kWarning});
  EXPECT_EQ(checksWhenWarned, 0u);
  EXPECT_NE(ErrorFileText(*window).find("ErrorOK Told User:: WARNING: The TALVEN"), std::string::npos)
      << ErrorFileText(*window);

  ASSERT_EQ(web_->checks.size(), 1u);
  EXPECT_TRUE(web_->checks[0].quiet);
  EXPECT_EQ(web_->checks[0].imageVersion, 108u);
  EXPECT_EQ(web_->checks[0].urlPath, "/versionfinder/QHI-Firmware.txt");
  EXPECT_EQ(web_->checks[0].title, "TALVEN Firmware Updater");

  // The quiet check runs once; the menu runs the interactive one.
  RunEvents(700);
  EXPECT_EQ(web_->checks.size(), 1u);
  Child<QAction>(*window, "CheckforUpdates1")->trigger();
  ASSERT_EQ(web_->checks.size(), 2u);
  EXPECT_FALSE(web_->checks[1].quiet);
  EXPECT_EQ(web_->checks[1].urlPath, "/versionfinder/QHI-Firmware.txt");
}

TEST_F(StartupTest, SwitchesAreExactAndDecideTheStartupPath) {
  struct Case {
    QStringList arguments;
    bool rep;
    bool factory;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"-rep"}, true, false},
      {{"-factory"}, true, true},
      {{"-Factory"}, false, false},
      {{"-REP", "--rep"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    presenter_->dialogs.clear();
    web_->checks.clear();
    auto window = Open(c.arguments);
    EXPECT_EQ(window->State().repFlag, c.rep);
    EXPECT_EQ(window->State().factoryFlag, c.factory);
    EXPECT_EQ(Child<QAction>(*window, "OpenFirmwareFile1")->isEnabled(), c.rep);
    EXPECT_EQ(Child<QAction>(*window, "PromptforSerialNumber1")->isVisible(), c.factory);
    EXPECT_EQ(Child<QAction>(*window, "DontEraseData1")->isVisible(), c.factory);

    ASSERT_TRUE(RunEventsUntil([&] { return !web_->checks.empty(); }, 3000));
    EXPECT_EQ(presenter_->WithTitle("Data Erase Warning").size(), c.rep ? 0u : 1u);

    // Ctrl+O opens the file dialog only when the item is enabled.
    PressKeys(*window, "Ctrl+O");
    EXPECT_EQ(presenter_->WithTitle("Please select a firmware file").size(), c.rep ? 1u : 0u);
    window->close();
  }
}

TEST_F(StartupTest, CorruptCarriedImageIsReportedAndClosesTheWindow) {
  const std::string port = AddListedPort("QHI");
  CarriedImage image = BuildCarriedImage();
  image.expectedCharSum += 1;
  auto window = Open({}, &image);

  ASSERT_TRUE(RunEventsUntil([&] { return !window->isVisible(); }, 3000));
  ASSERT_FALSE(presenter_->dialogs.empty());
  const DialogRecord& report = presenter_->dialogs[0];
  EXPECT_EQ(report.title, "Application Launch Error");
  EXPECT_EQ(report.kind, DialogKind::kError);
  EXPECT_EQ(report.text,
            "The internal firware file for this TALVEN Firmware Updater is corrupt.\n\n"
            "Please restart this application and try again.");
  const std::string log = ErrorFileText(*window);
  EXPECT_NE(log.find("OrloBSL frmMain: HostBSL class got an constructor error (-101)"), std::string::npos) << log;
  // Closed like any close: the preferences are saved, and the pending erase
  // warning never comes.
  EXPECT_NE(PreferencesText().find("CommPort=" + port), std::string::npos) << PreferencesText();
  RunEvents(700);
  EXPECT_EQ(presenter_->dialogs.size(), 1u);
}

}  // namespace
}  // namespace orlo::test
