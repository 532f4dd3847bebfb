// The window around an update: what Start and "&Update Firmware" disable,
// that a second start request and a close are refused while the sequence
// runs, and the return to idle. The instrument here never answers, so the
// sequence ends with its connection error.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include "link/timing.h"
#include "window_fixture.h"

namespace orlo::test {
namespace {

class UpdateWindowTest : public WindowTest {
 protected:
  // The silent port makes every reply time out; shorten the waits.
  void SetUp() override {
    WindowTest::SetUp();
    SetTestWaitDivisor(20);
  }
  void TearDown() override {
    SetTestWaitDivisor(1);
    WindowTest::TearDown();
  }
};

// What the window looked like while the sequence was telling its error.
struct DuringUpdate {
  bool seen = false;
  bool updating = false;
  bool startEnabled = false;
  bool closeEnabled = false;
  bool menuEnabled = false;
  bool listEnabled = false;
  bool statusVisible = false;
  bool hourglass = false;
  std::string connectLabel;
  bool closeAccepted = true;
};

TEST_F(UpdateWindowTest, UpdateRunsOnceHoldsTheWindowOpenAndReturnsToIdle) {
  struct Case {
    const char* starter;
    bool startEnabledDuring;
  };
  for (const Case c : {Case{"btnStart", false}, Case{"UpdateFirmware1", true}}) {
    SCOPED_TRACE(c.starter);
    presenter_->dialogs.clear();
    AddListedPort(c.starter == std::string("btnStart") ? "QHI" : "QHJ");
    auto window = Open({"-factory"});
    TfrmMain& w = *window;
    auto* start = Child<QPushButton>(w, "btnStart");
    auto* closeButton = Child<QPushButton>(w, "btnClose");
    auto* menuItem = Child<QAction>(w, "UpdateFirmware1");
    auto* list = Child<QComboBox>(w, "cbCommPort");
    auto* status = Child<QLabel>(w, "statusText");
    auto* serial = Child<QLineEdit>(w, "newSNstr");

    // A new serial number typed in factory mode reaches the state.
    Child<QAction>(w, "PromptforSerialNumber1")->trigger();
    EXPECT_TRUE(serial->isVisible());
    serial->setText("SN0042");
    EXPECT_TRUE(w.State().replaceSerialNumber);
    EXPECT_EQ(w.State().newSerialNumber, "SN0042");

    DuringUpdate during;
    presenter_->onDialog = [&](const DialogRecord& d) {
      if (d.title != "Connection Error") return;
      during.seen = true;
      during.updating = w.IsUpdating();
      during.startEnabled = start->isEnabled();
      during.closeEnabled = closeButton->isEnabled();
      during.menuEnabled = menuItem->isEnabled();
      during.listEnabled = list->isEnabled();
      during.statusVisible = status->isVisible();
      during.hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      during.connectLabel = Child<QLabel>(w, "lblConnect")->text().toStdString();
      // Second start requests of every kind, and a close, while it runs.
      start->click();
      menuItem->trigger();
      w.timerStartTimer();
      during.closeAccepted = w.windowHandle()->close();
    };

    if (c.starter == std::string("btnStart")) {
      start->click();
    } else {
      menuItem->trigger();
    }
    ASSERT_TRUE(w.WaitForIdle(30000));
    RunEvents(300);  // any second start would have fired by now

    ASSERT_TRUE(during.seen);
    EXPECT_TRUE(during.updating);
    EXPECT_EQ(during.startEnabled, c.startEnabledDuring);
    EXPECT_EQ(during.closeEnabled, c.startEnabledDuring);
    EXPECT_FALSE(during.menuEnabled);
    EXPECT_FALSE(during.listEnabled);
    EXPECT_TRUE(during.statusVisible);
    EXPECT_TRUE(during.hourglass);
    EXPECT_EQ(during.connectLabel, "Do NOT disconnect TALVEN until finished.");
    EXPECT_FALSE(during.closeAccepted);
    EXPECT_EQ(presenter_->WithTitle("Connection Error").size(), 1u);
    EXPECT_EQ(presenter_->WithTitle("Don't Quit Now!").size(), 1u);
    EXPECT_EQ(w.LastUpdateResult(), -20);

    // Back to idle.
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.IsUpdating());
    EXPECT_FALSE(w.State().updating);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(start->isDefault());
    EXPECT_TRUE(closeButton->isEnabled());
    EXPECT_TRUE(closeButton->isDefault());
    EXPECT_TRUE(menuItem->isEnabled());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(Child<QProgressBar>(w, "statusBar")->value(), 0);
    EXPECT_EQ(Child<QLabel>(w, "lblConnect")->text(), "Connect TALVEN to computer comm port.");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Child<QAction>(w, "PromptforSerialNumber1")->isChecked());
    EXPECT_TRUE(w.State().replaceSerialNumber);  // only the tick goes
    EXPECT_FALSE(serial->isVisible());
    EXPECT_TRUE(serial->text().isEmpty());
    presenter_->onDialog = nullptr;
  }
}

}  // namespace
}  // namespace orlo::test
