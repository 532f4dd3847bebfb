// The settings file: exact bytes of the instrument layout, reading it back,
// damaged and foreign files, and values the file cannot carry.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/instrument_link.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"
#include "protocol/settings_file.h"
#include "link_fixture.h"

namespace orlo {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

const std::string kHeader = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n";

std::string Fixture(const std::string& name) { return ReadWholeFile(std::string(ORLO_PROTOCOL_TEST_DATA) + "/" + name); }

class SettingsFileTest : public ::testing::Test {
 protected:
  void Use(uint8_t type) {
    link.identityType = type;
    link.store.identityType = type;
  }
  test::ScratchFolder folder;
  std::string path = folder.File("TALVEN.settings.txt");
  DiagLog log{folder.File("log.txt").c_str(), kLogTrace};
  InstrumentLink link{&log};
};

void FillTalven(InstrumentLink* link) {
  SettingsStore& s = link->store;
  s.sn = "QT12345";
  s.contr = 14;
  s.usage = "field 3";
  s.fvals = "0.125,1.5";
  s.pcUnits = "kPa";
  s.tadj = "-0.4";
  s.captured = 0x20C08012;
}

void FillVeritor(InstrumentLink* link) {
  SettingsStore& s = link->store;
  s.name = "VR01";
  s.sn = "V-2231";
  s.contr = 9;
  s.adc15 = "1.01 0.02";
  s.adc30 = "0.99 0.01";
  s.pvalues[0] = "cal zero";
  s.pvalues[1] = "1.5 2.5";
  s.pvalues[2] = "3";
  s.captured = 0x2C0013;
}

void FillMoistra4Tdl(InstrumentLink* link) {
  SettingsStore& s = link->store;
  s.sn = "TD-77";
  const char* p[] = {"1.1", "3.3", "5.5", "0.02", "21.5", "4.2"};  // p1 could not be read
  for (size_t i = 0; i < 6; ++i) s.pvalues[i] = p[i];
  s.config = "777";
  s.tadj = "0.1";
  s.captured = 0x38000806;
  link->user.records = {{"", "MQkyCTMJQWxwaGEJOQ=="}};
  link->eqn.records = {{"", "ACID 1 2"}, {"", "BASE_2 3 4"}};
}

TEST_F(SettingsFileTest, WritesTheInstrumentLayoutAndReadsItBack) {
  struct Case {
    uint8_t type;
    void (*fill)(InstrumentLink*);
    const char* fixture;
  };
  const std::vector<Case> cases = {
      {23, FillTalven, "talven.settings.txt"},
      {14, FillVeritor, "veritor.settings.txt"},
      {22, FillMoistra4Tdl, "moistra4tdl.settings.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    link.ClearSession();
    Use(c.type);
    c.fill(&link);
    ASSERT_EQ(WriteInfoFile(&link, path), 1);
    EXPECT_EQ(ReadWholeFile(path), Fixture(c.fixture));

    const SettingsStore written = link.store;
    const RecordSet user = link.user, eqn = link.eqn;
    link.store = SettingsStore{};
    link.user.records.clear();
    link.eqn.records.clear();
    ASSERT_EQ(ReadInfoFile(&link, path), 1);
    EXPECT_TRUE(link.store == written);
    EXPECT_EQ(link.savedFlags, written.captured);
    EXPECT_EQ(link.user.records, user.records);
    EXPECT_EQ(link.eqn.records, eqn.records);
  }
}

TEST_F(SettingsFileTest, NumbersThatWereNotCapturedAreWrittenEmpty) {
  // A TQ5 Plus that gave only its serial number and contrast: the file has
  // every fixed line, and reading it does not invent a units setting of 0.
  Use(7);
  link.store.sn = "T5-1";
  link.store.contr = 12;
  link.store.captured = kSetSn | kSetContr;
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  const std::string text = ReadWholeFile(path);
  EXPECT_EQ(text.find(kHeader + "type=\"TQP\"\r\nname=\"\"\r\nsn=\"T5-1\"\r\nlang=\"\"\r\nOrloBuild=\"\"\r\ncontr=\"12\"\r\n"), 0u);
  EXPECT_NE(text.find("\r\nunits=\"\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nhadj=\"\"\r\n"), std::string::npos);

  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.store.captured, kSetSn | kSetContr);
  EXPECT_EQ(link.store.contr, 12);
}

TEST_F(SettingsFileTest, MissingKeysLeaveTheirSettingsOut) {
  Use(23);
  WriteWholeFile(path, kHeader + "type=\"QHI\"\r\nsn=\"X1\"\r\ncontr=\"\"\r\n");
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.store.captured, kSetSn);
  EXPECT_EQ(link.store.sn, "X1");
  EXPECT_EQ(link.savedFlags, kSetSn);
}

