// Settings capture, settings file, factory reset, file read and restore,
// for every instrument type the simulated instrument keeps settings for.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_capture.h"
#include "sim/instrument_types.h"
#include "sim_link.h"

namespace orlo {
namespace {

using test::SimLinkTest;

// "user" records: Base64 of tab-separated fields, the fourth is the name.
// All record lists here are in name order: a restore writes the records
// sorted by name (case-blind), so a list in another order comes back sorted.
const std::vector<std::string> kUserRecords = {
    "NAkwCTMJQWxkZXIJMC4yMQkwLjAz",  // 4 0 3 Alder 0.21 0.03
    "NQkxCTMJYmlyY2gJMC41MgkwLjA5",  // 5 1 3 birch 0.52 0.09
    "NgkwCTIJQ2VkYXIJMC40OAkwLjA2",  // 6 0 2 Cedar 0.48 0.06
};
const std::vector<std::string> kEqnRecords = {"Alluvial 0.21 0.50 1.01", "Chalk`Marl 0.33 0.58 0.97",
                                              "Silty_Clay 0.40 0.66 0.93"};
const std::vector<std::string> kCalEntries = {"0 1.010 0.001", "1 1.020 0.012", "2 0.990 -0.006", "3 0.985 -0.011"};

// A value of the setting that differs from its factory value.
void GiveNonDefault(const sim::SettingSpec& setting, sim::DeviceSettings* settings) {
  const std::string& word = setting.word;
  switch (setting.kind) {
    case sim::SettingKind::kText: settings->values[word] = setting.defaults.front() + "7"; break;
    case sim::SettingKind::kInteger:
      settings->values[word] = std::to_string(std::atol(setting.defaults.front().c_str()) + 3);
      break;
    case sim::SettingKind::kIndexed: settings->lists[word] = kCalEntries; break;
    case sim::SettingKind::kRecords: settings->lists[word] = word == "user" ? kUserRecords : kEqnRecords; break;
  }
}

TEST_F(SimLinkTest, CaptureResetAndRestoreEveryInstrumentType) {
  struct Case {
    const char* replyCode;
    const char* version;             // new enough to be updated with all its settings
    std::set<std::string> notSaved;  // settings of the instrument the capture leaves out
  };
  const std::vector<Case> cases = {
      {"QHI", "1.07", {}},
      {"VR", "1.20", {}},
      {"VCD", "1.02", {}},
      {"MLITE", "1.20", {}},
      {"TQP", "1.30", {}},
      {"ZR60", "2.00", {}},
      {"SFX", "1.10", {}},
      {"KSIG", "1.10", {}},
      {"Z3U", "3.60", {}},
      {"MS4", "2.05", {"sensor"}},
      {"MS4TDL", "2.10", {"pvuser", "sensor"}},
      {"KVT", "1.40", {}},
      {"HX7D", "1.10", {}},
      {"PRE", "1.10", {}},
      {"DRAWFLO", "1.10", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replyCode);
    StartAndConnect(c.replyCode, c.version);
    instrument->Modify([&c](sim::Device& device) {
      for (const sim::SettingSpec& setting : device.Hardware().settings) {
        if (c.notSaved.count(setting.word) == 0) GiveNonDefault(setting, &device.State().settings);
      }
    });
    const sim::DeviceSettings before = instrument->Settings();
    const std::string path = File(std::string(c.replyCode) + ".settings.txt");
    ASSERT_EQ(link->OPSaveInfo(path), 1) << LogText();

    instrument->ResetSettings();
    ASSERT_NE(instrument->Settings(), before);
    Reconnect();
    EXPECT_EQ(link->OPRestoreInfo(path, nullptr), 1) << LogText();

    const sim::DeviceSettings after = instrument->Settings();
    for (const auto& [word, value] : before.values) EXPECT_EQ(after.values.at(word), value) << word;
    for (const auto& [word, list] : before.lists) EXPECT_EQ(after.lists.at(word), list) << word;
    link->OPDisconnect(true);
    instrument->Stop();
  }
}

// The Moistra 4 config number carries the character-code sum of the serial
// number: a restore with a new serial number moves it along.
TEST_F(SimLinkTest, RestoreWithNewSerialNumberMovesTheMoistra4Config) {
  StartAndConnect("MS4", "2.05");
  const std::string path = File("ms4.settings.txt");
  ASSERT_EQ(instrument->Setting("sn"), "MS4-00731");
  ASSERT_EQ(link->OPSaveInfo(path), 1) << LogText();
  instrument->ResetSettings();
  Reconnect();

  const std::string serial = "MS4-01200";
  EXPECT_EQ(link->OPRestoreInfo(path, serial.c_str()), 1) << LogText();
  EXPECT_EQ(instrument->Setting("sn"), serial);
  uint32_t expected = 40000;
  for (char ch : serial) expected += static_cast<unsigned char>(ch);
  EXPECT_EQ(instrument->Setting("config"), std::to_string(expected));
}

// Values and lists the capture once cut, dropped or took for refusals: what
// is captured, what the operator is told (the settings named as missed),
// and what the instrument holds after its settings were reset and restored
// from the file.
// A TALVEN captured on a line that flips bits (1e-2 a byte): a value is
// taken only when two reads of it agree, so what the capture holds is the
// instrument's own, or the setting is named as not read.
TEST_F(SimLinkTest, NoiseDuringACaptureNeverGivesAWrongValue) {
  StartAndConnect("QHI", "1.07");
  instrument->Modify([](sim::Device& d) {
    auto& v = d.State().settings.values;
    v["sn"] = "QH-FIELD-7";
    v["usage"] = "Site B north transect";
    v["contr"] = "3";
    v["tadj"] = "-0.4";
    v["units"] = "psi";
  });
  const std::map<std::string, std::string> expected = {
      {"sn", "QH-FIELD-7"}, {"usage", "Site B north transect"}, {"contr", "3"}, {"tadj", "-0.4"}, {"units", "psi"}};
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string error;
    ASSERT_TRUE(instrument->InjectFault("noise=0.01", &error) &&
                instrument->InjectFault("noise-seed=" + std::to_string(seed), &error))
        << error;
    const int32_t r = link->OPSaveInfo(File("noisy.settings.txt"));
    instrument->ClearFaults();
    if (r < kErrSomeSettingsFailed) continue;  // nothing kept
    const std::map<std::string, std::string> held = {{"sn", link->store.sn},
                                                     {"usage", link->store.usage},
                                                     {"contr", std::to_string(link->store.contr)},
                                                     {"tadj", link->store.tadj},
                                                     {"units", link->store.pcUnits}};
    const std::map<std::string, uint32_t> bit = {
        {"sn", kSetSn}, {"usage", kSetUsage}, {"contr", kSetContr}, {"tadj", kSetTadj}, {"units", kSetPCUnits}};
    for (const auto& [word, value] : expected) {
      if ((link->store.captured & bit.at(word)) == 0) continue;
      EXPECT_EQ(held.at(word), value) << word;
    }
    link->OPDisconnect(false);
    ASSERT_EQ(link->OPConnect(port, 2, 3, &identity), 1) << LogText();
  }
}

TEST_F(SimLinkTest, CapturedSettingsAreKeptWholeOrNamedAsMissed) {
  using Setup = std::function<void(sim::DeviceSettings&)>;
  auto records = [](size_t n) {
    std::vector<std::string> list;
    for (size_t i = 0; i < n; ++i) {
      char value[32];
      std::snprintf(value, sizeof value, "E%04zu 0.%zu 1.0", i, i);
      list.push_back(value);
    }
    return list;
  };
  struct Case {
    const char* name;
    const char* type;
    const char* version;
    Setup setup;
    std::vector<std::string> faults;  // while capturing
    const char* newSerial;
    int32_t saved;
    std::string missed;  // SettingWords of what the capture missed
    std::map<std::string, std::string> after;  // values held after the restore
    bool wholeEqnList;  // the "eqn" records come back as they were
  };
  const std::string longSerial = "HX-2024-000000000017";  // 20 characters
  const std::string longConfig(80, '7');
  const std::vector<Case> cases = {
      {"values longer than their field", "HX7D", "1.10",
       [&](sim::DeviceSettings& s) {
         s.values["sn"] = longSerial;
         s.values["config"] = longConfig;
       },
       {}, nullptr, 1, "", {{"sn", longSerial}, {"config", longConfig}}, false},
      {"question marks and refusal words inside values", "QHI", "1.07",
       [](sim::DeviceSettings& s) {
         s.values["usage"] = "who? field";
         s.values["units"] = "n/a ? Unsupported";
         s.values["tadj"] = "ERROR-free";
       },
       {}, nullptr, 1, "", {{"usage", "who? field"}, {"units", "n/a ? Unsupported"}, {"tadj", "ERROR-free"}}, false},
      {"a value longer than an answer line", "QHI", "1.07",
       [](sim::DeviceSettings& s) {
         s.values["sn"] = "QH-77";
         s.values["usage"] = std::string(505, 'u');
       },
       {}, nullptr, kErrSomeSettingsFailed, "usage", {{"sn", "QH-77"}, {"usage", "Field survey"}}, false},
      {"120 records", "MS4", "2.05", [&](sim::DeviceSettings& s) { s.lists["eqn"] = records(120); }, {}, nullptr, 1,
       "", {}, true},
      {"more records than kept", "MS4", "2.05", [&](sim::DeviceSettings& s) { s.lists["eqn"] = records(1000); }, {},
       nullptr, kErrTooManyRecords, "user records, eqn records, tadj", {}, false},
      {"silence in the middle of a record list", "MS4", "2.05",
       [&](sim::DeviceSettings& s) { s.lists["eqn"] = records(10); }, {"mute=get -eqn 5"}, nullptr, kErrPortClosed,
       "user records, eqn records, tadj", {}, false},
      {"a config that a new serial number would overflow", "MS4", "2.05",
       [](sim::DeviceSettings& s) { s.values["config"] = "99999999999"; }, {}, "MS4-01200", 1, "",
       {{"config", "99999999999"}, {"sn", "MS4-01200"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndConnect(c.type, c.version, c.faults);
    instrument->Modify([&c](sim::Device& device) { c.setup(device.State().settings); });
    const sim::DeviceSettings before = instrument->Settings();
    const std::string path = File(std::string(c.type) + ".settings.txt");
    std::filesystem::remove(path);

    EXPECT_EQ(link->OPSaveInfo(path), c.saved) << LogText();
    EXPECT_EQ(SettingWords(link->settingsFailed), c.missed);
    if (c.saved < 0 && c.saved != kErrSomeSettingsFailed) {
      // The capture failed as a whole: no file, and the update stops before
      // anything is changed.
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(instrument->Settings(), before);
    } else {
      instrument->ClearFaults();
      instrument->ResetSettings();
      Reconnect();  // the restore reads the file
      EXPECT_EQ(link->OPRestoreInfo(path, c.newSerial), 1) << LogText();
      for (const auto& [word, value] : c.after) EXPECT_EQ(instrument->Setting(word), value) << word;
      if (c.wholeEqnList) {
        EXPECT_EQ(instrument->Settings().lists.at("eqn"), before.lists.at("eqn"));
      }
    }
    link->OPDisconnect(true);
    instrument->Stop();
  }
  EXPECT_NE(LogText().find("config is kept as it is"), std::string::npos);
}

}  // namespace
}  // namespace orlo
