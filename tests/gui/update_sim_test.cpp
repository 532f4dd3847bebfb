// The window updates a simulated TALVEN from 1.07 to 1.08: Start, the bar at
// 100, the success text, and the window back to idle.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <ctime>
#include <filesystem>

#include "link/timing.h"
#include "sim/device.h"
#include "sim/sim_instrument.h"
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

}  // namespace
}  // namespace orlo::test
