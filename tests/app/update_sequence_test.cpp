// The whole update against the simulated instrument: the success path, the
// recovery of an interrupted update, and the failures the operator is told.
#include <sys/file.h>

#include <filesystem>
#include <fstream>

#include "app/settings_archive.h"
#include "link/result_codes.h"
#include "update_fixture.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::UpdateTest;

TEST_F(UpdateTest, TalvenGoesFrom107To108KeepingItsSettings) {
  StartSim();
  GiveFieldSettings();
  ASSERT_GT(instrument->DataRecords(), 0u);
  StartApp();

  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);

  ASSERT_FALSE(ui.statuses.empty());
  EXPECT_EQ(ui.statuses.back().rfind("Successfully updated firmware in ", 0), 0u) << ui.statuses.back();
  EXPECT_EQ(ui.progress, 100);
  EXPECT_EQ(ui.connectLabel, "You may disconnect your TALVEN now.");
  EXPECT_TRUE(ui.dialogs.empty()) << ui.dialogs.front().title << ": " << ui.dialogs.front().text;
  EXPECT_FALSE(state->updating);

  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  for (const auto& [word, value] : test::kFieldSettings) EXPECT_EQ(instrument->Setting(word), value) << word;
  EXPECT_EQ(instrument->DataRecords(), 0u);
  EXPECT_NEAR(static_cast<double>(instrument->ClockSeconds()), static_cast<double>(LocalSecondsSince2000()), 2.0);
  EXPECT_TRUE(Kept().empty());
  EXPECT_TRUE(state->record.settingsRestored);
  for (const char* step : {"Connecting to TALVEN...", "Checking battery power...", "Saving settings for this TALVEN...",
                           "Starting the firmware loader...", "Erasing firmware memory...",
                           "Uploading new firmware code...", "Restarting the TALVEN, please wait...",
                           "Checking new firmware...", "Restoring settings...", "Erasing old data..."}) {
    EXPECT_TRUE(ui.Said(step)) << step;
  }
}

TEST_F(UpdateTest, AnUploadCutOffIsFinishedByTheNextRunWithTheSavedSettings) {
  StartSim("QHI", "1.07", {"drop-line=upload"});
  GiveFieldSettings();
  StartApp();

  EXPECT_LT(RunUpdate(state.get(), &ui), 0);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Firmware Upload Error");
  // The only copy of the settings, kept as cut off.
  const std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].interrupted);
  EXPECT_TRUE(kept[0].claim.empty());
  EXPECT_EQ(kept[0].serialBefore, "QH-FIELD-7");
  EXPECT_EQ(kept[0].port, port);
  EXPECT_NE(TextOf(kept[0].path).find("usage=\"Site B north transect\""), std::string::npos);
  EXPECT_EQ(state->record.keptSettings, kept[0].path);
  EXPECT_EQ(ui.connectLabel, "Connect TALVEN to computer comm port.");
  EXPECT_EQ(ui.progress, 0);

  // Power cycle: the half-programmed instrument stays in its loader.
  instrument->ClearFaults();
  instrument->PowerCycle();
  ASSERT_EQ(instrument->CurrentMode(), sim::Mode::kLoaderWaiting);

  // It cannot say who it is: the one kept capture is offered, naming its
  // serial number, time and port.
  test::RecordingUi second;
  EXPECT_EQ(RunUpdate(state.get(), &second), 1);
  EXPECT_TRUE(second.dialogs.empty()) << second.dialogs.front().title << ": " << second.dialogs.front().text;
  ASSERT_EQ(second.questions.size(), 1u);
  EXPECT_EQ(second.questions[0].title, "Earlier Settings Found");
  EXPECT_NE(second.questions[0].text.find("QH-FIELD-7, taken " + kept[0].time.substr(0, 10)), std::string::npos)
      << second.questions[0].text;
  EXPECT_NE(second.questions[0].text.find(" on " + port), std::string::npos);
  EXPECT_FALSE(second.Said("Saving settings for this TALVEN..."));  // the loader path skips the save
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  for (const auto& [word, value] : test::kFieldSettings) EXPECT_EQ(instrument->Setting(word), value) << word;
  EXPECT_TRUE(Kept().empty());
  EXPECT_EQ(state->record.serialNumber, "QH-FIELD-7");
  EXPECT_EQ(state->record.exitStatus, 0);
}

TEST_F(UpdateTest, LoaderPathWithoutSettingsFileTellsAndStillFinishes) {
  StartSim("QHI", "1.07", {"loader-active"});
  StartApp();
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Settings Error");
  EXPECT_NE(ui.dialogs[0].text.find("couldn't find the settings file"), std::string::npos);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  // Its settings are not back: the run says so.
  EXPECT_FALSE(state->record.settingsRestored);
  EXPECT_EQ(state->record.exitStatus, 9);
}

