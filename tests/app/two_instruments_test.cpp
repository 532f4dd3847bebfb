// Two instruments of the same product through one updater: a settings file
// kept for one of them is never written into the other, and at every step of
// every run each instrument's settings exist, in the instrument or on the
// disk.
#include <filesystem>
#include <fstream>
#include <functional>

#include "link/result_codes.h"
#include "protocol/settings_file.h"
#include "update_fixture.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// Checks the folder and both instruments at every status the engine shows.
class WatchingUi : public test::RecordingUi {
 public:
  explicit WatchingUi(std::function<void(const std::string&)> check) : check_(std::move(check)) {}
  void SetStatus(const std::string& text) override {
    RecordingUi::SetStatus(text);
    check_(text);
  }

 private:
  std::function<void(const std::string&)> check_;
};

class TwoInstrumentsTest : public test::UpdateTest {
 protected:
  void TearDown() override {
    if (second) second->Stop();
    UpdateTest::TearDown();
  }

  std::unique_ptr<sim::SimInstrument> StartAnother() {
    sim::SimOptions options;
    options.type = "QHI";
    options.version = "1.07";
    std::string error;
    auto made = sim::SimInstrument::Create(options, &error);
    EXPECT_TRUE(made && made->Start(&error)) << error;
    return made;
  }

  static void Give(sim::SimInstrument* device, const std::map<std::string, std::string>& values) {
    device->Modify([&values](sim::Device& d) {
      for (const auto& [word, value] : values) d.State().settings.values[word] = value;
    });
  }

  // True when some file of the folder holds every value.
  bool OnDisk(const std::map<std::string, std::string>& values) const {
    for (const auto& entry : fs::directory_iterator(folder / "kept-settings")) {
      // The kept captures themselves (not the archive's copies).
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)), {});
      bool all = true;
      for (const auto& [word, value] : values) {
        const std::string key = word == "p" ? "fvals" : word == "units" ? "PCUnits" : word;
        all = all && text.find("\n" + key + "=\"" + value + "\"") != std::string::npos;
      }
      if (all) return true;
    }
    return false;
  }

  static bool Holds(sim::SimInstrument* device, const std::map<std::string, std::string>& values) {
    for (const auto& [word, value] : values) {
      if (device->Setting(word) != value) return false;
    }
    return true;
  }

  // Every value of the instrument is still in it or on the disk, and it
  // carries no value that only the other instrument has.
  void ExpectKeptAndApart(sim::SimInstrument* device, const std::map<std::string, std::string>& own,
                          const std::map<std::string, std::string>& other, const std::string& when) {
    EXPECT_TRUE(Holds(device, own) || OnDisk(own)) << when;
    EXPECT_NE(device->Setting("sn"), other.at("sn")) << when;
    EXPECT_NE(device->Setting("usage"), other.at("usage")) << when;
  }

  // A (the fixture's instrument, with its faults) and B, each with its own
  // settings, and the application on A's port.
  void StartBoth(const std::vector<std::string>& faultsOfA) {
    StartSim("QHI", "1.07", faultsOfA);
    a = instrument.get();
    second = StartAnother();
    b = second.get();
    Give(a, settingsA);
    Give(b, settingsB);
    StartApp();
  }

  // An operator answering OK, checking both instruments at every status.
  WatchingUi Operator() {
    return WatchingUi([this](const std::string& status) {
      ExpectKeptAndApart(a, settingsA, settingsB, "A at " + status);
      ExpectKeptAndApart(b, settingsB, settingsA, "B at " + status);
    });
  }

  std::unique_ptr<sim::SimInstrument> second;
  sim::SimInstrument* a = nullptr;
  sim::SimInstrument* b = nullptr;
  const std::map<std::string, std::string> settingsA = {{"sn", "QH-A-0001"}, {"usage", "Weir A gauge"},
                                                        {"contr", "4"},      {"p", "97.5"},
                                                        {"units", "mbar"},   {"tadj", "0.7"}};
  const std::map<std::string, std::string> settingsB = {{"sn", "QH-B-0002"}, {"usage", "Bog B transect"},
                                                        {"contr", "11"},     {"p", "100.9"},
                                                        {"units", "hPa"},    {"tadj", "-0.2"}};
};

