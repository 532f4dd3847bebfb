// "update" end to end against the simulated instrument: the whole run with
// settings, data and clock checked on the instrument, and the exit status of
// each kind of failure.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>
#include <functional>

#include "app/exit_status.h"
#include "app/update_history.h"
#include "fwgen/firmware_gen.h"
#include "fwgen/image_text.h"
#include "cli_fixture.h"
#include "link/timing.h"

namespace orlo::test {
namespace {


constexpr int64_t kUnix2000 = 946684800;

class CliUpdateTest : public CliTest {};

TEST_F(CliUpdateTest, UpdatesTalvenTo108KeepingSettingsAndErasingData) {
  StartSim("QHI", "1.07");
  instrument->Modify([](sim::Device& d) {
    auto& v = d.State().settings.values;
    v["sn"] = "QH990017";
    v["contr"] = "13";
    v["usage"] = "Dam 4, piezometer row B";
    v["p"] = "98.412";
    v["units"] = "mbar";
    v["tadj"] = "-1.5";
  });
  const sim::DeviceSettings before = instrument->Settings();
  ASSERT_NE(before, sim::DeviceSettings::Defaults(instrument->Hardware()));
  ASSERT_GT(instrument->DataRecords(), 0u);

  const CliRun run = Run({"update", "--port", port});

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Installing TALVEN 1.08 on " + port)) << run.out;
  EXPECT_TRUE(Holds(run.out, "Do NOT disconnect TALVEN until finished.\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Successfully updated firmware in ")) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // Not a terminal: plain lines, the bar in steps of 10 only.
  EXPECT_FALSE(Holds(run.out, "\r"));
  EXPECT_TRUE(Holds(run.out, "\n 50%  ")) << run.out;
  EXPECT_FALSE(Holds(run.out, "\n 51%")) << run.out;
  EXPECT_TRUE(Holds(run.out, "\n100%  ")) << run.out;

  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(instrument->Settings(), before);
  EXPECT_EQ(instrument->DataRecords(), 0u);
  const int64_t localSince2000 = static_cast<int64_t>(std::time(nullptr)) + LocalUtcOffset() - kUnix2000;
  EXPECT_NEAR(static_cast<double>(instrument->ClockSeconds()), static_cast<double>(localSince2000), 2.0);
  EXPECT_TRUE(Kept().empty());
}

// The line drops in the middle of the upload: the run fails and keeps the
// settings; after a power cycle the instrument waits in its loader and the
// next run, told that the kept settings are its own (--yes), finishes the
// update with them.
TEST_F(CliUpdateTest, AnInterruptedUpdateIsFinishedByTheNextRun) {
  StartSim("QHI", "1.07", {"drop-line=upload"});
  instrument->Modify([](sim::Device& d) { d.State().settings.values["usage"] = "Spillway gauge 2"; });
  const sim::DeviceSettings before = instrument->Settings();

  const CliRun failed = Run({"update", "--port", port});
  EXPECT_EQ(failed.status, kExitLoaderFailure) << failed.out << failed.err;
  EXPECT_TRUE(Holds(failed.err, "Firmware Upload Error")) << failed.err;
  ASSERT_EQ(Kept().size(), 1u);
  EXPECT_TRUE(Holds(failed.err, "The settings of this TALVEN are kept for the next run: " + Kept()[0].path))
      << failed.err;

  instrument->ClearFaults();
  instrument->PowerCycle();
  ASSERT_EQ(instrument->CurrentMode(), sim::Mode::kLoaderWaiting);

  const CliRun finished = Run({"update", "--port", port, "--yes"});
  EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
  EXPECT_TRUE(Holds(finished.out, "Question: Earlier Settings Found\n")) << finished.out;
  EXPECT_FALSE(Holds(finished.out, "Saving settings"));
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(instrument->Settings(), before);
  EXPECT_TRUE(Kept().empty());
}

// A newer instrument asks "Newer Firmware": --yes goes on. On a terminal the
// status and bar share one redrawn line.
TEST_F(CliUpdateTest, YesAnswersTheNewerFirmwareQuestionAndTheTerminalLineIsRedrawn) {
  StartSim("QHI", "1.09");
  RunOptions terminal;
  terminal.outIsTerminal = true;
  const CliRun run = Run({"update", "--port", port, "--yes"}, terminal);

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Question: Newer Firmware\n  The firmware in your TALVEN\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Answer: OK (--yes)\n"));
  EXPECT_TRUE(Holds(run.out, "\r[")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Uploading new firmware code...")) << run.out;
  // The last redraw shows the full bar and the result, then the line ends.
  const size_t last = run.out.rfind('\r');
  ASSERT_NE(last, std::string::npos);
  const std::string finalLine = run.out.substr(last + 1);
  EXPECT_TRUE(Holds(finalLine, "[########################] 100%")) << finalLine;
  EXPECT_TRUE(Holds(finalLine, "Successfully updated firmware in ")) << finalLine;
  EXPECT_EQ(finalLine.back(), '\n');
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
}

// Two instruments of one product, every question answered by --yes: the
// capture kept for the first one (its usage was refused on restore) is never
// offered to the second, and the first gets it back when it returns.
TEST_F(CliUpdateTest, YesNeverGivesOneInstrumentsSettingsToAnother) {
  StartSim("QHI", "1.07", {"refuse=set -usage"});
  sim::SimOptions options;
  options.type = "QHI";
  options.version = "1.07";
  std::string error;
  std::unique_ptr<sim::SimInstrument> other = sim::SimInstrument::Create(options, &error);
  ASSERT_TRUE(other && other->Start(&error)) << error;
  const std::map<std::string, std::string> valuesA = {{"sn", "QH-A-0001"}, {"usage", "Weir A gauge"}, {"contr", "4"}};
  const std::map<std::string, std::string> valuesB = {{"sn", "QH-B-0002"}, {"usage", "Bog B transect"}, {"contr", "11"}};
  instrument->Modify([&](sim::Device& d) {
    for (const auto& [w, v] : valuesA) d.State().settings.values[w] = v;
  });
  other->Modify([&](sim::Device& d) {
    for (const auto& [w, v] : valuesB) d.State().settings.values[w] = v;
  });
  const sim::DeviceSettings beforeA = instrument->Settings();
  const sim::DeviceSettings beforeB = other->Settings();
  auto fileHoldsA = [this] {
    const std::vector<KeptCapture> kept = Kept();
    if (kept.size() != 1) return false;
    const std::string text = TextOf(kept[0].path);
    return Holds(text, "sn=\"QH-A-0001\"") && Holds(text, "usage=\"Weir A gauge\"");
  };

  const CliRun first = Run({"update", "--port", port, "--yes"});
  EXPECT_EQ(first.status, kExitSettingsNotRestored) << first.out << first.err;
  // The data-erase warning comes before anything is done.
  const size_t warning = first.out.find("Warning: Data Erase Warning\n");
  ASSERT_NE(warning, std::string::npos) << first.out;
  EXPECT_LT(warning, first.out.find("Installing TALVEN 1.08"));
  EXPECT_TRUE(Holds(first.out, "Warning: Settings File Kept\n")) << first.out;
  EXPECT_TRUE(Holds(first.err, "Result code 1: updated, but not every setting was restored (exit status 9)"))
      << first.err;
  ASSERT_TRUE(fileHoldsA());

  instrument->ClearFaults();
  const CliRun second = Run({"update", "--port", other->PortPath(), "--yes"});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_FALSE(Holds(second.out, "Question: Earlier Settings Found")) << second.out;
  EXPECT_EQ(other->Settings(), beforeB);
  EXPECT_TRUE(fileHoldsA());

  const CliRun third = Run({"update", "--port", port, "--yes"});
  EXPECT_EQ(third.status, 0) << third.out << third.err;
  EXPECT_TRUE(Holds(third.out, "Question: Earlier Settings Found\n")) << third.out;
  EXPECT_EQ(instrument->Settings(), beforeA);
  EXPECT_EQ(other->Settings(), beforeB);
  other->Stop();
}

// In factory mode a logger image updates a data logger end to end: its
// settings saved and restored, its clock set, its data erased.
TEST_F(CliUpdateTest, FactoryModeUpdatesADataLogger) {
  StartSim("KV20", "2.02");
  instrument->Modify([](sim::Device& d) {
    auto& v = d.State().settings.values;
    v["i"] = "WEIR4";
    v["sn"] = "K20-7781";
    v["w"] = "900";
    v["site"] = "North weir";
  });
  const sim::DeviceSettings before = instrument->Settings();
  ASSERT_GT(instrument->DataRecords(), 0u);
  const std::string image = InDir("KV20-2.03.txt");
  {
    std::ofstream out(image, std::ios::binary);
    out << fwgen::ToTIText(fwgen::MakeFirmware("KV20", "2.03"));
  }

  const CliRun run = Run({"update", "--port", port, "--factory", "--image", image, "--yes"});

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Installing KV20")) << run.out;
  EXPECT_EQ(instrument->RunningFirmware(), "KV20 2.03");
  const sim::DeviceSettings after = instrument->Settings();
  for (const auto& [word, value] : before.values) EXPECT_EQ(after.values.at(word), value) << word;
  EXPECT_EQ(instrument->DataRecords(), 0u);
  const int64_t localSince2000 = static_cast<int64_t>(std::time(nullptr)) + LocalUtcOffset() - kUnix2000;
  EXPECT_NEAR(static_cast<double>(instrument->ClockSeconds()), static_cast<double>(localSince2000), 2.0);
  EXPECT_FALSE(std::filesystem::exists(InDir("Kv20.settings.txt")));

  const CliRun identify = Run({"identify", "--port", port});
  EXPECT_EQ(identify.status, 0) << identify.err;
  EXPECT_TRUE(Holds(identify.out, "class:     Kv20\nlogger:    WEIR4\nversion:   2.03\n")) << identify.out;
  EXPECT_TRUE(Holds(identify.out, "serial:    " + instrument->Setting("sn") + "\n")) << identify.out;
}

// A logger whose serial number belongs to its device id: --new-sn is
// refused before anything changes, never dropped in silence.
TEST_F(CliUpdateTest, ANewSerialNumberForALoggerWithADeviceIdIsRefused) {
  StartSim("KV20", "2.02");
  instrument->Modify([](sim::Device& d) { d.State().settings.values["devid"] = "K20DFFFF"; });
  const std::string image = InDir("KV20-2.03.txt");
  std::ofstream(image, std::ios::binary) << fwgen::ToTIText(fwgen::MakeFirmware("KV20", "2.03"));
  const CliRun run = Run({"update", "--port", port, "--factory", "--image", image, "--new-sn", "K20-NEW", "--yes"});
  EXPECT_EQ(run.status, kExitWrongDevice) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "Error: Serial Number Not Changed\n")) << run.err;
  EXPECT_TRUE(Holds(run.err, "it has the device id K20DFFFF")) << run.err;
  EXPECT_EQ(instrument->RunningFirmware(), "KV20 2.02");
}

// A data logger updated in factory mode, case by case: what is captured,
// what the operator is told, the exit status, and what the logger holds
// afterwards. Nothing is dropped, misread or changed in silence.
TEST_F(CliUpdateTest, ALoggerKeepsEverySettingOrSaysWhichNot) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::map<std::string, std::string> given;  // held afterwards
    int exitStatus;
    const char* told;  // in the output or error stream ("" none)
    bool dataErased = true;
    const char* version = "2.03";  // installed
  };
  const std::string longHost = "upload-" + std::string(52, 'h') + ".net";  // 63 characters
  const std::vector<Case> cases = {
      // The trait refused: never taken for "no modem"; the upload settings
      // are read and go back, only the trait is named.
      {"trait refused", {"refuse=get -trait"},
       {{"apn", "internet.example"}, {"user", "field"}, {"host", "upload.example.net"}, {"rsch", "BEEF"}},
       kExitSettingsNotRestored, "Question: Settings Not Read"},
      {"longest host", {}, {{"host", longHost}, {"apn", std::string(35, 'a')}}, kExitOk, ""},
      {"empty user and password", {}, {{"user", ""}, {"passwd", ""}}, kExitOk, ""},
      {"site with a double quote", {}, {{"site", "the \"north\" weir"}}, kExitOk, ""},
      // An older firmware without the site family: the settings it has no
      // place for are named as lost, and the run says so.
      {"downgrade to 1.19", {}, {{"w", "900"}}, kExitSettingsNotRestored, "Warning: Settings Not Kept", true,
       "1.19"},
      // The name did not go back: the data stays where it is.
      {"name refused on restore", {"refuse=set -i"}, {{"site", "North weir"}}, kExitAfterRestart,
       "did not erase the data", false},
  };
  for (const char* version : {"2.03", "1.19"}) {
    std::ofstream(InDir(std::string("KV20-") + version + ".txt"), std::ios::binary)
        << fwgen::ToTIText(fwgen::MakeFirmware("KV20", version));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = InDir(std::string("KV20-") + c.version + ".txt");
    StartSim("KV20", "2.02", c.faults);
    if (std::string(c.version) == "1.19") {
      instrument->Modify([](sim::Device& d) { d.State().settings.values["site"] = "North weir"; });
    }
    instrument->Modify([&](sim::Device& d) {
      for (const auto& [word, value] : c.given) d.State().settings.values[word] = value;
      d.State().settings.values["i"] = "WEIR4";
    });
    const uint32_t records = instrument->DataRecords();
    const CliRun run = Run({"update", "--port", port, "--factory", "--image", image, "--yes"});
    EXPECT_EQ(run.status, c.exitStatus) << run.out << run.err;
    if (*c.told) {
      EXPECT_TRUE(Holds(run.out + run.err, c.told)) << run.out << run.err;
    }
    EXPECT_EQ(instrument->RunningFirmware(), std::string("KV20 ") + c.version);
    for (const auto& [word, value] : c.given) EXPECT_EQ(instrument->Setting(word), value) << word;
    EXPECT_EQ(instrument->DataRecords(), c.dataErased ? 0u : records);
    instrument->Stop();
    instrument.reset();
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> faults;
  const char* version;
  std::vector<std::string> extraArgs;
  int exitStatus;
  const char* shown;  // in the error or output stream
  bool settingsKept = false;  // the settings were saved before the failure
  std::function<void(sim::Device&)> prepare = nullptr;
};