// Answers that come after their wait (the host has sent the command again,
// and the second answer arrives where the next command's is expected) are
// never taken for another setting's: each setting ends as it was or, when
// it could not be read in step, with its factory value and named; never
// with another's value.
TEST_F(UpdateTest, ALateAnswerIsNeverTakenForAnotherSetting) {
  for (const char* fault : {"late=get -usage:400", "late=get -contr:400", "late=set -units:400"}) {
    SCOPED_TRACE(fault);
    StartSim("QHI", "1.07", {fault});
    const sim::DeviceSettings factory = instrument->Settings();
    GiveFieldSettings();
    StartApp();
    test::RecordingUi run;
    // On a loaded machine the late answers may outlast the resynchronisation:
    // the run may then stop, but never with a setting taken for another.
    const int32_t result = RunUpdate(state.get(), &run);
    for (const auto& [word, value] : test::kFieldSettings) {
      const std::string now = instrument->Setting(word);
      EXPECT_TRUE(now == value || now == factory.values.at(word) || (word == "sn" && now.empty()))
          << word << " is \"" << now << "\"";
      if (now != value && result > 0) {
        EXPECT_EQ(state->record.exitStatus, 9);
        EXPECT_FALSE(state->record.settingsMissing.empty());
      }
    }
    instrument->Stop();
    instrument.reset();
  }
}

struct FailureCase {
  const char* name;
  const char* type;
  std::vector<std::string> faults;
  const char* version;
  int32_t result;
  const char* title;
  const char* textPart;
  bool settingsKept;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailureTest : public UpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailureTest, IsToldWithItsTitleAndStops) {
  const FailureCase& c = GetParam();
  StartSim(c.type, c.version, c.faults);
  StartApp();
  EXPECT_EQ(RunUpdate(state.get(), &ui), c.result);
  ASSERT_FALSE(ui.dialogs.empty());
  EXPECT_EQ(ui.dialogs.back().title, c.title);
  EXPECT_NE(ui.dialogs.back().text.find(c.textPart), std::string::npos) << ui.dialogs.back().text;
  EXPECT_EQ(Kept().size(), c.settingsKept ? 1u : 0u);
  EXPECT_FALSE(state->updating);
  // What the operator was told is in the error file.
  std::ifstream log(state->errorFilePath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("ErrorOK Told User:: " + ui.dialogs.back().text.substr(0, 20)), std::string::npos)
      << state->errorFilePath << "\n" << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateFailureTest,
    ::testing::Values(
        FailureCase{"silent", "QHI", {"silent"}, "1.07", kErrNothingListening, "Connection Error",
                    "is unable to connect to your TALVEN", false},
        FailureCase{"too_old", "Z3U", {}, "3.50", kErrNothingListening, "Connection Error",
                    "does not support your Moistra Series 3\nrunning version 350.", false},
        FailureCase{"wrong_device", "QHI", {"wrong-type=VR"}, "1.07", kErrWrongDevice, "Wrong Device",
                    "however, it found a Veritor", false},
        FailureCase{"battery_9", "QHI", {"battery=9"}, "1.07", kErrBatteryLow, "Batteries Too Low",
                    "The battery power is too low!", false},
        FailureCase{"no_loader", "QHI", {"no-loader"}, "1.07", kErrNoLoader, "Firmware Loader Error",
                    "does not have a working firmware loader", true},
        FailureCase{"erase", "QHI", {"erase-fail=2300"}, "1.07", -1, "Firmware Erase Error",
                    "encountered an error working with your TALVEN", true},
        FailureCase{"info_erase", "QHI", {"erase-fail=1040"}, "1.07", -1, "INFO Memory Erase Error",
                    "[Error -1]", true},
        FailureCase{"corrupt_new_code", "QHI", {"post-corrupt"}, "1.07", -1, "Firmware Error",
                    "is corrupt!", true},
        FailureCase{"data_erase", "QHI", {"dataflash-fail"}, "1.07", kErrDataFlashBroken, "Data Erase Error",
                    "data storage chip is reporting errors", false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AKeptFileOfNoKnownTypeIsToldAndTheUpdateFinishes) {
  StartSim("QHI", "1.07", {"loader-active"});
  StartApp();
  // A kept capture whose file has gone bad.
  const std::string bad = (folder / "bad.txt").string();
  std::ofstream(bad) << "garbage without any keys\n";
  FolderRecordStore store(folder.string(), "", nullptr);
  KeptCapture capture;
  capture.product = "TALVEN";
  capture.serialBefore = capture.serialAfter = "QH-1";
  capture.time = "2026-12-01T10:00:00";
  ASSERT_EQ(store.Lock(), 1);
  ASSERT_EQ(store.AddKept(bad, &capture), 1);
  store.Unlock();
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].title, "Settings Error");
  EXPECT_NE(ui.dialogs[0].text.find("failed to restore the settings for your TALVEN.\n\nPlease try again.\n\n[Error -30]"),
            std::string::npos)
      << ui.dialogs[0].text;
  EXPECT_EQ(ui.dialogs[1].title, "Settings File Kept");
  EXPECT_NE(ui.dialogs[1].text.find("(error -30)"), std::string::npos) << ui.dialogs[1].text;
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_EQ(Kept()[0].reason, "error -30");
  EXPECT_FALSE(state->settingsRestored);
}

