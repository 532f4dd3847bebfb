// The data loggers on a cable: each class's settings as it prints them,
// which members a firmware version answers, what a write must look like,
// both clock forms, the old KV2 firmware and an uninitialised logger.
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

using test::SimUnderTest;

// One row of a conversation: which instrument and firmware version to run, the command sent and
// the exact answer expected within the 500 wait.
struct Exchange {
  const char* type;
  const char* version;
  const char* command;
  const char* answer;
};

// Runs a table of exchanges, starting a fresh instrument whenever the
// type or version changes (rows of one instrument share its state).
void RunExchanges(const std::vector<Exchange>& table) {
  // Held through a pointer so a new simulator can replace the old one, which is destroyed when the
  // pointer is reassigned.
  std::unique_ptr<SimUnderTest> t;
  std::string running;
  for (const Exchange& e : table) {
    // The key joins type and version, so a change in either restarts. Only the previous row is
    // compared: a key that returns after a different one gets a fresh instrument, not its earlier
    // state.
    const std::string key = std::string(e.type) + " " + e.version;
    if (key != running) {
      t = std::make_unique<SimUnderTest>();
      SimOptions options;
      options.type = e.type;
      options.version = e.version;
      test::StartSim(t.get(), options);
      running = key;
    }
    // Rows with one key share state, so a write shows in later rows, e.g. "set -rsch 2F" followed
    // by "get -rsch" giving 2F.
    EXPECT_EQ(t->client.Command(e.command, 500), e.answer) << key << ": " << e.command;
  }
}

TEST(LoggerTest, EachClassIdentifiesItselfAndAnswersItsSettings) {
  // Class differences sit side by side here. KV2B 2.04 answers "get -build" but 2.03 does not, ZQ8
  // takes only radio mode 16, and the newer KV2 answers "set -rch" twice.
  RunExchanges({
      {"KV20", "2.02", "get -ver\r", "\rKV20 2.02\r>"},
      {"KV20", "2.02", "get -i\r", "\rK20N8841\r>"},
      {"KV20", "2.02", "get -sn\r", "\rKV20-008841\r>"},
      {"KV20", "2.02", "get -depth\r", "\r10 30 60 90 120\r>"},
      {"KV20", "2.02", "get -long\r", "\r-123.27830\r>"},
      {"KV20", "2.02", "get -tz\r", "\r-32\r>"},
      {"KV20", "2.02", "get -trait\r", "\r246\r>"},
      {"KV20", "2.02", "get -adc30\r", "\r128 12 130 9 127 14 129 11 126 10 184\r>"},
      {"KV20", "2.02", "get -adc15\r", "\r131 7 125 15 133 6 124 18 130 8 185\r>"},
      {"KV20", "2.02", "get -authkey\r", "\r3F52C65E740A16177791401A59362780\r>"},
      {"KV20", "2.02", "get -ipport\r", "\r8443\r>"},
      {"KV20", "2.02", "get -rver\r", "\r10A5\r>"},
      {"KV20", "2.02", "set -rsch 2F\r", "\rOK\r>"},
      {"KV20", "2.02", "get -rsch\r", "\r2F\r>"},
      {"KV20", "2.02", "set -rch 7\r", "\rERROR\r>"},
      {"KV20", "2.02", "get -sec\r", "\rERROR\r>"},  // a time-and-date clock
      {"KV20", "2.02", "show\r", "\rERROR\r>"},      // old firmware only
      {"KV20", "2.02", "set -baud 0\r", "\rOK\r>"},
      {"KV2B", "2.04", "get -ver\r", "\rKV2B 2.04\r>"},
      {"KV2B", "2.04", "get -ports\r", "\r1 1 2 0 3\r>"},
      {"KV2B", "2.04", "get -build\r", "\r20240715a\r>"},
      {"KV2B", "2.04", "get -rch\r", "\rERROR\r>"},  // no radio in this class
      {"KV2B", "2.04", "get -trait\r", "\rERROR\r>"},
      {"KV2B", "2.04", "set -baud 0\r", "\rERROR\r>"},
      {"KV2B", "2.03", "get -build\r", "\rERROR\r>"},
      {"FH", "1.09", "get -ver\r", "\rFH 1.09\r>"},
      {"FH", "1.09", "get -data\r", "\r1\r>"},
      {"FH", "1.09", "get -w\r", "\rERROR\r>"},
      {"FH", "1.09", "get -t\r", "\rERROR\r>"},  // no clock
      {"FH", "1.09", "get -rch\r", "\r3\r>"},
      {"FH", "1.08", "get -data\r", "\rERROR\r>"},
      {"ZQ8", "1.00", "get -r\r", "\r16\r>"},
      {"ZQ8", "1.00", "set -r 3\r", "\rERROR\r>"},  // always radio mode 16
      {"ZQ8", "1.00", "set -r 16\r", "\rOK\r>"},
      {"ZQ8", "1.00", "get -site\r", "\rNorth Ridge plot 4\r>"},
      {"ZQ8", "1.00", "get -build\r", "\rERROR\r>"},
      {"ZQ8", "1.00", "get -apn\r", "\rERROR\r>"},  // no cellular modem
      {"TLR", "1.00", "get -ver\r", "\rTLR 1.00\r>"},
      {"TLR", "1.00", "get -trait\r", "\r255\r>"},
      {"TLR", "1.00", "get -rch\r", "\rERROR\r>"},
      {"TLR", "1.00", "get -devid\r", "\rTLRD0455\r>"},
      {"KV2", "2.10", "get -ver\r", "\rKV2 2.10\r>"},
      {"KV2", "2.10", "get -padc\r", "\r60\r>"},
      {"KV2", "2.10", "set -rch 2\r", "\rOK\r\rOK\r>"},  // logger and radio module both answer
      {"KV2", "2.10", "get -ports\r", "\rERROR\r>"},
  });
}

