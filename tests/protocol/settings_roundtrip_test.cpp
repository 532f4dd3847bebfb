// Capture, settings file, device reset, file read and restore, for every
// instrument type, against a scripted instrument that keeps its settings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/confirmed_write.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_file.h"
#include "link_fixture.h"
#include "settings_device.h"

namespace orlo {
namespace {

using test::InstrumentState;
using test::SettingsDevice;

// Base64 of a "user" record whose fourth tab-separated field is its name.
const std::string kUserAlpha = "MQkyCTMJQWxwaGEJOQ==";  // 1 2 3 Alpha 9
const std::string kUserBeta = "MQkyCTMJQmV0YQk4";      // 1 2 3 Beta 8

// One parameterised case. The name becomes the test-name suffix, versionLine is SettingsDevice's
// answer to "get -ver", and state is both the starting settings and what every restore must bring
// back exactly.
struct TypeCase {
  const char* name;
  const char* versionLine;
  InstrumentState state;  // every setting the type keeps, records in name order
};

// Builds a fresh list on each call. CaptureTest picks entries by position (Types()[0] is TALVEN,
// Types()[1] is Veritor), so reordering these entries changes those tests.
std::vector<TypeCase> Types() {
  return {
      {"TALVEN", "QHI 1.08",
       {{{"-sn", "QT12345"}, {"-contr", "14"}, {"-usage", "field 3"}, {"-p", "0.125,1.5"}, {"-units", "kPa"},
         {"-tadj", "-0.4"}}}},
      {"Veritor", "VR 1.20",
       {{{"-sn", "V-2231"}, {"-contr", "9"}, {"-i", "VR01"}, {"-adc15", "1.01 0.02"}, {"-adc30", "0.99 0.01"},
         {"-cal 0", "cal zero"}, {"-cal 1", "1.5 2.5"}, {"-cal 2", "3"}}}},
      {"VCD", "VCD 1.00", {{{"-i", "HUB7"}, {"-sn", "VC-100"}}}},
      {"MoistraLite", "MLITE 1.20",
       {{{"-sn", "ML-5"}, {"-lang", "2"}, {"-contr", "8"}, {"-fvals", "1 2 3"}, {"-uvals", "4 5 6"},
         {"-hadj", "1.5 2"}, {"-tau", "30"}}}},
      {"TQ5Plus", "TQP 1.00",
       {{{"-sn", "T5-1"}, {"-contr", "12"}, {"-units", "3"}, {"-adc", "50.98"}, {"-sample", "fast 10"}}}},
      {"ZR60", "ZR60 2.00",
       {{{"-adccal", "0.98 1.02"}, {"-loc", "North field"}, {"-x", "1.2"}, {"-ext", "0.7"}, {"-sn", "ZR-60-9"},
         {"-contr", "5"}, {"-config", "41"}}}},
      {"Stomaflux", "SFX 1.00", {{{"-sn", "SF-9"}, {"-contr", "6"}, {"-fvals", "0.1 0.2"}, {"-units", "1"}}}},
      {"MoistsorbIG", "KSIG 1.00",
       {{{"-sn", "IG-3"}, {"-adccal", "1 2"}, {"-wtoffset", "0.25"}, {"-p1offset", "-1"}, {"-auto", "60"},
         {"-wtfactory", "1.0001"}, {"-sys", "mode 2"}}}},
      {"Series3", "Z3U 3.60", {{{"-adccal", "2 3"}, {"-config", "7"}}}},
      {"Moistra4", "MS4 2.05",
       {{{"-sn", "M4-0042"}, {"-config", "12345"}, {"-tadj", "0.3"}, {"-pvuser", "pv 1 2"}},
        {"ACID 1 2", "BASE_2 3 4"},
        {kUserAlpha, kUserBeta}}},
      {"Moistra4TDL", "MS4TDL 2.10",
       {{{"-sn", "TD-77"}, {"-p0", "1.1"}, {"-p3", "3.3"}, {"-p5", "5.5"}, {"-lwidth", "0.02"}, {"-ltemp", "21.5"},
         {"-current", "4.2"}, {"-p1", "1.9"}, {"-config", "777"}, {"-tadj", "0.1"}},
        {"ACID 1 2"},
        {kUserAlpha}}},
      {"MoistraKVT", "KVT 1.00",
       {{{"-sn", "KV-1"}, {"-config", "3"}, {"-p", "0.5"}, {"-pv", "0.6"}, {"-c76", "7 6"}, {"-tadj", "0.2"}},
        {},
        {kUserAlpha, kUserBeta}}},
      {"HX7D", "HX7D 1.00", {{{"-sn", "HX-1"}, {"-config", "19"}}}},
      {"MoistraPre", "PRE 1.00", {{{"-sn", "PR-1"}, {"-config", "20"}}}},
      {"DrawFlo", "DRAWFLO 1.00", {{{"-sn", "DF-1"}}}},
  };
}

// Adds a TypeCase parameter to the LinkTest fixture, which supplies folder, device, link and
// Connect. The settings file lives in the scratch folder.
class RoundTripTest : public test::LinkTest, public ::testing::WithParamInterface<TypeCase> {
 protected:
  std::string path = folder.File("device.settings.txt");
};

// Captures the settings to the file, then restores them twice. The first restore uses what the
// capture left in memory. The second follows a disconnect and ClearSession, so it can only work
// from the file. Reset empties every known option but keeps its key. A restore that skips an
// option therefore leaves it empty, and the Snapshot comparison fails.
TEST_P(RoundTripTest, EveryCapturedSettingComesBack) {
  const TypeCase& c = GetParam();
  SettingsDevice instrument(device, c.versionLine, c.state);
  DeviceIdentity identity;
  ASSERT_EQ(Connect(&identity), 1);
  ASSERT_EQ(link.OPSaveInfo(path), 1);
  ASSERT_TRUE(link.settingsValid);
  // The capture must leave the scripted instrument's settings as it was given them.
  ASSERT_EQ(instrument.Snapshot(), c.state);

  // Restored from memory, as in one run of the update.
  instrument.Reset();
  ASSERT_EQ(link.OPRestoreInfo(path, nullptr), 1);
  EXPECT_EQ(instrument.Snapshot(), c.state);

  // Restored from the file, as after an update that a failure interrupted.
  instrument.Reset();
  link.OPDisconnect(false);
  link.ClearSession();
  ASSERT_EQ(Connect(&identity), 1);
  ASSERT_EQ(link.OPRestoreInfo(path, nullptr), 1);
  EXPECT_EQ(instrument.Snapshot(), c.state);
}

// gtest builds each test name from info.param.name, so each name must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryInstrument, RoundTripTest, ::testing::ValuesIn(Types()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

class CaptureTest : public test::LinkTest {
 protected:
  std::string path = folder.File("device.settings.txt");
};

// Consecutive duplicate commands are folded into one, so retries of an exchange do not count as
// extra asks. "get -cal 3" is asked although only cal 0 to 2 exist. The device answers ERROR for
// it, which ends the list, and the save still returns 1.
TEST_F(CaptureTest, VeritorIsReadInItsOrder) {
  SettingsDevice instrument(device, "VR 1.20", Types()[1].state);
  ConnectAs("VR 1.20");
  ASSERT_EQ(link.OPSaveInfo(path), 1);
  std::vector<std::string> asked;
  for (const std::string& line : device.Commands()) {
    if (asked.empty() || asked.back() != line) asked.push_back(line);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"get -sn", "get -contr", "get -i", "get -adc15", "get -adc30",
                                             "get -cal 0", "get -cal 1", "get -cal 2", "get -cal 3"}));
}

