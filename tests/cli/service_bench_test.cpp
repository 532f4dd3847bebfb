// The service bench in-process against simulated instruments: "--port auto"
// (one instrument, none, two, one waiting in its loader, one busy port
// beside the instrument) and the settings commands (save, restore into a
// factory-reset instrument, refusal of a file that is not this product's).
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/exit_status.h"
#include "app/settings_archive.h"
#include "cli_fixture.h"
#include "link/serial_port.h"

namespace orlo::test {
namespace {

class ServiceBenchTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // Only this test's simulated instruments are listed.
    registry = dir + "/sim-registry";
    std::filesystem::create_directories(registry);
    std::filesystem::permissions(registry, std::filesystem::perms::owner_all);
    setenv("ORLOBSL_SIM_DIR", registry.c_str(), 1);
  }
  void TearDown() override {
    for (auto& extra : extras) extra->Stop();
    unsetenv("ORLOBSL_SIM_DIR");
    CliTest::TearDown();
  }
  // A listed instrument (registered for port discovery; the registry holds
  // one instrument of a type per process).
  std::unique_ptr<sim::SimInstrument> Listed(const std::vector<std::string>& faults = {},
                                             const std::string& type = "QHI") {
    sim::SimOptions options;
    options.type = type;
    options.faults = faults;
    options.registerPort = true;
    std::string error;
    auto sim = sim::SimInstrument::Create(options, &error);
    EXPECT_TRUE(sim && sim->Start(&error)) << error;
    return sim;
  }

  std::string registry;
  std::vector<std::unique_ptr<sim::SimInstrument>> extras;
};

TEST_F(ServiceBenchTest, PortAutoTakesTheOnePortWhereAnInstrumentAnswers) {
  // None.
  CliRun run = Run({"identify", "--port", "auto"});
  EXPECT_EQ(run.status, kExitNoConnection) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "No instrument found")) << run.err;

  // One, and a busy port beside it: the busy one is not asked.
  instrument = Listed();
  auto busy = Listed({}, "MS4");
  SerialPort holder;
  ASSERT_EQ(OSOpen(&holder, busy->PortPath().c_str(), 9600), 1);
  run = Run({"identify", "--port", "auto", "--json"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  const nlohmann::json found = nlohmann::json::parse(run.out);
  EXPECT_EQ(found["port"], instrument->PortPath());
  EXPECT_EQ(found["mode"], "firmware");
  EXPECT_EQ(found["firmwareBefore"], "1.07");
  EXPECT_EQ(found["serialNumber"], instrument->Setting("sn"));
  OSClose(&holder);

  // Two: which one is meant cannot be known; both are named, nothing changes.
  extras.push_back(std::move(busy));
  run = Run({"update", "--port", "auto", "--yes"});
  EXPECT_EQ(run.status, kExitNoConnection) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "More than one instrument found")) << run.err;
  EXPECT_TRUE(Holds(run.err, instrument->PortPath())) << run.err;
  EXPECT_TRUE(Holds(run.err, extras[0]->PortPath())) << run.err;
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.07");
  EXPECT_EQ(extras[0]->RunningFirmware(), "MS4 1.07");
}