TEST_F(TwoInstrumentsTest, AKeptFileStaysWithItsOwnInstrument) {
  // A: its usage is refused on restore; the file keeps it.
  StartBoth({"refuse=set -usage"});
  WatchingUi first = Operator();
  ASSERT_EQ(RunUpdate(state.get(), &first), 1);
  ASSERT_FALSE(state->settingsRestored);
  ASSERT_EQ(first.dialogs.back().title, "Settings File Kept");
  ASSERT_NE(a->Setting("usage"), settingsA.at("usage"));
  a->ClearFaults();

  // B, every question answered OK: A's capture is never offered to it.
  UsePort(state.get(), b->PortPath());
  WatchingUi other = Operator();
  ASSERT_EQ(RunUpdate(state.get(), &other), 1);
  EXPECT_TRUE(other.questions.empty()) << other.questions.front().title;
  EXPECT_TRUE(other.dialogs.empty()) << other.dialogs.front().title;
  EXPECT_EQ(b->RunningFirmware(), "QHI 1.08");
  EXPECT_TRUE(Holds(b, settingsB));
  std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].serialBefore, "QH-A-0001");

  // A again: its own capture is offered with the time it was taken, and OK
  // puts the missing usage back.
  UsePort(state.get(), a->PortPath());
  WatchingUi again = Operator();
  ASSERT_EQ(RunUpdate(state.get(), &again), 1);
  ASSERT_EQ(again.questions.size(), 1u);
  EXPECT_EQ(again.questions[0].title, "Earlier Settings Found");
  EXPECT_NE(again.questions[0].text.find("QH-A-0001, taken " + kept[0].time.substr(0, 10)), std::string::npos)
      << again.questions[0].text;
  EXPECT_NE(again.questions[0].text.find("They are of the connected TALVEN (serial number QH-A-0001)"),
            std::string::npos);
  EXPECT_TRUE(Holds(a, settingsA));
  EXPECT_TRUE(Holds(b, settingsB));
  EXPECT_TRUE(Kept().empty());
}

// A run cut off after the erase leaves its instrument without a serial
// number; another instrument updated meanwhile must not take its file, and
// the first instrument, finished from its loader later, gets its own back.
TEST_F(TwoInstrumentsTest, AnInstrumentCutOffInItsLoaderGetsItsOwnFileAfterAnotherWasUpdated) {
  StartBoth({"drop-line=upload"});
  WatchingUi first = Operator();
  ASSERT_LT(RunUpdate(state.get(), &first), 0);
  a->ClearFaults();
  a->PowerCycle();
  ASSERT_EQ(a->CurrentMode(), sim::Mode::kLoaderWaiting);

  UsePort(state.get(), b->PortPath());
  WatchingUi other = Operator();
  ASSERT_EQ(RunUpdate(state.get(), &other), 1);
  EXPECT_TRUE(other.questions.empty());
  EXPECT_TRUE(Holds(b, settingsB));

  UsePort(state.get(), a->PortPath());
  WatchingUi finish = Operator();
  ASSERT_EQ(RunUpdate(state.get(), &finish), 1);
  EXPECT_TRUE(finish.dialogs.empty()) << finish.dialogs.front().title << ": " << finish.dialogs.front().text;
  ASSERT_EQ(finish.questions.size(), 1u);
  EXPECT_NE(finish.questions[0].text.find("QH-A-0001"), std::string::npos);
  EXPECT_EQ(a->RunningFirmware(), "QHI 1.08");
  EXPECT_TRUE(Holds(a, settingsA));
  EXPECT_TRUE(Holds(b, settingsB));
}