TEST(LoggerTest, Kv20MembersFollowTheFirmwareVersion) {
  // Each version gets its own instrument. Members appear at set versions: trait by 1.08, the
  // devid, report and depth group by 2.00, lat by 2.02, and the key is read as teakey before 2.00
  // and authkey from 2.00 on.
  RunExchanges({
      {"KV20", "1.07", "get -trait\r", "\rERROR\r>"},
      {"KV20", "1.08", "get -trait\r", "\r246\r>"},
      {"KV20", "1.13", "get -adc30\r", "\rERROR\r>"},
      {"KV20", "1.14", "get -data\r", "\r1\r>"},
      {"KV20", "1.19", "get -devid\r", "\rERROR\r>"},
      {"KV20", "1.19", "get -site\r", "\rERROR\r>"},
      {"KV20", "1.19", "get -tz\r", "\rERROR\r>"},
      {"KV20", "1.19", "get -report\r", "\rERROR\r>"},
      {"KV20", "1.19", "get -depth\r", "\rERROR\r>"},
      {"KV20", "1.19", "set -trait 246\r", "\rERROR\r>"},
      {"KV20", "1.19", "get -authkey\r", "\rERROR\r>"},  // read as "teakey" before 2.00
      {"KV20", "1.19", "get -teakey\r", "\r3F52C65E740A16177791401A59362780\r>"},
      {"KV20", "2.00", "get -devid\r", "\rK20D8841\r>"},
      {"KV20", "2.00", "get -report\r", "\r1\r>"},
      {"KV20", "2.00", "get -lat\r", "\rERROR\r>"},
      {"KV20", "2.00", "get -teakey\r", "\rERROR\r>"},
      {"KV20", "2.02", "get -lat\r", "\r44.56710\r>"},
  });
}