TEST_F(ServiceBenchTest, PortAutoFindsAnInstrumentWaitingInItsLoaderAndFinishesIt) {
  instrument = Listed({"drop-line=upload"});
  instrument->Modify([](sim::Device& d) { d.State().settings.values["usage"] = "Weir 3"; });
  const sim::DeviceSettings before = instrument->Settings();
  CliRun run = Run({"update", "--port", "auto", "--yes"});
  ASSERT_EQ(run.status, kExitLoaderFailure) << run.out << run.err;
  instrument->ClearFaults();
  instrument->PowerCycle();

  run = Run({"update", "--port", "auto", "--yes", "--json"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_TRUE(Holds(run.err, "Found an instrument on " + instrument->PortPath())) << run.err;
  const nlohmann::json record = nlohmann::json::parse(run.out);
  EXPECT_EQ(record["fromLoader"], true);
  EXPECT_EQ(record["firmwareAfter"], "1.08");
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  EXPECT_EQ(instrument->Settings(), before);
}

TEST_F(ServiceBenchTest, SettingsSaveRestoreAndRefusal) {
  StartSim("QHI", "1.07");
  instrument->Modify([](sim::Device& d) {
    auto& v = d.State().settings.values;
    v["sn"] = "QH550021";
    v["usage"] = "Lock 7, upstream";
    v["p"] = "101.325";
    v["units"] = "kPa";
  });
  const sim::DeviceSettings before = instrument->Settings();
  const std::string file = InDir("saved.settings.txt");

  CliRun run = Run({"settings", "save", "--port", port, file});
  ASSERT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(file));
  const std::vector<ArchivedSettings> archive = ListSettingsArchive(dir, "QH550021");
  ASSERT_EQ(archive.size(), 1u);
  run = Run({"settings", "list", "--sn", "QH550021"});
  EXPECT_TRUE(Holds(run.out, archive[0].path)) << run.out;

  // An instrument whose settings were wiped (no serial number left) gets
  // every setting back.
  instrument->ResetSettings();
  instrument->Modify([](sim::Device& d) { d.State().settings.values["sn"] = ""; });
  ASSERT_NE(instrument->Settings(), before);
  run = Run({"settings", "restore", "--port", port, archive[0].path});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_EQ(instrument->Settings(), before);
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.07");  // no update

  // Into an instrument with another serial number: refused, unless the
  // operator says so; then everything but its serial number goes in.
  instrument->ResetSettings();
  instrument->Modify([](sim::Device& d) { d.State().settings.values["sn"] = "QH-OTHER-9"; });
  const sim::DeviceSettings other = instrument->Settings();
  run = Run({"settings", "restore", "--port", port, file});
  EXPECT_EQ(run.status, kExitWrongDevice) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "Error: Other Instrument\n")) << run.err;
  EXPECT_TRUE(Holds(run.err, "--to-another-instrument")) << run.err;
  EXPECT_EQ(instrument->Settings(), other);
  run = Run({"settings", "restore", "--port", port, "--to-another-instrument", file});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_EQ(instrument->Setting("sn"), "QH-OTHER-9");
  EXPECT_EQ(instrument->Setting("usage"), "Lock 7, upstream");
  EXPECT_EQ(instrument->Setting("units"), "kPa");

  // A save without FILE goes to the archive only (it once read past the
  // operands and crashed).
  run = Run({"settings", "save", "--port", port});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Archived as ")) << run.out;
  EXPECT_EQ(ListSettingsArchive(dir, "QH-OTHER-9").size(), 1u);

  // A file of no known type: refused before the port is opened. Another
  // product's file: refused once the instrument has said what it is.
  instrument->ResetSettings();
  const sim::DeviceSettings reset = instrument->Settings();
  std::ofstream(InDir("ms4.txt")) << "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n"
                                  << "type=\"MS4\"\r\nsn=\"M4-1\"\r\n";
  std::ofstream(InDir("notes.txt")) << "shopping list\n";
  std::filesystem::remove(InDir("TALVEN Firmware Updater.errors.txt"));
  for (const char* name : {"notes.txt", "missing.txt"}) {
    SCOPED_TRACE(name);
    run = Run({"settings", "restore", "--port", port, InDir(name)});
    EXPECT_EQ(run.status, kExitFailure) << run.out << run.err;
    EXPECT_TRUE(Holds(run.err, "Nothing was sent to the instrument.")) << run.err;
  }
  std::ifstream log(InDir("TALVEN Firmware Updater.errors.txt"));
  const std::string logText((std::istreambuf_iterator<char>(log)), {});
  EXPECT_FALSE(Holds(logText, "OSOpen")) << logText;
  run = Run({"settings", "restore", "--port", port, InDir("ms4.txt")});
  EXPECT_EQ(run.status, kExitWrongDevice) << run.out << run.err;
  EXPECT_TRUE(Holds(run.err, "is a TALVEN, not a Moistra 4, whose settings the file holds. No setting was sent to it."))
      << run.err;
  EXPECT_EQ(instrument->Settings(), reset);

  EXPECT_EQ(Run({"settings", "restore", "--port", port}).status, kExitUsage);
  EXPECT_EQ(Run({"settings", "save"}).status, kExitUsage);
  EXPECT_EQ(Run({"settings", "wipe", "--port", port}).status, kExitUsage);
  EXPECT_EQ(Run({"settings", "save", "--port", port, "--to-another-instrument"}).status, kExitUsage);
  EXPECT_EQ(Run({"settings", "retire"}).status, kExitUsage);
}

// Any device whose settings the updater keeps, data loggers included.
TEST_F(ServiceBenchTest, SettingsOfADataLoggerAreSavedAndRestored) {
  StartSim("KV20", "2.02");
  instrument->Modify([](sim::Device& d) {
    auto& v = d.State().settings.values;
    v["i"] = "WEIR4";
    v["site"] = "North weir";
    v["apn"] = "internet.example";
  });
  const std::string file = InDir("kv20.settings.txt");
  CliRun run = Run({"settings", "save", "--port", port, file});
  ASSERT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Saved the settings of Kv20")) << run.out;
  instrument->Modify([](sim::Device& d) {
    d.State().settings.values["site"] = "elsewhere";
    d.State().settings.values["apn"] = "other.example";
  });
  run = Run({"settings", "restore", "--port", port, file});
  EXPECT_EQ(run.status, kExitOk) << run.out << run.err;
  EXPECT_EQ(instrument->Setting("site"), "North weir");
  EXPECT_EQ(instrument->Setting("apn"), "internet.example");
  EXPECT_EQ(instrument->Setting("i"), "WEIR4");
}

}  // namespace
}  // namespace orlo::test
