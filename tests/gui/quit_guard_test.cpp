// The quit guard: while an update runs neither the title bar's close nor
// Exit nor Close ends the program unless the operator insists; without an
// update every close goes at once and saves the preferences.
#include <QAction>
#include <QWindow>
#include <QPushButton>

#include "window_fixture.h"

namespace orlo::test {
namespace {

constexpr char kQuitGuardText[] =
    "The TALVEN Firmware Updater is updating your TALVEN!\nThis process should NOT be interrupted.\n\n"
    "Your TALVEN may be unusable or have missing settings\nuntil you complete the firmware update process.\n\n"
    "Click OK to continue updating yourTALVEN.\n";

using QuitGuardTest = WindowTest;

TEST_F(QuitGuardTest, CloseDuringAnUpdateIsRefusedUntilTheOperatorInsists) {
  AddListedPort("QHI");
  auto window = Open({"-rep"});
  window->State().updating = true;

  // The title bar's close box (the window system's close request).
  EXPECT_FALSE(window->windowHandle()->close());
  EXPECT_TRUE(window->isVisible());
  // Exit and the Close button.
  Child<QAction>(*window, "Exit1")->trigger();
  Child<QPushButton>(*window, "btnClose")->click();
  EXPECT_TRUE(window->isVisible());

  ASSERT_EQ(presenter_->dialogs.size(), 3u);
  for (const DialogRecord& d : presenter_->dialogs) {
    EXPECT_EQ(d.form, DialogRecord::kConfirmOk);
    EXPECT_EQ(d.title, "Don't Quit Now!");
    EXPECT_EQ(d.text, kQuitGuardText);
  }
  EXPECT_TRUE(window->State().continueFlag);
  EXPECT_EQ(PreferencesText(), "");  // nothing saved: the window did not close

  // A box closed other than with OK lets the window go and tells the loader
  // to stop.
  presenter_->answers = {false};
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->State().continueFlag);
  EXPECT_NE(PreferencesText().find("VerboseLog=1"), std::string::npos);
}

TEST_F(QuitGuardTest, WithoutAnUpdateEveryCloseGoesAtOnce) {
  const char* closers[] = {"closeBox", "Exit1", "btnClose"};
  for (const char* closer : closers) {
    SCOPED_TRACE(closer);
    presenter_->dialogs.clear();
    std::filesystem::remove(prefsFile_);
    auto window = Open({"-rep"});
    if (std::string(closer) == "closeBox") {
      EXPECT_TRUE(window->windowHandle()->close());
    } else if (std::string(closer) == "Exit1") {
      Child<QAction>(*window, "Exit1")->trigger();
    } else {
      Child<QPushButton>(*window, "btnClose")->click();
    }
    EXPECT_TRUE(presenter_->dialogs.empty());
    EXPECT_FALSE(window->isVisible());
    const std::string text = PreferencesText();
    for (const char* key : {"FindAllComms=0\n", "VerboseLog=1\n", "CommPort="}) {
      EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
    }
  }
}

}  // namespace
}  // namespace orlo::test