// A value the settings file cannot hold unchanged stops the save.
void QuoteInSetting(sim::Device& d) { d.State().settings.values["usage"] = "the \"north\" well"; }
// A value too long for an answer line cannot be read.
void OverlongSetting(sim::Device& d) { d.State().settings.values["usage"] = std::string(505, 'u'); }

TEST_F(CliUpdateTest, EachKindOfFailureHasItsExitStatus) {
  const FailureCase cases[] = {
      {"silent", {"silent"}, "1.07", {}, kExitNoConnection, "Error: Connection Error\n"},
      {"wrong type", {"wrong-type=TQP"}, "1.07", {}, kExitWrongDevice, "Error: Wrong Device\n"},
      {"unsupported device", {"wrong-type=KV2"}, "1.07", {}, kExitWrongDevice, "does not support your Kv2\n"},
      {"wrong type refused in factory mode", {"wrong-type=TQP"}, "1.07", {"--factory", "--no"}, kExitRefused,
       "Question: Wrong Device\n"},
      {"battery 9", {"battery=9"}, "1.07", {}, kExitBatteryLow, "Error: Batteries Too Low\n"},
      {"settings cannot be saved", {}, "1.07", {}, kExitSettingsNotSaved, "holds a double quote or a line end",
       false, QuoteInSetting},
      {"serial number refused", {"refuse=get -sn"}, "1.07", {"--yes"}, kExitSettingsNotSaved,
       "could not read the serial number of your TALVEN"},
      // A Veritor image under a TALVEN's file name: the firmware running
      // after the restart is another product's.
      {"another product after the restart", {}, "1.07", {"--rep", "--yes", "--image", "QHI-1.10.txt"},
       kExitAfterRestart, "Error: Wrong Firmware\n", true},
      {"no loader", {"no-loader"}, "1.07", {}, kExitLoaderFailure, "Error: Firmware Loader Error\n", true},
      {"erase fails", {"erase-fail"}, "1.07", {}, kExitLoaderFailure, "Error: INFO Memory Erase Error\n", true},
      {"corrupt after restart", {"post-corrupt"}, "1.07", {}, kExitAfterRestart, "Error: Firmware Error\n", true},
      // The settings went back before the data erase: nothing stays kept.
      {"data erase fails", {"dataflash-fail"}, "1.07", {}, kExitAfterRestart, "Error: Data Erase Error\n"},
      {"settings not read, --no", {}, "1.07", {"--no"}, kExitRefused, "Question: Settings Not Read\n", false,
       OverlongSetting},
      {"newer firmware, --no", {}, "1.09", {"--no"}, kExitRefused, "Answer: Cancel (--no)\n"},
      {"newer firmware, nobody to ask", {}, "1.09", {}, kExitRefused, "pass --yes to answer OK"},
  };
  // The stage each failure is recorded in (the JSON record, the history).
  const std::map<std::string, std::string> stageOf = {
      {"silent", "connect"},           {"wrong type", "checks"},
      {"unsupported device", "checks"}, {"wrong type refused in factory mode", "checks"},
      {"battery 9", "checks"},          {"settings cannot be saved", "settings"},
      {"no loader", "loader"},          {"erase fails", "erase"},
      {"corrupt after restart", "restart"}, {"data erase fails", "data erase"},
      {"settings not read, --no", "settings"}, {"newer firmware, --no", "checks"},
      {"serial number refused", "settings"}, {"another product after the restart", "restart"},
      {"newer firmware, nobody to ask", "checks"}};
  {
    std::ofstream image(InDir("QHI-1.10.txt"), std::ios::binary);
    image << fwgen::ToTIText(fwgen::MakeFirmware("VR", "1.09"));
  }
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(InDir("kept-settings"));
    StartSim("QHI", c.version, c.faults);
    if (c.prepare) instrument->Modify(c.prepare);
    std::vector<std::string> args = {"update", "--port", port, "--json"};
    for (const std::string& extra : c.extraArgs) args.push_back(extra == "QHI-1.10.txt" ? InDir(extra) : extra);
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, c.exitStatus) << run.out << run.err;
    EXPECT_TRUE(Holds(run.out + run.err, c.shown)) << run.out << run.err;
    // --json: the record alone on the output, naming the stage.
    UpdateRecord record;
    ASSERT_TRUE(RecordFromJson(run.out, &record)) << run.out;
    EXPECT_EQ(StageName(record.failedStage), stageOf.at(c.name));
    EXPECT_EQ(record.exitStatus, c.exitStatus);
    EXPECT_EQ(record.port, port);
    if (c.name == std::string("silent")) {
      // Nothing answered: no device type, no version found.
      EXPECT_EQ(record.deviceType, 0u);
      EXPECT_EQ(record.firmwareBefore, 0u);
    }
    EXPECT_LT(record.result, 0);
    EXPECT_TRUE(Holds(run.err, "Result code -")) << run.err;
    EXPECT_TRUE(Holds(run.err, "(exit status " + std::to_string(c.exitStatus) + ")")) << run.err;
    EXPECT_FALSE(Holds(run.out, "Successfully updated firmware"));
    EXPECT_EQ(Kept().size(), c.settingsKept ? 1u : 0u);
    EXPECT_EQ(record.keptSettings.empty(), !c.settingsKept);
    EXPECT_EQ(Holds(run.err, "The settings of this TALVEN are kept for the next run: "), c.settingsKept) << run.err;
    instrument->Stop();
    instrument.reset();
  }
  // Every run left its record in the history, in order.
  std::vector<UpdateRecord> history;
  ASSERT_TRUE(ReadHistory(InDir("update-history.jsonl"), &history));
  ASSERT_EQ(history.size(), std::size(cases));
  for (size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(StageName(history[i].failedStage), stageOf.at(cases[i].name)) << cases[i].name;
    EXPECT_EQ(history[i].exitStatus, cases[i].exitStatus) << cases[i].name;
  }
}