TEST_F(SettingsFileTest, FilesOfAnotherTypeOrWithoutTypeAreRefused) {
  Use(23);
  const std::vector<std::string> texts = {
      kHeader + "sn=\"X1\"\r\n",
      kHeader + "type=\"VR\"\r\nsn=\"X1\"\r\n",
      kHeader + "name=\"type=\"QHI\"\"\r\nsn=\"X1\"\r\n",
      "",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    WriteWholeFile(path, t);
    EXPECT_EQ(ReadInfoFile(&link, path), kErrNotUnderstood);
  }
  EXPECT_EQ(ReadInfoFile(&link, folder.File("missing.txt")), kErrSettingsFileMissing);
  EXPECT_EQ(ReadInfoFile(&link, ""), kErrMissingArgument);
  Use(5);  // LinkHub keeps no settings file
  EXPECT_EQ(ReadInfoFile(&link, path), kErrNotAvailable);
}

TEST_F(SettingsFileTest, KeysAreFoundOnlyAtTheStartOfALine) {
  // The usage value mentions contr=, and the sn value holds a quote: each
  // key still reads its own line, and a value ends at its first quote.
  Use(23);
  WriteWholeFile(path, kHeader +
                           "type=\"QHI\"\r\nusage=\"see contr=\"3\" here\"\r\ncontr=\"7\"\r\nsn=\"AB\"CD\"\r\n"
                           "tadj=\"0.5\"\r\n");
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.store.usage, "see contr=");
  EXPECT_EQ(link.store.contr, 7);
  EXPECT_EQ(link.store.sn, "AB");
  EXPECT_EQ(link.store.tadj, "0.5");
}

TEST_F(SettingsFileTest, StomafluxIsWrittenAsSfxAndReadUnderBothNames) {
  Use(9);
  link.store.sn = "SF-9";
  link.store.captured = kSetSn;
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  EXPECT_EQ(ReadWholeFile(path).find(kHeader + "type=\"SFX\"\r\n"), 0u);
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.store.sn, "SF-9");

  WriteWholeFile(path, kHeader + "type=\"PQ\"\r\nsn=\"SF-8\"\r\n");
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.store.sn, "SF-8");
}