// A line that flips bits while A's settings go back: the instrument
// confirms whatever value reached it, so only settings that read back as
// written count. A run that reports every setting back has them all;
// otherwise A's file keeps them, B never gets them, and A's next run puts
// them back.
TEST_F(TwoInstrumentsTest, ANoisyRestoreNeverPassesOffAChangedSettingAsRestored) {
  StartBoth({});
  bool noisy = false;
  WatchingUi first([&](const std::string& status) {
    ExpectKeptAndApart(a, settingsA, settingsB, "A at " + status);
    ExpectKeptAndApart(b, settingsB, settingsA, "B at " + status);
    if (!noisy && status.find("Restoring") != std::string::npos) {
      noisy = true;
      std::string error;
      ASSERT_TRUE(a->InjectFault("noise=0.03", &error)) << error;
    }
  });
  const int32_t result = RunUpdate(state.get(), &first);
  ASSERT_TRUE(noisy);
  a->ClearFaults();
  const bool allBack = result == 1 && state->settingsRestored;
  if (allBack) {
    EXPECT_TRUE(Holds(a, settingsA));
  } else {
    EXPECT_TRUE(OnDisk(settingsA));
  }

  UsePort(state.get(), b->PortPath());
  WatchingUi other = Operator();
  ASSERT_EQ(RunUpdate(state.get(), &other), 1);
  EXPECT_TRUE(Holds(b, settingsB));
  if (allBack) return;

  UsePort(state.get(), a->PortPath());
  WatchingUi again = Operator();
  RunUpdate(state.get(), &again);
  EXPECT_TRUE(Holds(a, settingsA));
  EXPECT_TRUE(Holds(b, settingsB));
}

// A new serial number (factory mode) written, and the line cut right after
// it: the instrument now shows the new number, which its kept capture names
// as the one the restore leaves, so the next run finds it and finishes the
// restore without a question, keeping the new number.
TEST_F(TwoInstrumentsTest, ANewSerialNumberCutOffRightAfterItWasWrittenFindsItsCapture) {
  StartSim("QHI", "1.07");
  a = instrument.get();
  second = StartAnother();
  b = second.get();
  Give(a, settingsA);
  Give(b, settingsB);
  StartApp({"-factory"});
  state->replaceSerialNumber = true;
  state->newSerialNumber = "QH-A-NEW1";
  bool cut = false;
  WatchingUi first([&](const std::string& status) {
    if (!cut && status == "Restoring settings...") {
      cut = true;
      std::string error;
      // "set -sn" is carried out; the line dies at the next command.
      ASSERT_TRUE(a->InjectFault("drop-line=line:2", &error)) << error;
    }
  });
  RunUpdate(state.get(), &first);
  ASSERT_TRUE(cut);
  ASSERT_EQ(a->Setting("sn"), "QH-A-NEW1");
  ASSERT_NE(a->Setting("usage"), settingsA.at("usage"));
  std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].serialBefore, "QH-A-0001");
  EXPECT_EQ(kept[0].serialAfter, "QH-A-NEW1");
  EXPECT_TRUE(kept[0].interrupted);
  a->ClearFaults();

  state->replaceSerialNumber = false;
  state->newSerialNumber.clear();
  WatchingUi again([](const std::string&) {});
  ASSERT_EQ(RunUpdate(state.get(), &again), 1);
  EXPECT_TRUE(again.questions.empty()) << again.questions.front().text;
  EXPECT_EQ(a->Setting("sn"), "QH-A-NEW1");
  for (const char* word : {"usage", "contr", "p", "units", "tadj"}) EXPECT_EQ(a->Setting(word), settingsA.at(word)) << word;
  EXPECT_TRUE(Holds(b, settingsB));
  EXPECT_TRUE(Kept().empty());
}

}  // namespace
}  // namespace orlo
