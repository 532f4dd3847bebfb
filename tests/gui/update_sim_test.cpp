// The window updates a simulated TALVEN from 1.07 to 1.08: Start, the bar at
// 100, the success text, and the window back to idle; and lets the operator
// pick the kept settings of an instrument that cannot say who it is.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "link/timing.h"
#include "sim/device.h"
#include "sim/sim_instrument.h"
#include "support/kept_captures.h"
#include "window_fixture.h"

namespace orlo::test {
namespace {

TEST_F(WindowTest, StartUpdatesASimulatedTalvenAndReturnsToIdle) {
  SetTestWaitDivisor(20);
  sim::SimOptions options;
  std::string error;
  auto instrument = sim::SimInstrument::Create(options, &error);
  ASSERT_TRUE(instrument && instrument->Start(&error)) << error;
  instrument->Modify([](sim::Device& d) {
    d.State().settings.values["sn"] = "QH-FIELD-9";
    d.State().settings.values["usage"] = "Ridge plot";
  });
  const uint32_t records = instrument->DataRecords();
  ASSERT_GT(records, 0u);

  auto window = Open({QString::fromStdString(instrument->PortPath())});
  TfrmMain& w = *window;
  EXPECT_EQ(w.State().portName, instrument->PortPath());
  Child<QPushButton>(w, "btnStart")->click();
  ASSERT_TRUE(RunEventsUntil([&] { return w.LastUpdateResult() != 0 && !w.IsUpdating(); }, 60000));

  EXPECT_EQ(w.LastUpdateResult(), 1);
  EXPECT_EQ(Child<QLabel>(w, "statusText")->text().toStdString().rfind("Successfully updated firmware in ", 0), 0u);
  EXPECT_EQ(Child<QProgressBar>(w, "statusBar")->value(), 100);
  EXPECT_TRUE(Child<QPushButton>(w, "btnStart")->isEnabled());
  EXPECT_EQ(Child<QLabel>(w, "lblConnect")->text().toStdString(), "You may disconnect your TALVEN now.");
  for (const DialogRecord& d : presenter_->dialogs) EXPECT_EQ(d.title, "Data Erase Warning") << d.text;

  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(instrument->Setting("sn"), "QH-FIELD-9");
  EXPECT_EQ(instrument->Setting("usage"), "Ridge plot");
  EXPECT_EQ(instrument->DataRecords(), 0u);
  int64_t localNow = static_cast<int64_t>(std::time(nullptr)) + LocalUtcOffset() - 946684800;
  EXPECT_NEAR(static_cast<double>(instrument->ClockSeconds()), static_cast<double>(localNow), 2.0);
  // Every setting went back: nothing stays kept.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(w.State().dataFolder) / "kept-settings")) {
    EXPECT_NE(entry.path().extension(), ".json") << entry.path();
  }

  window.reset();
  instrument->Stop();
  SetTestWaitDivisor(1);
}

// An instrument waiting in its loader cannot say who it is; with the kept
// settings of two TALVENs on the disk the window lets the operator pick,
// and the one picked is the one that goes back.
TEST_F(WindowTest, TheOperatorPicksWhichKeptSettingsGoBackIntoAnInstrumentInItsLoader) {
  SetTestWaitDivisor(20);
  sim::SimOptions options;
  options.faults = {"drop-line=upload"};
  std::string error;
  auto instrument = sim::SimInstrument::Create(options, &error);
  ASSERT_TRUE(instrument && instrument->Start(&error)) << error;
  instrument->Modify([](sim::Device& d) {
    d.State().settings.values["sn"] = "QH-A-1";
    d.State().settings.values["usage"] = "Ridge plot";
  });
  auto window = Open({QString::fromStdString(instrument->PortPath())});
  TfrmMain& w = *window;
  Child<QPushButton>(w, "btnStart")->click();
  ASSERT_TRUE(RunEventsUntil([&] { return w.LastUpdateResult() != 0 && !w.IsUpdating(); }, 60000));
  ASSERT_LT(w.LastUpdateResult(), 0);

  // Another TALVEN's capture, kept later.
  std::vector<KeptCapture> kept = KeptCapturesIn(logDir_.string());
  ASSERT_EQ(kept.size(), 1u);
  std::string text = FileText(kept[0].path);
  text.replace(text.find("QH-A-1"), 6, "QH-B-2");
  text.replace(text.find("Ridge plot"), 10, "Valley pit");
  const std::string other = (logDir_ / "other.txt").string();
  std::ofstream(other, std::ios::binary) << text;
  KeptCapture b = kept[0];
  b.serialBefore = b.serialAfter = "QH-B-2";
  b.time = "2099-01-01T00:00:00";
  FolderRecordStore store(logDir_.string(), "", nullptr);
  ASSERT_EQ(store.Lock(), 1);
  ASSERT_EQ(store.AddKept(other, &b), 1);
  store.Unlock();

  instrument->ClearFaults();
  instrument->PowerCycle();
  presenter_->dialogs.clear();
  presenter_->choices = {0};  // the first listed: QH-A-1, the older
  Child<QPushButton>(w, "btnStart")->click();
  ASSERT_TRUE(RunEventsUntil([&] { return w.LastUpdateResult() == 1 && !w.IsUpdating(); }, 60000));
  bool asked = false;
  for (const DialogRecord& d : presenter_->dialogs) asked = asked || d.title == "Earlier Settings Found";
  EXPECT_TRUE(asked);
  EXPECT_EQ(instrument->Setting("sn"), "QH-A-1");
  EXPECT_EQ(instrument->Setting("usage"), "Ridge plot");
  kept = KeptCapturesIn(logDir_.string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].serialBefore, "QH-B-2");
  window.reset();
  instrument->Stop();
  SetTestWaitDivisor(1);
}

}  // namespace
}  // namespace orlo::test