TEST(LoggerTest, WritesAreCheckedAndStoredAsTheLoggerPrintsThem) {
  SimUnderTest t;
  SimOptions options;
  options.type = "KV20";
  options.version = "2.02";
  test::StartSim(&t, options);
  struct Case {
    const char* command;
    const char* answer;
    const char* word;
    const char* stored;  // Setting(word) afterwards
  };
  // In the adc rows the eleventh number matches the sum of the first ten modulo 256 (696 gives
  // 184, 505 gives 249). Stored forms are shown, not the sent text: lat is rounded to five places
  // and loses its '+', an empty lat becomes 0.00000, spaces in depth collapse, and hex is stored
  // in upper case.
  const Case cases[] = {
      {"set -adc30 128 12 130 9 127 14 129 11 126 10 185\r", "\rERROR\r>", "adc30", "128 12 130 9 127 14 129 11 126 10 184"},
      {"set -adc30 100 1 100 1 100 1 100 1 100 1 249\r", "\rOK\r>", "adc30", "100 1 100 1 100 1 100 1 100 1 249"},
      {"set -adc15 1 2 3 4 5 6 7 8 9\r", "\rERROR\r>", "adc15", "131 7 125 15 133 6 124 18 130 8 185"},
      {"set -depth 1 2 3 4\r", "\rERROR\r>", "depth", "10 30 60 90 120"},
      {"set -depth 5  15 25 256 35\r", "\rERROR\r>", "depth", "10 30 60 90 120"},
      {"set -depth 5  15 25 45 35\r", "\rOK\r>", "depth", "5 15 25 45 35"},
      {"set -i query\r", "\rERROR\r>", "i", "K20N8841"},      // a reserved word
      {"set -i PLOT:7\r", "\rERROR\r>", "i", "K20N8841"},
      {"set -i NINECHARS\r", "\rERROR\r>", "i", "K20N8841"},
      {"set -i PLOT7\r", "\rOK\r>", "i", "PLOT7"},
      {"set -lat +45.123456\r", "\rOK\r>", "lat", "45.12346"},
      {"set -lat \r", "\rOK\r>", "lat", "0.00000"},
      {"set -long -180.5\r", "\rERROR\r>", "long", "-123.27830"},
      {"set -tz -60\r", "\rERROR\r>", "tz", "-32"},
      {"set -tz 22\r", "\rOK\r>", "tz", "22"},
      {"set -authkey 3F9A0C71D2E84B56A1C0F3E79B2D4C6\r", "\rERROR\r>", "authkey", "3F52C65E740A16177791401A59362780"},
      {"set -authkey 00112233445566778899aabbccddeeff\r", "\rOK\r>", "authkey", "00112233445566778899AABBCCDDEEFF"},
      {"set -ipport 70000\r", "\rERROR\r>", "ipport", "8443"},
      {"set -host logs.example.org\r", "\rOK\r>", "host", "logs.example.org"},
      {"set -site Creek bank, east\r", "\rOK\r>", "site", "Creek bank, east"},
      {"set -w -5\r", "\rERROR\r>", "w", "600"},
      {"set -rver 1234\r", "\rERROR\r>", "rver", "10A5"},
      {"set -rsch 00ff\r", "\rOK\r>", "rsch", "FF"},
  };
  // Cases run in order on one instrument. A refused write must leave the value the previous case
  // stored, which is why each row also checks Setting(word).
  for (const Case& c : cases) {
    EXPECT_EQ(t.client.Command(c.command), c.answer) << c.command;
    EXPECT_EQ(t.sim->Setting(c.word), c.stored) << c.command;
  }
}

TEST(LoggerTest, TheTraitDecidesWhichModulesAnswer) {
  SimUnderTest t;
  SimOptions options;
  options.type = "KV20";
  options.version = "2.02";
  test::StartSim(&t, options);
  // A trait of 254 leaves the radio answering but not the cellular member. At 255 the radio
  // members answer "No Radio" for both get and set instead of ERROR.
  EXPECT_EQ(t.client.Command("set -trait 254\r"), "\rOK\r>");  // radio, no cellular modem
  EXPECT_EQ(t.client.Command("get -apn\r"), "\rERROR\r>");
  EXPECT_EQ(t.client.Command("get -rch\r"), "\r3\r>");
  EXPECT_EQ(t.client.Command("set -trait 255\r"), "\rOK\r>");  // nothing fitted
  EXPECT_EQ(t.client.Command("get -rch\r"), "\rNo Radio\r>");
  EXPECT_EQ(t.client.Command("set -rch 1\r"), "\rNo Radio\r>");
  EXPECT_EQ(t.sim->Setting("trait"), "255");
}

// Seconds since 2000-01-01 of a wall-clock date and time.
int64_t WallSeconds(int y, int mo, int d, int h, int mi, int s) {
  // Zero-initialised, so the fields not set below, such as isdst, start at 0. timegm reads the
  // fields as UTC, so the result does not depend on the local time zone.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Subtracting 946684800 moves the count from the Unix epoch to 2000-01-01, so WallSeconds(2000,
  // 1, 1, 0, 0, 0) is 0.
  return static_cast<int64_t>(timegm(&tm)) - 946684800;
}