TEST_F(UpdateTest, APartialRestoreFinishesButKeepsTheSettingsFile) {
  StartSim("QHI", "1.07", {"refuse=set -usage"});
  GiveFieldSettings();
  StartApp();
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].title, "Settings Error");
  EXPECT_NE(ui.dialogs[0].text.find("failed to restore some of the settings"), std::string::npos);
  EXPECT_NE(ui.dialogs[0].text.find("Not restored: usage."), std::string::npos) << ui.dialogs[0].text;
  // At the end the operator learns that the file is kept, where and why.
  EXPECT_EQ(ui.dialogs[1].title, "Settings File Kept");
  EXPECT_NE(ui.dialogs[1].text.find("(not restored: usage)"), std::string::npos) << ui.dialogs[1].text;
  const std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(ui.dialogs[1].text.find(kept[0].path), std::string::npos);
  EXPECT_FALSE(kept[0].interrupted);  // its run ended; the next one asks
  EXPECT_EQ(kept[0].reason, "not restored: usage");
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  // The file is the only place the refused setting still exists.
  EXPECT_NE(TextOf(kept[0].path).find("Site B north transect"), std::string::npos);
  EXPECT_EQ(state->record.settingsMissing, "not restored: usage");
  EXPECT_EQ(state->record.exitStatus, 9);
}

// The first run writes the new code but stops at its check: the instrument
// now runs 1.08 with its factory values and no serial number, and the kept
// capture is the only copy of its field settings. The next run cannot tell
// whose that capture is and asks: Cancel keeps it for its own instrument and
// the run says that not every setting is back; OK puts it back.
TEST_F(UpdateTest, SettingsLostAfterTheRestartGoBackOnlyWhenTheOperatorSaysSo) {
  StartSim("QHI", "1.07", {"post-corrupt"});
  GiveFieldSettings();
  StartApp();
  EXPECT_LT(RunUpdate(state.get(), &ui), 0);
  ASSERT_EQ(ui.dialogs.back().title, "Firmware Error");
  ASSERT_EQ(instrument->RunningFirmware(), "QHI 1.08");  // new code, factory settings
  ASSERT_EQ(instrument->Setting("sn"), "");
  ASSERT_EQ(Kept().size(), 1u);
  instrument->ClearFaults();

  test::RecordingUi cancel;
  cancel.answers = {false};
  EXPECT_EQ(RunUpdate(state.get(), &cancel), 1);
  ASSERT_EQ(cancel.questions.size(), 1u);
  EXPECT_EQ(cancel.questions[0].title, "Earlier Settings Found");
  EXPECT_NE(cancel.questions[0].text.find("QH-FIELD-7, taken "), std::string::npos) << cancel.questions[0].text;
  EXPECT_NE(cancel.questions[0].text.find("it shows no serial number"), std::string::npos);
  EXPECT_EQ(state->record.exitStatus, 9);
  EXPECT_EQ(cancel.dialogs.back().title, "Settings Not Restored");
  std::vector<KeptCapture> kept = Kept();
  ASSERT_EQ(kept.size(), 1u);  // the factory values that went back are not kept
  EXPECT_NE(TextOf(kept[0].path).find("usage=\"Site B north transect\""), std::string::npos);

  test::RecordingUi ok;
  EXPECT_EQ(RunUpdate(state.get(), &ok), 1);
  ASSERT_EQ(ok.questions.size(), 1u);
  for (const auto& [word, value] : test::kFieldSettings) EXPECT_EQ(instrument->Setting(word), value) << word;
  EXPECT_TRUE(Kept().empty());
  EXPECT_EQ(state->record.exitStatus, 0);
  // Each run archived what the instrument showed before anything changed.
  EXPECT_EQ(ListSettingsArchive(folder.string()).size(), 3u);
}