TEST_F(SettingsFileTest, ValuesThatCannotComeBackAreRefusedAndTheOldFileKept) {
  Use(23);
  FillTalven(&link);
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  const std::string before = ReadWholeFile(path);

  struct Case {
    std::string SettingsStore::*field;
    const char* value;
    const char* key;
  };
  const std::vector<Case> cases = {
      {&SettingsStore::sn, "QT\"1", "sn"},
      {&SettingsStore::usage, "a\rb", "usage"},
      {&SettingsStore::tadj, "a\nb", "tadj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    link.store.*(c.field) = c.value;
    EXPECT_EQ(WriteInfoFile(&link, path), kErrValueNotStorable);
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_NE(ReadWholeFile(log.FileName()).find(std::string("the value of ") + c.key + " holds"), std::string::npos);
    FillTalven(&link);
  }
  link.user.records = {{"", "x\"y"}};
  EXPECT_EQ(WriteInfoFile(&link, path), kErrValueNotStorable);
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(SettingsFileTest, FileErrors) {
  Use(23);
  FillTalven(&link);
  EXPECT_EQ(WriteInfoFile(&link, ""), kErrMissingArgument);
  EXPECT_EQ(WriteInfoFile(&link, folder.File("no/such/folder/x.txt")), -ENOENT);
  EXPECT_EQ(SyncInfoFile(folder.File("missing.txt")), -ENOENT);
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  EXPECT_EQ(SyncInfoFile(path), 1);
}

// A Kv20 with a radio, a cellular modem and calibrated ADCs.
void FillKv20(InstrumentLink* link) {
  DeviceInfo& i = link->info;
  i.typeName = "Kv20";
  i.deviceId = "00A1B2C3";
  i.name = "WEIR4";
  i.serialNumber = "K20-7781";
  i.trait = kTraitKnown | kTraitRadio | kTraitCellular;
  i.wake = 900;
  i.padc = 60;
  i.ports = {1, 2, 0, 7, 255};
  i.depth = {10, 20, 30, 0, 5};
  i.adc15Slopes = {101, 102, 103, 104, 105};
  i.adc15Offsets = {11, 12, 13, 14, 15};
  i.adc30Slopes = {201, 202, 203, 204, 205};
  i.adc30Offsets = {21, 22, 23, 24, 25};
  i.rmode = 2;
  i.rch = 3;
  i.rsch = 0x1A2B;
  i.data = 1;
  i.site = "North weir, gauge 4";
  i.lat = -33.86882;
  i.lon = 151.20929;
  i.timezone = 40;
  i.report = 3;
  i.apn = "internet.example";
  i.apnUser = "field";
  i.apnPasswd = "s3cret";
  i.host = "upload.example.net";
  i.authkey = "0123456789abcdef0123456789abcdef";
  i.ipport = 8443;
  i.build = "B2.02-17";
  i.validFlags = 0x7FFEFFF | logbit::kBuild;
}

TEST_F(SettingsFileTest, LoggerLayoutComesBackWhole) {
  Use(3);  // Kv20
  FillKv20(&link);
  const DeviceInfo before = link.info;
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  const std::string text = ReadWholeFile(path);
  EXPECT_EQ(text.rfind(kHeader + "format=\"2\"\r\ntype=\"Kv20\"\r\ndeviceid=\"00A1B2C3\"\r\nname=\"WEIR4\"\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\r\nADC30 offsets=\"21 22 23 24 25\"\r\nrmode=\"2\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nlat=\"-33.86882\"\r\nlon=\"+151.20929\"\r\n"), std::string::npos) << text;

  link.info = DeviceInfo{};
  link.info.typeName = "Kv20";
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  const DeviceInfo& after = link.info;
  EXPECT_EQ(link.savedFlags, before.validFlags & ~logbit::kVersion);  // the version is the device's own
  EXPECT_EQ(after.deviceId, before.deviceId);
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.serialNumber, before.serialNumber);
  EXPECT_EQ(after.trait, before.trait);
  EXPECT_EQ(after.ports, before.ports);
  EXPECT_EQ(after.depth, before.depth);
  EXPECT_EQ(after.adc15Slopes, before.adc15Slopes);
  EXPECT_EQ(after.adc30Offsets, before.adc30Offsets);
  EXPECT_EQ(after.rsch, before.rsch);
  EXPECT_EQ(after.site, before.site);
  EXPECT_DOUBLE_EQ(after.lat, before.lat);
  EXPECT_DOUBLE_EQ(after.lon, before.lon);
  EXPECT_EQ(after.timezone, before.timezone);
  EXPECT_EQ(after.authkey, before.authkey);
  EXPECT_EQ(after.ipport, before.ipport);
  EXPECT_EQ(after.build, before.build);
}

// Settings the capture could not read are written empty and never come
// back as zeros; an uncalibrated ADC and a missing build leave no lines.
TEST_F(SettingsFileTest, LoggerSettingsNotReadAreNotWrittenBack) {
  Use(3);
  FillKv20(&link);
  link.info.validFlags &= ~(logbit::kWake | logbit::kPorts | logbit::kLat | logbit::kAdc15 | logbit::kBuild |
                            logbit::kTrait | logbit::kRsch);
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  const std::string text = ReadWholeFile(path);
  // A setting that was not read has no line at all.
  EXPECT_EQ(text.find("\r\nwake="), std::string::npos) << text;
  EXPECT_EQ(text.find("ADC15"), std::string::npos);
  EXPECT_EQ(text.find("OrloBuild"), std::string::npos);
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.savedFlags & (logbit::kWake | logbit::kPorts | logbit::kLat | logbit::kAdc15 | logbit::kBuild |
                               logbit::kTrait | logbit::kRsch),
            0u);
  EXPECT_NE(link.savedFlags & logbit::kAdc30, 0u);

  // A logger file names its class: a Kv2b cannot read a Kv20's.
  Use(2);
  EXPECT_EQ(ReadInfoFile(&link, path), kErrNotUnderstood);
}

