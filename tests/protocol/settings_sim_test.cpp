// Settings capture, settings file, factory reset, file read and restore,
// for every instrument type the simulated instrument keeps settings for.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orlo