TEST_F(UpdateTest, BatteryAtTenPercentGoesOn) {
  StartSim("QHI", "1.07", {"battery=10"});
  StartApp();
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
}

TEST_F(UpdateTest, NewerFirmwareAsksAndCancelChangesNothing) {
  StartSim("QHI", "1.09");
  StartApp();
  ui.answers = {false};
  EXPECT_EQ(RunUpdate(state.get(), &ui), kErrCancelled);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].title, "Newer Firmware");
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.09");

  // OK goes on.
  test::RecordingUi ok;
  EXPECT_EQ(RunUpdate(state.get(), &ok), 1);
  EXPECT_EQ(ok.questions.size(), 1u);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  instrument->Modify([](sim::Device& d) { d.State().flash.Raw()[0x2400 + 12 + 3] = '9'; });  // "1.09" again
  instrument->PowerCycle();
  ASSERT_EQ(instrument->RunningFirmware(), "QHI 1.09");

  // With "-factory" nobody is asked.
  StartApp({"-factory"});
  test::RecordingUi factory;
  EXPECT_EQ(RunUpdate(state.get(), &factory), 1);
  EXPECT_TRUE(factory.questions.empty());
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
}

TEST_F(UpdateTest, WrongDeviceInFactoryModeAsksAndCancelLeavesIt) {
  StartSim("TQP", "1.00");
  StartApp({"-factory"});
  ui.answers = {false};
  EXPECT_EQ(RunUpdate(state.get(), &ui), kErrWrongDevice);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].title, "Wrong Device");
  EXPECT_NE(ui.questions[0].text.find("[Factory Mode Override: Click OK to load FW anyway]"), std::string::npos);
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_EQ(instrument->RunningFirmware(), "TQP 1.00");
}

// A factory override loads TALVEN firmware into a Veritor: after the restart
// the TALVEN row decides the last steps, and the Veritor's settings, saved
// from another device type, are not written into settings of another
// meaning; they stay in the settings file.
TEST_F(UpdateTest, AfterAWrongDeviceOverrideTheOldDevicesSettingsAreNotWrittenIntoTheNew) {
  StartSim("VR", "1.20");
  instrument->Modify([](sim::Device& d) { d.State().settings.values["sn"] = "VR-555"; });
  StartApp({"-factory"});
  ui.answers = {true};  // load the firmware anyway
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].title, "Settings Error");
  EXPECT_NE(ui.dialogs[0].text.find("[Error -13]"), std::string::npos) << ui.dialogs[0].text;
  EXPECT_EQ(ui.dialogs[1].title, "Settings File Kept");
  EXPECT_NE(instrument->Setting("sn"), "VR-555");  // nothing of the Veritor's was written
  EXPECT_EQ(instrument->DataRecords(), 0u);
  // Kept under the Veritor's name: never offered to a TALVEN.
  EXPECT_TRUE(Kept().empty());
  FolderRecordStore store(folder.string(), "", nullptr);
  std::vector<KeptCapture> veritor;
  ASSERT_EQ(store.Lock(), 1);
  ASSERT_EQ(store.ListKept("Veritor", 14, &veritor), 1);
  store.Unlock();
  ASSERT_EQ(veritor.size(), 1u);
  const std::string text = TextOf(veritor[0].path);
  EXPECT_NE(text.find("type=\"VR\""), std::string::npos);
  EXPECT_NE(text.find("sn=\"VR-555\""), std::string::npos);
}

TEST_F(UpdateTest, PortInUseOrMissingIsAConnectionError) {
  StartSim();
  StartApp();
  int holder = ::open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RunUpdate(state.get(), &ui), kErrNothingListening);
  ::close(holder);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_NE(ui.dialogs[0].text.find("is already in use by another application"), std::string::npos);

  UsePort(state.get(), "/dev/orlobsl-unplugged");
  test::RecordingUi missing;
  EXPECT_EQ(RunUpdate(state.get(), &missing), kErrNothingListening);
  ASSERT_EQ(missing.dialogs.size(), 1u);
  EXPECT_NE(missing.dialogs[0].text.find("isn't available"), std::string::npos);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.07");
}

TEST_F(UpdateTest, TheSequenceIsNeverEnteredTwice) {
  StartSim();
  StartApp();
  state->sequenceRunning = true;
  EXPECT_EQ(RunUpdate(state.get(), &ui), kErrUpdateRunning);
  EXPECT_TRUE(ui.statuses.empty());
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.07");
}

}  // namespace
}  // namespace orlo