TEST(LoggerTest, TimeAndDateClock) {
  SimUnderTest t;
  SimOptions options;
  options.type = "KV20";
  options.version = "2.02";
  test::StartSim(&t, options);
  // Only the text up to the hour is compared, 26 characters, because minutes and seconds run on
  // after start-up.
  EXPECT_EQ(t.client.Command("get -t\r").substr(0, 26), "\rDate\\Time: 2026-01-01 00:");
  EXPECT_EQ(t.client.Command("set -t 13:45:30\r"), "\rOK\r>");
  // The date is set after the time and keeps the time of day, so both together must give 13:45:30
  // on 2027-03-09. The 2-second window allows for time passing during the test.
  EXPECT_EQ(t.client.Command("set -d 2027-3-9\r"), "\rOK\r>");
  const int64_t expected = WallSeconds(2027, 3, 9, 13, 45, 30);
  EXPECT_GE(t.sim->ClockSeconds(), expected);
  EXPECT_LE(t.sim->ClockSeconds(), expected + 2);
  const std::string now = t.client.Command("get -t\r");
  EXPECT_EQ(now.substr(0, 29), "\rDate\\Time: 2027-03-09 13:45:") << now;
  // Refused inputs: 29 February in the non-leap 2027, month 13, hour 24, a time without seconds,
  // and the seconds form on a date clock. The checks after the loop confirm none of them moved the
  // clock.
  for (const char* bad : {"set -d 2027-2-29\r", "set -d 2027-13-1\r", "set -t 24:00:00\r", "set -t 12:30\r",
                          "set -sec 5\r"}) {
    EXPECT_EQ(t.client.Command(bad), "\rERROR\r>") << bad;
  }
  EXPECT_GE(t.sim->ClockSeconds(), expected);
  EXPECT_LE(t.sim->ClockSeconds(), expected + 2);
}

TEST(LoggerTest, SecondsClockOfTheInstrumentRows) {
  // No logger class keeps its clock as seconds; the instruments that do
  // share the scale ClockSeconds reports.
  SimUnderTest t;
  test::StartSim(&t);
  // 851990400 is 9861 days of 86400 seconds after 2000-01-01, which lands on 2026-12-31 at
  // midnight, as the checks below expect.
  EXPECT_EQ(t.client.Command("set -sec 851990400\r"), "\rOK\r>");
  EXPECT_GE(t.sim->ClockSeconds(), WallSeconds(2026, 12, 31, 0, 0, 0));
  EXPECT_LE(t.sim->ClockSeconds(), WallSeconds(2026, 12, 31, 0, 0, 2));
}

// ZQ8 at its default version. Each pass starts fresh, so the fault from the second pass cannot
// reach the first.
TEST(LoggerTest, DataEraseAnswersOkWithThePrompt) {
  for (bool broken : {false, true}) {
    SimUnderTest t;
    SimOptions options;
    options.type = "ZQ8";
    if (broken) options.faults = {"dataflash-fail"};
    test::StartSim(&t, options);
    EXPECT_EQ(t.client.Command("yes\r"), broken ? "\rDataFlash FAIL\r>" : "\rOK\r>");
    // On a failed erase the records the instrument started with, 1440 here, are all still there;
    // on success none remain.
    EXPECT_EQ(t.sim->DataRecords(), broken ? 1440u : 0u);
  }
}

TEST(LoggerTest, UninitialisedLoggerAnswersAnEmptyName) {
  SimUnderTest t;
  SimOptions options;
  options.type = "KV20";
  options.version = "2.02";
  test::StartSim(&t, options);
  // Modify writes the settings store directly. This reaches the empty name that the command line
  // refuses to set, as the next checks show.
  t.sim->Modify([](Device& d) { d.State().settings.values["i"] = ""; });
  EXPECT_EQ(t.client.Command("get -i\r"), "\r\r>");
  EXPECT_EQ(t.client.Command("set -i \r"), "\rERROR\r>");  // the name cannot be emptied by command
  EXPECT_EQ(t.client.Command("set -i FRESH1\r"), "\rOK\r>");
  EXPECT_EQ(t.client.Command("get -i\r"), "\rFRESH1\r>");
}

class OldKv2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    SimOptions options;
    options.type = "KV2";
    options.version = "1.70";
    test::StartSim(&t_, options);
  }
  // Clears stale input, then reads until the answer ends in the given character. This serves
  // answers that do not end at the '>' prompt, such as the '!' of an erase or the '\r' of the
  // radio module.
  std::string Until(const std::string& text, char last) {
    t_.client.Purge();
    t_.client.Write(text);
    return t_.client.ReadUntil([last](const std::string& s) { return !s.empty() && s.back() == last; }, 500);
  }
  SimUnderTest t_;
};