// A radio sub-channel shows that a radio is fitted; the trait itself is
// written back only when it was captured (an invented trait once switched
// off a Kv20's modem).
// Format 2 keeps what the logger holds: a value with '"' or '\\', and an
// empty user. A file of the earlier format (no format line) reads as it
// always did: "" is a setting not captured, and a value ending in '\\'
// keeps its meaning.
TEST_F(SettingsFileTest, LoggerValuesKeepQuotesBackslashesAndEmptiness) {
  Use(3);  // Kv20
  link.info.validFlags = logbit::kName | logbit::kSite | logbit::kApnUser | logbit::kApn;
  link.info.name = "WEIR4";
  link.info.site = "the \"north\" well \\ 2";
  link.info.apnUser = "";
  link.info.apn = "iot\\";
  ASSERT_EQ(WriteInfoFile(&link, path), 1);
  link.info = DeviceInfo{};
  ASSERT_EQ(ReadInfoFile(&link, path), 1) << ReadWholeFile(path);
  EXPECT_EQ(link.info.site, "the \"north\" well \\ 2");
  EXPECT_EQ(link.info.apn, "iot\\");
  EXPECT_EQ(link.info.apnUser, "");
  EXPECT_NE(link.savedFlags & logbit::kApnUser, 0u);

  WriteWholeFile(path, kHeader + "type=\"Kv20\"\r\nname=\"WEIR4\"\r\nuser=\"\"\r\napn=\"iot\\\"\r\n");
  link.info = DeviceInfo{};
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.savedFlags & logbit::kApnUser, 0u);
  EXPECT_EQ(link.info.apn, "iot\\");
}

TEST_F(SettingsFileTest, RadioSubChannelNotesTheRadioButNeverInventsATraitToWrite) {
  Use(4);  // FieldHub
  WriteWholeFile(path, kHeader + "type=\"FieldHub\"\r\nname=\"HUB2\"\r\nsn=\"FH-3\"\r\nrch=\"5\"\r\nrsch=\"77\"\r\n" +
                           "data=\"0\"\r\n");
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.savedFlags, logbit::kName | logbit::kSerial | logbit::kRch | logbit::kRsch | logbit::kData);
  EXPECT_EQ(link.info.trait, kTraitKnown | kTraitRadio);

  // A Kv20 whose trait was captured keeps exactly that trait.
  Use(3);
  WriteWholeFile(path, kHeader + "type=\"Kv20\"\r\ntrait=\"" + std::to_string(kTraitKnown | kTraitCellular) +
                           "\"\r\nrsch=\"1\"\r\n");
  ASSERT_EQ(ReadInfoFile(&link, path), 1);
  EXPECT_EQ(link.info.trait, kTraitKnown | kTraitCellular);
  EXPECT_NE(link.savedFlags & logbit::kTrait, 0u);
}

}  // namespace
}  // namespace orlo