// Version 2.04 is below 2.05, so the capture must not ask for -pvuser. The first command, "set
// -sensor 0", is answered OK by SettingsDevice without touching its state.
TEST_F(CaptureTest, Moistra4BeforeVersion205HasNoPvUser) {
  SettingsDevice instrument(device, "MS4 2.04", {{{"-sn", "M4-1"}, {"-config", "1"}, {"-tadj", "0"}}});
  ConnectAs("MS4 2.04");
  ASSERT_EQ(link.OPSaveInfo(path), 1);
  EXPECT_EQ(device.Count("get -pvuser"), 0);
  EXPECT_EQ(device.Commands().front(), "set -sensor 0");
}

// On restore with a new serial number, the difference in the last character is added to -config.
// Here 'D' minus 'B' gives 2, so 1000 becomes 1002. A sixteen-character serial or one holding a
// carriage return is refused with kErrOutOfRange.
TEST_F(CaptureTest, NewSerialNumberIsCarriedIntoMoistra4Config) {
  SettingsDevice instrument(device, "MS4 2.05",
                            {{{"-sn", "AB"}, {"-config", "1000"}, {"-tadj", "0"}, {"-pvuser", "1"}}});
  ConnectAs("MS4 2.05");
  ASSERT_EQ(link.OPSaveInfo(path), 1);
  instrument.Reset();
  ASSERT_EQ(link.OPRestoreInfo(path, "AD"), 1);  // 'D' - 'B' = 2
  const InstrumentState after = instrument.Snapshot();
  EXPECT_EQ(after.values.at("-sn"), "AD");
  EXPECT_EQ(after.values.at("-config"), "1002");

  EXPECT_EQ(link.OPRestoreInfo(path, "SIXTEEN-CHARS-XX"), kErrOutOfRange);
  EXPECT_EQ(link.OPRestoreInfo(path, "A\rB"), kErrOutOfRange);
}