// Updates that finish but leave a setting as the factory made it, and
// problems of the disk or the port: each is named for what it is, and the
// exit status and the record tell the truth.
TEST_F(CliUpdateTest, WhatWasNotKeptAndWhatFailedAreNamed) {
  // A setting the instrument would not give, the operator going on: the
  // new firmware runs, but that setting is back to its factory value.
  StartSim("QHI", "1.07", {"refuse=get -contr"});
  instrument->Modify([](sim::Device& d) { d.State().settings.values["contr"] = "13"; });
  CliRun run = Run({"update", "--port", port, "--yes", "--json"});
  EXPECT_EQ(run.status, kExitSettingsNotRestored) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "Question: Settings Not Read")) << run.err;
  UpdateRecord record;
  ASSERT_TRUE(RecordFromJson(run.out, &record)) << run.out;
  EXPECT_FALSE(record.settingsRestored);
  EXPECT_EQ(record.settingsMissing, "not read: contr");
  EXPECT_TRUE(Kept().empty());  // nothing that was read is missing
  instrument->Stop();

  // The kept settings cannot be written: the disk is named, nothing changed.
  StartSim("QHI", "1.07");
  std::filesystem::remove_all(InDir("kept-settings"));
  std::ofstream(InDir("kept-settings")) << "a file where the folder should be\n";
  run = Run({"update", "--port", port, "--yes"});
  EXPECT_EQ(run.status, kExitSettingsNotSaved) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "could not write the settings of your TALVEN to the disk:")) << run.err;
  EXPECT_FALSE(Holds(run.err, "could not retrieve the settings")) << run.err;
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.07");
  std::filesystem::remove(InDir("kept-settings"));

  // The history cannot be written: the update is done, and the operator is
  // told.
  std::filesystem::rename(InDir("update-history.jsonl"), InDir("history-before.jsonl"));
  std::filesystem::create_directories(InDir("update-history.jsonl"));
  run = Run({"update", "--port", port, "--yes"});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Warning: History Not Written\n")) << run.out;
  std::filesystem::remove_all(InDir("update-history.jsonl"));

  // A second updater on a busy port never speaks of settings it never kept.
  int holder = ::open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  run = Run({"update", "--port", port, "--yes"});
  ::close(holder);
  EXPECT_EQ(run.status, kExitNoConnection) << run.out << run.err;
  EXPECT_FALSE(Holds(run.out + run.err, "kept for the next run")) << run.err;
}

}  // namespace
}  // namespace orlo::test
