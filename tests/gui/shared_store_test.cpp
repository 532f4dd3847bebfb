// The shared store in the window: a preference of the Settings menu (never
// with a password), ORLOBSL_STORE above it, and an update that goes on when
// the store cannot be reached.
#include <stdlib.h>

#include <QAction>
#include <QPushButton>
#include <QSettings>

#include "app/outbox.h"
#include "app/store_uri.h"
#include "app/update_history.h"
#include "link/timing.h"
#include "sim/device.h"
#include "sim/sim_instrument.h"
#include "window_fixture.h"

namespace orlo::test {
namespace {

class SharedStoreWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ::unsetenv(kStoreEnvironment);
  }
  void TearDown() override {
    ::unsetenv(kStoreEnvironment);
    WindowTest::TearDown();
  }

  std::string StoredUri() const {
    QSettings store(QString::fromStdString(prefsFile_.string()), QSettings::IniFormat);
    return store.value("StoreUri").toString().toStdString();
  }
  // Every dialog's text and value so far, for a password that must not show.
  std::string AllShown() const {
    std::string all;
    for (const DialogRecord& d : presenter_->dialogs) all += d.text + "\n" + d.value + "\n";
    return all;
  }
};

// Each answer to the dialog in turn: a good URI is kept and used (spaces
// around it dropped); one holding a password, or one that is not a
// PostgreSQL URI, is refused with the reason and changes nothing; empty
// clears it. The dialog opens with the URI kept.
TEST_F(SharedStoreWindowTest, TheStoreUriIsAPreferenceNeverHoldingAPassword) {
  const std::string good = "postgresql://bench@records.example:5432/orlobsl?sslmode=require";
  const struct {
    std::string typed;
    std::string refused;  // what the error says; "" when taken
    std::string used;     // the store afterwards
  } cases[] = {
      {"  " + good + " ", "", good},
      {"postgresql://bench:hunter2@records.example/orlobsl", "it holds a password", good},
      {"postgresql://records.example/orlobsl?user=bench&password=hunter2", "it holds a password", good},
      {"records.example:5432/orlobsl", "is not used: it does not start with postgresql://", good},
      {"", "", ""},
  };
  auto window = Open();
  TfrmMain& w = *window;
  QAction* item = Child<QAction>(w, "SharedStore1");
  EXPECT_EQ(w.State().storeUri, "");
  std::string before;
  for (const auto& c : cases) {
    presenter_->dialogs.clear();
    presenter_->texts = {c.typed};
    item->trigger();
    ASSERT_FALSE(presenter_->dialogs.empty()) << c.typed;
    EXPECT_EQ(presenter_->dialogs[0].form, DialogRecord::kText);
    EXPECT_EQ(presenter_->dialogs[0].value, before) << c.typed;
    const std::vector<DialogRecord> errors = presenter_->WithTitle("Shared Store");
    if (c.refused.empty()) {
      EXPECT_EQ(errors.size(), 1u) << c.typed;  // the dialog itself
    } else {
      ASSERT_EQ(errors.size(), 2u) << c.typed;
      EXPECT_EQ(errors[1].kind, DialogKind::kError);
      EXPECT_NE(errors[1].text.find(c.refused), std::string::npos) << errors[1].text;
    }
    EXPECT_EQ(w.State().storeUri, c.used) << c.typed;
    EXPECT_EQ(StoredUri(), c.used) << c.typed;
    EXPECT_EQ(AllShown().find("hunter2"), std::string::npos) << AllShown();
    EXPECT_EQ(PreferencesText().find("hunter2"), std::string::npos) << c.typed;
    before = c.used;
  }
}

// ORLOBSL_STORE is used over the preference; the dialog and the menu item's
// tip name it with its password masked.
TEST_F(SharedStoreWindowTest, TheEnvironmentsStoreWinsOverThePreference) {
  WritePreference("StoreUri", "postgresql://bench@records.example/orlobsl");
  ::setenv(kStoreEnvironment, "postgresql://line3:s3cret@central.example/orlobsl", 1);
  auto window = Open();
  TfrmMain& w = *window;
  EXPECT_EQ(w.State().storeUri, "postgresql://line3:s3cret@central.example/orlobsl");
  QAction* item = Child<QAction>(w, "SharedStore1");
  item->trigger();  // and cancelled
  ASSERT_EQ(presenter_->dialogs.size(), 1u);
  const DialogRecord& dialog = presenter_->dialogs[0];
  EXPECT_NE(dialog.text.find("ORLOBSL_STORE is set: this bench uses postgresql://line3:***@central.example/orlobsl"),
            std::string::npos)
      << dialog.text;
  EXPECT_EQ(dialog.value, "postgresql://bench@records.example/orlobsl");
  const std::string tip = item->toolTip().toStdString();
  EXPECT_NE(tip.find("postgresql://line3:***@central.example"), std::string::npos) << tip;
  EXPECT_EQ((AllShown() + tip).find("s3cret"), std::string::npos);
}

// A store that does not answer never holds an update back: the TALVEN is
// updated, its record is in the data folder, the entries wait in the
// outbox, and the operator is told afterwards how they will be sent.
TEST_F(SharedStoreWindowTest, AnUpdateGoesOnWhenTheStoreCannotBeReached) {
  SetTestWaitDivisor(20);
  sim::SimOptions options;
  std::string error;
  auto instrument = sim::SimInstrument::Create(options, &error);
  ASSERT_TRUE(instrument && instrument->Start(&error)) << error;
  instrument->Modify([](sim::Device& d) { d.State().settings.values["sn"] = "QH-STORE-1"; });
  // Nothing listens on port 1 of the loopback.
  WritePreference("StoreUri", "postgresql://bench@127.0.0.1:1/orlobsl");

  auto window = Open({QString::fromStdString(instrument->PortPath())});
  TfrmMain& w = *window;
  Child<QPushButton>(w, "btnStart")->click();
  ASSERT_TRUE(RunEventsUntil([&] { return w.LastUpdateResult() != 0 && !w.IsUpdating(); }, 60000));

  EXPECT_EQ(w.LastUpdateResult(), 1);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(instrument->Setting("sn"), "QH-STORE-1");
  std::vector<UpdateRecord> history;
  ASSERT_TRUE(ReadHistory(w.State().historyFilePath, &history));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].serialNumber, "QH-STORE-1");
  EXPECT_GE(Outbox(w.State().dataFolder).Count(), 2u);  // the capture and the update record
  const std::vector<DialogRecord> told = presenter_->WithTitle("Shared Store");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, DialogKind::kWarning);
  EXPECT_NE(told[0].text.find("orlobsl-cli store sync"), std::string::npos) << told[0].text;

  window.reset();
  instrument->Stop();
  SetTestWaitDivisor(1);
}

}  // namespace
}  // namespace orlo::test