// The device has no -usage, so "get -usage" answers ERROR. The save reports a partial capture but
// still writes the file, with an empty usage line. settingsValid is cleared so the restore reads
// the file, and it must not send "set -usage" for the value that was never captured.
TEST_F(CaptureTest, PartialCaptureIsSavedAndRestoredInPart) {
  InstrumentState state = Types()[0].state;
  state.values.erase("-usage");  // this device refuses "get -usage"
  SettingsDevice instrument(device, "QHI 1.08", state);
  ConnectAs("QHI 1.08");
  EXPECT_EQ(link.OPSaveInfo(path), kErrSomeSettingsFailed);
  EXPECT_EQ(link.savedFlags & kSetUsage, 0u);
  EXPECT_NE(test::ReadWholeFile(path).find("\r\nusage=\"\"\r\n"), std::string::npos);

  instrument.Reset();
  link.settingsValid = false;
  ASSERT_EQ(link.OPRestoreInfo(path, nullptr), 1);
  EXPECT_EQ(instrument.Snapshot(), state);
  EXPECT_EQ(device.Count("set -usage"), 0);
}

// No SettingsDevice is attached, so nothing answers. The first exchange uses up its three tries,
// the capture stops with kErrPortClosed, and no file is written, so a later restore finds none.
TEST_F(CaptureTest, SilenceEndsTheCaptureWithoutAFile) {
  ConnectAs("QHI 1.08");
  EXPECT_EQ(link.OPSaveInfo(path), kErrPortClosed);
  EXPECT_EQ(device.Count("get -sn"), 3);  // one exchange: its three tries
  EXPECT_EQ(device.Commands().size(), 3u);
  EXPECT_FALSE(link.settingsValid);
  EXPECT_EQ(link.OPRestoreInfo(path, nullptr), kErrSettingsFileMissing);
}

// A Busy reply to one write, scripted for that command, turns an otherwise complete restore into
// kErrSomeSettingsFailed.
TEST_F(CaptureTest, UnacknowledgedWritesAreAPartialRestore) {
  SettingsDevice instrument(device, "QHI 1.08", Types()[0].state);
  ConnectAs("QHI 1.08");
  ASSERT_EQ(link.OPSaveInfo(path), 1);
  device.Answer("set -usage field 3", {test::Reply("Busy")});
  EXPECT_EQ(link.OPRestoreInfo(path, nullptr), kErrSomeSettingsFailed);
}

// These identity types are refused before any command is sent. The low-level GetInstInfo and
// SetInstInfo calls with type 0 return 0, and the device log stays empty.
TEST_F(CaptureTest, TypesWithoutSettingsHereAreRefused) {
  for (uint8_t type : {0, 1, 5, 21}) {
    SCOPED_TRACE(static_cast<int>(type));
    link.identityType = type;
    EXPECT_EQ(link.OPSaveInfo(path), kErrNotAvailable);
  }
  EXPECT_EQ(GetInstInfo(&link, 0), 0);
  EXPECT_EQ(SetInstInfo(&link, 0), 0);
  EXPECT_TRUE(device.Commands().empty());
}

class RecordsTest : public test::LinkTest {
 protected:
  // Connects before each test body runs, so the SettingsDevice a test builds is attached after the
  // connection.
  void SetUp() override {
    LinkTest::SetUp();
    ConnectAs("MS4 2.05");
  }
};

