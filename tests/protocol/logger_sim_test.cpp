// The logger command family against the simulated loggers over a pty:
// capture, file, factory reset, read back and restore for every logger
// class; the old Kv2 through "show"; a logger over the radio; an
// uninitialised logger; the clock; loggers that misbehave mid-capture.
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/result_codes.h"
#include "link/timing.h"
#include "protocol/device_connect.h"
#include "protocol/logger_commands.h"
#include "protocol/protocol_codes.h"
#include "sim_link.h"

namespace orlo {
namespace {

using test::SimLinkTest;

// The check byte of an ADC calibration line: the sum of the ten factors.
std::string AdcLine(const std::vector<int>& factors) {
  int sum = 0;
  std::string line;
  for (int f : factors) {
    line += std::to_string(f) + " ";
    sum += f;
  }
  return line + std::to_string(sum % 256);
}

class LoggerSimTest : public SimLinkTest {
 protected:
  void Give(const std::map<std::string, std::string>& values) {
    instrument->Modify([&values](sim::Device& d) {
      for (const auto& [word, value] : values) d.State().settings.values[word] = value;
    });
  }
  std::string Saved() const { return File("logger.settings.txt"); }
  // An old-firmware Kv2 by cable, straight on the channel (OPConnect does
  // not serve the old model).
  void ConnectOldKv2() {
    StartSim("KV2", "1.70");
    ConnectRequest request;
    request.portName = port;
    request.kind = kConnectionCable;
    ASSERT_EQ(ConnectDevice(&link->channel, &request), 1) << LogText();
  }
  static std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

// Every logger class keeps every setting through capture, file, factory
// reset and restore from the file. Settings the host never writes (the
// radio version) or that a device id holds (the serial number) keep their
// factory values on both sides.
TEST_F(LoggerSimTest, EveryLoggerClassKeepsItsSettings) {
  const std::map<std::string, std::string> site = {
      {"devid", "K20DFFFF"}, {"report", "3"}, {"depth", "5 10 15 20 25"}, {"site", "Weir 4 east bank"},
      {"tz", "40"}};
  const std::map<std::string, std::string> position = {{"lat", "-33.86882"}, {"long", "151.20929"}};
  const std::map<std::string, std::string> logging = {
      {"i", "WEIR4"}, {"w", "900"}, {"padc", "50"}, {"ports", "2 0 1 3 1"}, {"data", "0"},
      {"adc30", AdcLine({120, 10, 121, 11, 122, 12, 123, 13, 124, 14})},
      {"adc15", AdcLine({140, 20, 141, 21, 142, 22, 143, 23, 144, 24})}};
  const std::map<std::string, std::string> radio = {{"rch", "5"}, {"rsch", "BEEF"}};
  const std::map<std::string, std::string> cellular = {
      {"apn", "internet.example"}, {"user", "field"}, {"passwd", "s3cret"}, {"host", "upload.example.net"},
      {"authkey", "0123456789ABCDEF0123456789ABCDEF"}, {"ipport", "9000"}};
  auto join = [](std::initializer_list<std::map<std::string, std::string>> parts) {
    std::map<std::string, std::string> all;
    for (const auto& p : parts) all.insert(p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* type;
    const char* version;
    std::map<std::string, std::string> given;
  };
  std::map<std::string, std::string> kv20New = join({site, position, logging, radio, cellular});
  kv20New["r"] = "3";
  std::map<std::string, std::string> kv20Old = join({logging, radio});
  kv20Old["sn"] = "K20-OLD-1";
  kv20Old["r"] = "3";
  kv20Old["apn"] = "internet.example";
  std::map<std::string, std::string> zq8 = join({site, position, logging, radio});
  zq8["devid"] = "ZQ8DFFFF";
  std::map<std::string, std::string> tlr = join({site, position, logging});
  tlr["devid"] = "TLRDFFFF";
  const std::vector<Case> cases = {
      {"KV20", "2.02", kv20New},
      {"KV20", "1.19", kv20Old},
      {"ZQ8", "1.00", zq8},
      {"TLR", "1.00", tlr},
      {"KV2B", "2.04", {{"i", "BOG2"}, {"sn", "K2B-771"}, {"w", "300"}, {"padc", "50"}, {"ports", "2 2 0 1 1"},
                        {"build", "B2.04-01"}}},
      {"FH", "1.09", {{"i", "HUB2"}, {"sn", "FH-99"}, {"data", "0"}, {"rch", "6"}, {"rsch", "77"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.version);
    StartAndConnect(c.type, c.version);
    Give(c.given);
    const sim::DeviceSettings before = instrument->Settings();
    for (const auto& [word, value] : c.given) ASSERT_EQ(before.values.at(word), value) << word;
    std::filesystem::remove(Saved());

    EXPECT_EQ(link->OPSaveInfo(Saved()), 1) << LogText();
    EXPECT_EQ(link->MissedSettingWords(), "") << LogText();
    instrument->ResetSettings();
    ASSERT_NE(instrument->Settings(), before);
    Reconnect();  // nothing held in memory: the restore reads the file
    EXPECT_EQ(link->OPRestoreInfo(Saved(), nullptr), 1) << LogText();

    const sim::DeviceSettings after = instrument->Settings();
    for (const auto& [word, value] : before.values) EXPECT_EQ(after.values.at(word), value) << word;
    link->OPDisconnect(true);
    instrument->Stop();
  }
}

// A Kv20 that refuses its trait: the trait is not known, which never means
// "no modem". The upload settings are read all the same and go back; only
// the trait is named as not read.
TEST_F(LoggerSimTest, AnUnknownTraitNeverDropsTheUploadSettings) {
  const std::map<std::string, std::string> cellular = {
      {"apn", "internet.example"}, {"user", "field"}, {"passwd", "s3cret"}, {"host", "upload.example.net"},
      {"authkey", "0123456789ABCDEF0123456789ABCDEF"}, {"ipport", "9000"}};
  StartAndConnect("KV20", "2.02", {"refuse=get -trait"});
  Give(cellular);
  EXPECT_EQ(link->OPSaveInfo(Saved()), kErrSomeSettingsFailed) << LogText();
  EXPECT_EQ(link->MissedSettingWords(), "trait");
  instrument->ResetSettings();
  Reconnect();  // the restore reads the file
  EXPECT_EQ(link->OPRestoreInfo(Saved(), nullptr), 1) << LogText();
  for (const auto& [word, value] : cellular) EXPECT_EQ(instrument->Setting(word), value) << word;
}

// The data is erased only from the logger whose name was captured: without
// a capture there is nothing to check against, and a logger reporting
// another name (its name did not go back) keeps its data.
TEST_F(LoggerSimTest, DataIsErasedOnlyFromTheLoggerWhoseNameWasCaptured) {
  StartAndConnect("KV20", "2.02");
  Give({{"i", "WEIR4"}});
  const uint32_t records = instrument->DataRecords();
  ASSERT_GT(records, 0u);
  EXPECT_EQ(link->OPEraseData(), kErrIdentityMismatch);
  ASSERT_EQ(link->OPSaveInfo(Saved()), 1) << LogText();
  Give({{"i", "OTHER1"}});
  EXPECT_EQ(link->OPEraseData(), kErrIdentityMismatch);
  EXPECT_EQ(instrument->DataRecords(), records);
  Give({{"i", "WEIR4"}});
  EXPECT_EQ(link->OPEraseData(), 1) << LogText();
  EXPECT_EQ(instrument->DataRecords(), 0u);
}

// A logger's answer that comes after its wait is never taken for the next
// member's: the capture holds every value as the logger has it.
TEST_F(LoggerSimTest, ALateAnswerIsNeverTakenForTheNextMember) {
  const std::map<std::string, std::string> given = {
      {"i", "WEIR4"}, {"devid", "K20DFFFF"}, {"site", "Weir 4 east bank"}, {"apn", "internet.example"},
      {"user", "field"}, {"passwd", "s3cret"}, {"host", "upload.example.net"}};
  StartAndConnect("KV20", "2.02", {"late=get -apn:400"});
  Give(given);
  EXPECT_GE(link->OPSaveInfo(Saved()), kErrSomeSettingsFailed) << LogText();
  const std::string file = WholeFile(Saved());
  // A value read is the logger's own; one the exchange lost is named.
  const std::map<std::string, std::string> key = {{"i", "name"}, {"devid", "deviceid"}};
  for (const auto& [word, value] : given) {
    const std::string k = key.count(word) ? key.at(word) : word;
    const bool read = file.find("\n" + k + "=\"" + value + "\"") != std::string::npos;
    const bool named = link->MissedSettingWords().find(word == "i" ? "name" : word) != std::string::npos;
    EXPECT_TRUE(read || named) << word << "\n" << file;
  }
  for (const char* foreign : {"=\"WEIR4\"", "=\"K20DFFFF\""}) {
    size_t count = 0;
    for (size_t at = file.find(foreign); at != std::string::npos; at = file.find(foreign, at + 1)) ++count;
    EXPECT_LE(count, 1u) << foreign << "\n" << file;
  }
}

// A line that flips bits (1e-2 a byte) while a logger's settings are
// captured or go back: a value is captured only when two reads agree, and
// written back only when it reads back as written. Every seeded run keeps
// every value exactly, or names what it did not and does not report
// success; no value is ever silently wrong.
TEST_F(LoggerSimTest, NoiseIsNeverPassedOffAsAValueCapturedOrRestored) {
  const std::map<std::string, std::string> given = {
      {"i", "WEIR4"}, {"site", "Weir 4 east bank"}, {"apn", "internet.example"}, {"user", "field"},
      {"host", "upload.example.net"}, {"w", "900"}, {"report", "3"}, {"lat", "-33.86882"},
      {"adc30", "131 7 125 15 133 6 124 18 130 8 185"}};
  StartAndConnect("KV20", "2.02");
  instrument->ResetSettings();
  Give(given);
  ASSERT_EQ(link->OPSaveInfo(Saved()), 1) << LogText();
  const std::string clean = WholeFile(Saved());
  int exact = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string error;
    instrument->ResetSettings();
    Give(given);
    // Captured on the noisy line: what was taken is the logger's own.
    ASSERT_TRUE(instrument->InjectFault("noise=0.01", &error) &&
                instrument->InjectFault("noise-seed=" + std::to_string(seed), &error))
        << error;
    const std::string noisyPath = File("noisy.settings.txt");
    link->info.validFlags = 0;
    const int32_t captured = link->OPSaveInfo(noisyPath);
    instrument->ClearFaults();
    if (captured >= kErrSomeSettingsFailed) {
      // Every line taken is the clean capture's line (one left out is a
      // setting named as not captured).
      const std::string noisy = WholeFile(noisyPath);
      for (size_t at = 0; at < noisy.size();) {
        const size_t end = std::min(noisy.find('\r', at), noisy.size());
        const std::string line = noisy.substr(at, end - at);
        at = noisy.find('\n', end) == std::string::npos ? noisy.size() : noisy.find('\n', end) + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || clean.find("\n" + line.substr(0, equals + 1)) == std::string::npos) continue;
        EXPECT_NE(clean.find("\n" + line + "\r"), std::string::npos) << line;
      }
    }
    // Restored on the noisy line, from the clean capture.
    link->OPDisconnect(false);
    instrument->ResetSettings();
    Reconnect();
    ASSERT_TRUE(instrument->InjectFault("noise=0.01", &error) &&
                instrument->InjectFault("noise-seed=" + std::to_string(100 + seed), &error))
        << error;
    const int32_t r = link->OPRestoreInfo(Saved(), nullptr);
    instrument->ClearFaults();
    const std::string missed = link->MissedSettingWords();
    bool all = true;
    for (const auto& [word, value] : given) {
      if (instrument->Setting(word) == value) continue;
      all = false;
      EXPECT_NE(r, 1) << word << " is \"" << instrument->Setting(word) << "\"";
      EXPECT_NE(missed.find(word == "i" ? "name" : word == "w" ? "wake" : word), std::string::npos)
          << word << " is \"" << instrument->Setting(word) << "\", not named in \"" << missed << "\"";
    }
    exact += all ? 1 : 0;
    link->OPDisconnect(false);
    Reconnect();
  }
  RecordProperty("exact", exact);
}

TEST_F(LoggerSimTest, AnUninitialisedLoggerSavesNothing) {
  StartAndConnect("KV20", "2.02");
  Give({{"i", ""}});
  EXPECT_EQ(link->OPSaveInfo(Saved()), kErrNotInitialised);
  EXPECT_FALSE(link->settingsValid);
  EXPECT_FALSE(std::filesystem::exists(Saved()));
  EXPECT_NE(LogText().find("OPSaveInfo does not save data for an uninitialized device"), std::string::npos);
}

// A logger that falls silent, answers garbage or cuts its answers in the
// middle of a capture gives its code, and the file of an earlier capture
// stays as it was.
TEST_F(LoggerSimTest, AMisbehavingLoggerLeavesAnEarlierCaptureAlone) {
  struct Case {
    const char* name;
    std::string fault;
    int32_t result;  // 0: any failure
  };
  const std::vector<Case> cases = {
      {"silent from the site on", "mute=get -site", kErrPortClosed},
      {"garbage", "garble=3", 0},  // whatever the garbled line gave
      // Answers that never end leave every wait running out; the exchange
      // cannot be brought back in step with such a logger.
      {"answers cut short", "cut-answers", kErrPortClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndConnect("KV20", "2.02");
    ASSERT_EQ(link->OPSaveInfo(Saved()), 1) << LogText();
    const std::string earlier = WholeFile(Saved());
    std::string error;
    ASSERT_TRUE(instrument->InjectFault(c.fault, &error)) << error;
    link->info.validFlags = 0;
    const int32_t r = link->OPSaveInfo(Saved());
    EXPECT_LT(r, 0);
    if (c.result != 0) {
      EXPECT_EQ(r, c.result) << LogText();
    }
    EXPECT_EQ(WholeFile(Saved()), earlier);
    instrument->ClearFaults();
    link->OPDisconnect(false);
    instrument->Stop();
  }
}

// The old Kv2 refuses "get -ver" and tells name, version, wake and radio
// mode through "show"; its PADC is "hertz", its clock "time", its radio
// module is reached with "term".
TEST_F(LoggerSimTest, OldKv2IsReadThroughShow) {
  ConnectOldKv2();
  DeviceChannel& channel = link->channel;
  EXPECT_FALSE(channel.info.newFirmware);
  EXPECT_EQ(channel.info.typeCode, kClassKv2);

  DeviceInfo info;
  uint32_t flags = logbit::kName | logbit::kWake | logbit::kRmode | logbit::kPadc | logbit::kRch | logbit::kRsch;
  EXPECT_EQ(DeviceSettings(&channel, &info, &flags, kModeRead), 1) << LogText();
  EXPECT_EQ(flags & (logbit::kName | logbit::kWake | logbit::kRmode | logbit::kPadc | logbit::kRch | logbit::kRsch),
            logbit::kName | logbit::kWake | logbit::kRmode | logbit::kPadc | logbit::kRch | logbit::kRsch);
  EXPECT_EQ(info.name, instrument->Setting("i"));
  EXPECT_EQ(info.version, 170);
  EXPECT_EQ(std::to_string(info.wake), instrument->Setting("w"));
  EXPECT_EQ(std::to_string(info.rmode), instrument->Setting("r"));
  EXPECT_EQ(std::to_string(info.padc), instrument->Setting("padc"));
  EXPECT_EQ(std::to_string(info.rch), instrument->Setting("rch"));

  int64_t clock = 820540800 + 3600;
  EXPECT_EQ(DeviceTime(&channel, &clock, kModeWrite), 1) << LogText();
  int64_t read = 0;
  EXPECT_EQ(DeviceTime(&channel, &read, kModeRead), 1) << LogText();
  EXPECT_NEAR(static_cast<double>(read), static_cast<double>(clock), 2.0);
  EXPECT_EQ(EraseData(&channel), 1) << LogText();
  EXPECT_EQ(instrument->DataRecords(), 0u);
}

// A logger in the field: the local module is tuned with its AT commands
// (the sub-channel in hexadecimal), the wake sequence wakes the logger,
// the query finds its name, and its settings are read over the radio.
TEST_F(LoggerSimTest, ARadioLoggerIsWokenFoundAndRead) {
  sim::SimOptions options;
  options.type = "KV20";
  options.version = "2.02";
  options.radioLink = true;
  options.loggerName = "PLOT7";
  options.radioChannel = 5;
  options.radioSubChannel = 0xBEEF;
  std::string error;
  instrument = sim::SimInstrument::Create(options, &error);
  ASSERT_TRUE(instrument && instrument->Start(&error)) << error;
  // The modem starts on another channel: the connect tunes it.
  instrument->Modify([](sim::Device& d) {
    d.Radio().Modem().channel = 1;
    d.Radio().Modem().subChannel = 0x0101;
  });

  ConnectRequest request;
  request.portName = instrument->PortPath();
  request.kind = kConnectionRadio;
  request.radioSetup = true;
  request.radioChannel = 5;
  request.radioSubChannel = 0xBEEF;
  DeviceChannel& channel = link->channel;
  ASSERT_EQ(ConnectDevice(&channel, &request), 1) << LogText();
  EXPECT_EQ(request.deviceName, "PLOT7");
  EXPECT_EQ(instrument->RadioState(), "session");
  EXPECT_NE(LogText().find("Kx1Config set rsch to 48879"), std::string::npos);
  EXPECT_NE(LogText().find("SendWake sent 909 packets"), std::string::npos);

  DeviceInfo info;
  uint32_t flags = logbit::kName | logbit::kSite | logbit::kRch | logbit::kRsch;
  EXPECT_EQ(DeviceSettings(&channel, &info, &flags, kModeRead), 1) << LogText();
  EXPECT_EQ(info.name, "PLOT7");
  EXPECT_EQ(info.site, instrument->Setting("site"));
  EXPECT_EQ(info.rch, 5);
  EXPECT_EQ(info.rsch, 0xBEEF);
  // Radio settings cannot be changed over the radio itself.
  flags = logbit::kRch;
  EXPECT_EQ(MSRadioCommand(&channel, kModeWrite, &flags), kErrSerialRefused);

  EXPECT_EQ(DisconnectDevice(&channel, false), 1) << LogText();
  EXPECT_EQ(instrument->RadioState(), "asleep");
}

// An old Kv2's radio module, reached with "term", is set and read in its
// AT command mode, the sub-channel written in hexadecimal.
TEST_F(LoggerSimTest, TheRadioModuleIsSetAndReadInItsCommandMode) {
  ConnectOldKv2();
  DeviceChannel& channel = link->channel;
  channel.info.rch = 6;
  channel.info.rsch = 0xA1B2;
  uint32_t flags = logbit::kRch | logbit::kRsch;
  ASSERT_EQ(MSRadioCommand(&channel, kModeWrite, &flags), 1) << LogText();
  EXPECT_EQ(flags, logbit::kRch | logbit::kRsch);
  EXPECT_EQ(instrument->Setting("rch"), "6");
  EXPECT_EQ(instrument->Setting("rsch"), "A1B2");

  channel.info.rch = 0;
  channel.info.rsch = 0;
  flags = logbit::kRadio;
  ASSERT_EQ(MSRadioCommand(&channel, kModeRead, &flags), 1) << LogText();
  EXPECT_EQ(flags, logbit::kRadio);
  EXPECT_EQ(channel.info.rch, 6);
  EXPECT_EQ(channel.info.rsch, 0xA1B2);
  EXPECT_FALSE(channel.info.rver.empty());
}

TEST_F(LoggerSimTest, ClockOfALoggerInTwoTimeZones) {
  for (const char* zone : {"UTC0", "NZST-12NZDT"}) {
    SCOPED_TRACE(zone);
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    StartAndConnect("KV20", "2.02");
    EXPECT_EQ(link->OPSetTime(), 1) << LogText();
    const int64_t localNow = static_cast<int64_t>(::time(nullptr)) - 946684800 + LocalUtcOffset();
    EXPECT_NEAR(static_cast<double>(instrument->ClockSeconds()), static_cast<double>(localNow), 2.0);
    int64_t read = 0;
    EXPECT_EQ(DeviceTime(&link->channel, &read, kModeRead), 1) << LogText();
    EXPECT_NEAR(static_cast<double>(read), static_cast<double>(localNow), 2.0);
    link->OPDisconnect(false);
    instrument->Stop();
    if (old) {
      ::setenv("TZ", saved.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
}

}  // namespace
}  // namespace orlo
