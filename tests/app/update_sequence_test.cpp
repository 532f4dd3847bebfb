// The whole update against the simulated instrument: the success path, the
// recovery of an interrupted update, and the failures the operator is told.
#include <sys/file.h>

#include <filesystem>
#include <fstream>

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
  EXPECT_FALSE(fs::exists(state->settingsFilePath));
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
  EXPECT_TRUE(fs::exists(state->settingsFilePath));  // the only copy of the settings
  EXPECT_EQ(ui.connectLabel, "Connect TALVEN to computer comm port.");
  EXPECT_EQ(ui.progress, 0);

  // Power cycle: the half-programmed instrument stays in its loader.
  instrument->ClearFaults();
  instrument->PowerCycle();
  ASSERT_EQ(instrument->CurrentMode(), sim::Mode::kLoaderWaiting);

  test::RecordingUi second;
  EXPECT_EQ(RunUpdate(state.get(), &second), 1);
  EXPECT_TRUE(second.dialogs.empty()) << second.dialogs.front().title << ": " << second.dialogs.front().text;
  EXPECT_FALSE(second.Said("Saving settings for this TALVEN..."));  // the loader path skips the save
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  for (const auto& [word, value] : test::kFieldSettings) EXPECT_EQ(instrument->Setting(word), value) << word;
  EXPECT_FALSE(fs::exists(state->settingsFilePath));
}

TEST_F(UpdateTest, LoaderPathWithoutSettingsFileTellsAndStillFinishes) {
  StartSim("QHI", "1.07", {"loader-active"});
  StartApp();
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Settings Error");
  EXPECT_NE(ui.dialogs[0].text.find("couldn't find the settings file"), std::string::npos);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
}

struct FailureCase {
  const char* name;
  const char* type;
  std::vector<std::string> faults;
  const char* version;
  int32_t result;
  const char* title;
  const char* textPart;
  bool settingsFileKept;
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
  EXPECT_EQ(fs::exists(state->settingsFilePath), c.settingsFileKept);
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
                    "data storage chip is reporting errors", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, ASettingsFileOfNoKnownTypeIsToldAndTheUpdateFinishes) {
  StartSim("QHI", "1.07", {"loader-active"});
  StartApp();
  std::ofstream(state->settingsFilePath) << "garbage without any keys\n";
  EXPECT_EQ(RunUpdate(state.get(), &ui), 1);
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].title, "Settings Error");
  EXPECT_NE(ui.dialogs[0].text.find("failed to restore the settings for your TALVEN.\n\nPlease try again.\n\n[Error -30]"),
            std::string::npos)
      << ui.dialogs[0].text;
  EXPECT_EQ(ui.dialogs[1].title, "Settings File Kept");
  EXPECT_NE(ui.dialogs[1].text.find("(error -30)"), std::string::npos) << ui.dialogs[1].text;
  EXPECT_TRUE(fs::exists(state->settingsFilePath));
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
  EXPECT_NE(ui.dialogs[1].text.find(state->settingsFilePath), std::string::npos);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  // The file is the only place the refused setting still exists.
  ASSERT_TRUE(fs::exists(state->settingsFilePath));
  std::ifstream file(state->settingsFilePath);
  std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(text.find("Site B north transect"), std::string::npos);
}

// The first run writes the new code but stops at its check: the instrument
// now runs 1.08 with its factory values, and the kept file is the only copy
// of its field settings. The next run saves the factory values; the field
// settings must survive it on the disk.
TEST_F(UpdateTest, ASettingsFileKeptByAFailedRunSurvivesTheNextSave) {
  StartSim("QHI", "1.07", {"post-corrupt"});
  GiveFieldSettings();
  StartApp();
  EXPECT_LT(RunUpdate(state.get(), &ui), 0);
  ASSERT_EQ(ui.dialogs.back().title, "Firmware Error");
  ASSERT_TRUE(fs::exists(state->settingsFilePath));
  ASSERT_NE(instrument->Setting("usage"), test::kFieldSettings.at("usage"));

  instrument->ClearFaults();
  test::RecordingUi second;
  second.answers = {false};  // save the instrument's current settings
  EXPECT_EQ(RunUpdate(state.get(), &second), 1);
  ASSERT_EQ(second.questions.size(), 1u);
  EXPECT_EQ(second.questions[0].title, "Earlier Settings Found");
  EXPECT_TRUE(second.Said("Saving settings for this TALVEN..."));

  int holding = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The settings files themselves (not the archive's copies).
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    if (entry.path().filename().string().rfind("TALVEN.settings.kept-", 0) == 0 &&
        text.find("usage=\"Site B north transect\"") != std::string::npos) {
      ++holding;
    }
  }
  EXPECT_EQ(holding, 1);
}

TEST_F(UpdateTest, SettingsLostAfterTheRestartAreBroughtBackByTheNextRun) {
  StartSim("QHI", "1.07", {"post-corrupt"});
  GiveFieldSettings();
  StartApp();
  EXPECT_LT(RunUpdate(state.get(), &ui), 0);
  ASSERT_EQ(ui.dialogs.back().title, "Firmware Error");
  ASSERT_EQ(instrument->RunningFirmware(), "QHI 1.08");  // new code, factory settings
  ASSERT_NE(instrument->Setting("sn"), test::kFieldSettings.at("sn"));

  instrument->ClearFaults();
  test::RecordingUi second;
  second.answers = {true};  // put the earlier settings back
  EXPECT_EQ(RunUpdate(state.get(), &second), 1);
  // The instrument shows no serial number: the file is offered, naming both.
  ASSERT_EQ(second.questions.size(), 1u);
  EXPECT_EQ(second.questions[0].title, "Earlier Settings Found");
  EXPECT_NE(second.questions[0].text.find("Serial number in the settings file: QH-FIELD-7\n"), std::string::npos);
  EXPECT_NE(second.questions[0].text.find("Serial number of the connected TALVEN: none"), std::string::npos);
  for (const auto& [word, value] : test::kFieldSettings) EXPECT_EQ(instrument->Setting(word), value) << word;
  EXPECT_FALSE(fs::exists(state->settingsFilePath));
  // The values it showed before were saved aside first.
  int before = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("TALVEN.settings.before-restore-", 0) == 0) ++before;
  }
  EXPECT_EQ(before, 1);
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
  std::ifstream file(state->settingsFilePath, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), {});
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