// The scripted answer for "get -eqn" takes the place of SettingsDevice's record count. With ERROR
// there is no count, so indexes 0, 1 and 2 are read and index 3 answers ERROR, which stops the
// read at three records. A reported count of 5 still yields three records but reports a partial
// capture. A count of 0 returns 0, and record kind 3 is out of range.
TEST_F(RecordsTest, SerialReadStopsAtTheFirstMissingRecord) {
  SettingsDevice instrument(device, "MS4 2.05", {{}, {"A 1", "B 2", "C 3"}, {}});
  // Without a count the records are read until one is missing.
  device.Answer("get -eqn", {test::Reply("ERROR")});
  RecordSet set;
  EXPECT_EQ(GetRecords_Serial(&link, &set, kRecordsEqn), 1);
  ASSERT_EQ(set.count(), 3);
  EXPECT_EQ(set.records[2].value, "C 3");

  // A reported count that cannot be read in full is a partial capture.
  device.Answer("get -eqn", {test::Reply("5")});
  EXPECT_EQ(GetRecords_Serial(&link, &set, kRecordsEqn), kErrSomeSettingsFailed);
  EXPECT_EQ(set.count(), 3);

  device.Answer("get -eqn", {test::Reply("0")});
  EXPECT_EQ(GetRecords_Serial(&link, &set, kRecordsEqn), 0);
  EXPECT_EQ(GetRecords_Serial(&link, &set, 3), kErrOutOfRange);
}

// Records are sent in sorted order: Alpha 1, then beta_x 2, then gamma 3. After each OK the record
// is read back with "get -eqn <index>". The Busy reply to the third write means no read-back for
// it and a partial result. An empty set returns 0.
TEST_F(RecordsTest, SerialWriteSendsSortedRecordsAndWantsOk) {
  SettingsDevice instrument(device, "MS4 2.05", {});
  RecordSet set;
  set.records = {{"", "beta_x 2"}, {"", "Alpha 1"}, {"", "gamma 3"}};
  device.Answer("set -eqn 2 gamma 3", {test::Reply("Busy")});
  EXPECT_EQ(SetRecords_Serial(&link, &set, kRecordsEqn), kErrSomeSettingsFailed);
  // Each record acknowledged is read back.
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"set -eqn 0 Alpha 1", "get -eqn 0", "set -eqn 1 beta_x 2",
                                                         "get -eqn 1", "set -eqn 2 gamma 3"}));
  RecordSet empty;
  EXPECT_EQ(SetRecords_Serial(&link, &empty, kRecordsEqn), 0);
}

// What a noisy line does to a write: the instrument confirms whatever value
// reached it. Only a value that reads back as written counts.
TEST_F(RecordsTest, AWriteCountsOnlyWhenItReadsBackAsWritten) {
  // readBacks are the successive answers to each read-back, and writes is how many times the set
  // command must go out. "never kept" shows three attempts before giving up. "08" matches "8" as
  // the same number, and the raw reply with no value text matches an empty value.
  struct Case {
    const char* name;
    std::vector<std::string> readBacks;  // the answers to "get -usage", in turn
    const char* value;
    int32_t result;
    int writes;
  };
  const std::vector<Case> cases = {
      {"read back as written", {test::Reply("field 3")}, "field 3", 1, 1},
      {"garbled once, then kept", {test::Reply("fiemd 3"), test::Reply("field 3")}, "field 3", 1, 2},
      {"never kept", {test::Reply("fiel")}, "field 3", kErrNotUnderstood, 3},
      {"a number printed another way", {test::Reply("08")}, "8", 1, 1},
      {"an empty value", {"\r\r>"}, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.ClearLog();
    device.Answer(std::string("set -usage ") + c.value, {test::Reply("OK")});
    device.Answer("get -usage", c.readBacks);
    EXPECT_EQ(WriteConfirmed(&link.channel, &log, "set -usage", c.value, 2000), c.result);
    EXPECT_EQ(device.Count(std::string("set -usage ") + c.value), c.writes);
  }
  // A write the instrument does not acknowledge is not read back.
  device.ClearLog();
  // An unacknowledged write gives kErrNotUnderstood, and no "get -usage" follows it.
  device.Answer("set -usage x", {test::Reply("Busy")});
  EXPECT_EQ(WriteConfirmed(&link.channel, &log, "set -usage", "x", 2000), kErrNotUnderstood);
  EXPECT_EQ(device.Count("get -usage"), 0);
}

}  // namespace
}  // namespace orlo