TEST_F(OldKv2Test, RefusesGetAndAnswersShowHertzAndTime) {
  EXPECT_EQ(t_.client.Command("get -ver\r"), "\rERROR\r>");
  EXPECT_EQ(t_.client.Command("get -i\r"), "\rERROR\r>");
  // This firmware reports through show. After the power cycle below, the written ID and wake
  // interval are kept and Resets goes from 0 to 1.
  EXPECT_EQ(t_.client.Command("show\r"), "\rID: K2N4417\rVersion: 1.70\rRadio: 1\rWake: 600\rResets: 0\r>");
  EXPECT_EQ(t_.client.Command("hertz\r"), "\r60\r>");
  // Writes are acknowledged by the bare prompt.
  EXPECT_EQ(t_.client.Command("set -p 50\r"), "\r>");
  EXPECT_EQ(t_.client.Command("set -w 300\r"), "\r>");
  EXPECT_EQ(t_.client.Command("set -i FIELD2\r"), "\r>");
  EXPECT_EQ(t_.client.Command("set -w soon\r"), "\rERROR\r>");
  EXPECT_EQ(t_.client.Command("set -sn X1\r"), "\rERROR\r>");
  EXPECT_EQ(t_.client.Command("hertz\r"), "\r50\r>");
  t_.sim->PowerCycle();
  EXPECT_EQ(t_.client.Command("show\r"), "\rID: FIELD2\rVersion: 1.70\rRadio: 1\rWake: 300\rResets: 1\r>");

  // An hour without a leading zero is accepted. Only the "time" command reads the clock back on
  // this firmware.
  EXPECT_EQ(t_.client.Command("set -t 6:05:00\r"), "\r>");
  EXPECT_EQ(t_.client.Command("set -d 2026-7-4\r"), "\r>");
  EXPECT_EQ(t_.client.Command("time\r").substr(0, 29), "\rDate\\Time: 2026-07-04 06:05:");
  // Only the upper bound is checked, through the difference from the set wall time.
  EXPECT_LE(t_.sim->ClockSeconds() - WallSeconds(2026, 7, 4, 6, 5, 0), 2);
  EXPECT_EQ(t_.client.Command("get -t\r"), "\rERROR\r>");
}

TEST_F(OldKv2Test, EraseEndsWithAnExclamationMark) {
  EXPECT_EQ(Until("yes\r", '!'), "\rData erased OK!");
  EXPECT_EQ(t_.sim->DataRecords(), 0u);
  // The fault is added while the instrument runs, with no error text asked for, and takes effect
  // on the very next erase.
  ASSERT_TRUE(t_.sim->InjectFault("dataflash-fail", nullptr));
  EXPECT_EQ(Until("yes\r", '!'), "\rDataFlash FAIL!");
}

TEST_F(OldKv2Test, TermReachesTheRadioModule) {
  // "term" switches the line through to the radio module, whose AT answers end in '\r' without a
  // prompt. The second "term" returns to the logger.
  EXPECT_EQ(t_.client.Command("term\r"), "\rOK\r>");
  struct Case {
    const char* send;
    const char* answer;
  };
  // ATHP5 and ATDTBEEF are written and ATHP9 is refused. The Setting checks afterwards show the
  // module's values land in the logger's rch and rsch.
  const Case cases[] = {
      {"+++", "OK\r"},      {"ATHP\r", "3\r"},   {"ATDT\r", "1A2B\r"}, {"ATVR\r", "10A5\r"},
      {"ATHP5\r", "OK\r"},  {"ATDTBEEF\r", "OK\r"}, {"ATHP9\r", "ERROR\r"}, {"ATWR\r", "OK\r"},
      {"ATCN\r", "OK\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(Until(c.send, '\r'), c.answer) << c.send;
  EXPECT_EQ(t_.client.Command("term\r"), "\rOK\r>");
  EXPECT_EQ(t_.sim->Setting("rch"), "5");
  EXPECT_EQ(t_.sim->Setting("rsch"), "BEEF");
  EXPECT_EQ(t_.client.Command("show\r").substr(0, 13), "\rID: K2N4417\r");
}

TEST(OldKv2PadcTest, NoPadcUpTo164) {
  // Each version starts fresh. 1.64 refuses both hertz and "set -p", and 1.65 answers hertz with
  // 60.
  RunExchanges({
      {"KV2", "1.64", "hertz\r", "\rERROR\r>"},
      {"KV2", "1.64", "set -p 50\r", "\rERROR\r>"},
      {"KV2", "1.65", "hertz\r", "\r60\r>"},
  });
}

}  // namespace
}  // namespace orlo::sim
