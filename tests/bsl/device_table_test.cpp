/*
 * Checks the device table in three ways: reading an identity reply of the form "CODE major.minor",
 * filling an identity from one table row, and looking codes and names up in both directions.
 * ParseIdentityReply matches the reply's first word, lower case included, against the reply codes.
 * It reads the version as major times 100 plus up to two minor digits, keeps a capped copy of the
 * reply, and fills the identity from the matched row, or from row 0 when nothing matches.
 * FillIdentity copies a row's flags, memory map, loader baud and version window. Types outside the
 * table fall back to row 0, "UNKNOWN".
 */
#include "bsl/device_table.h"

#include <gtest/gtest.h>

#include <string>

#include "link/result_codes.h"

namespace orlo {
namespace {

// One parameter row: the reply text and the result, type, version and updatable flag it must give.
struct ReplyCase {
  const char* reply;
  int32_t result;
  uint8_t type;
  uint32_t version;
  bool updatable;
};

// Lets gtest name a failing parameter by its reply text instead of dumping the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << '"' << c.reply << '"'; }

class ParseReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseReplyTest, FillsTypeVersionAndKeepsReply) {
  const ReplyCase& c = GetParam();
  DeviceIdentity id;
  id.flashFirst = 0xDEAD;  // stale content must be cleared by the fill
  EXPECT_EQ(ParseIdentityReply(c.reply, &id), c.result);
  EXPECT_EQ(id.type, c.type);
  EXPECT_EQ(id.version, c.version);
  EXPECT_EQ(id.updatable, c.updatable);
  // The name follows the parsed type, so an unmatched word gets row 0's name.
  EXPECT_EQ(id.name, DeviceDisplayName(c.type));
  EXPECT_EQ(id.reply, c.reply);
  // Every case here, unknown words included, must overwrite the flash start, so the fill runs even
  // when the type comes out 0.
  EXPECT_NE(id.flashFirst, 0xDEADu);
}

// Worked cases: "kv20 1.03" gives 1 * 100 + 03 = 103 and is updatable, while "1.02" is not, so
// type 3 turns updatable at 103. "QHI 2.1" gives 210 because a missing second digit counts as 0.
// An unknown word with a readable version fails but still stores version 100. A reply with no
// point succeeds with type 0 and version 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseReplyTest,
    ::testing::Values(
        ReplyCase{"kv20 1.03", kOk, 3, 103, true},          // lower case word, at the threshold
        ReplyCase{"KV20 1.02", kOk, 3, 102, false},         // below the threshold
        ReplyCase{"QHI 1.08", kOk, 23, 108, true},
        ReplyCase{"QHI 1.08\r\n", kOk, 23, 108, true},      // as it comes off the wire
        ReplyCase{"  QHI   1. 0 8", kOk, 23, 108, true},    // blanks skipped before numbers
        ReplyCase{"QHI 2.1", kOk, 23, 210, true},           // missing second digit counts 0
        ReplyCase{"QHI 12.345", kOk, 23, 1234, true},       // only two digits after the point
        ReplyCase{"KV2 9.99", kOk, 1, 999, false},          // never updatable
        ReplyCase{"ZZZ 1.00", kErrNotUnderstood, 0, 100, false},
        ReplyCase{"END 1.00", kErrNotUnderstood, 0, 100, false},      // closing code never matches
        ReplyCase{"UNKNOWN 1.00", kErrNotUnderstood, 0, 100, false},  // row 0 is not a reply code
        ReplyCase{"QHI 2", kOk, 0, 0, false},               // no point: unknown, but success
        ReplyCase{"hello", kOk, 0, 0, false}));

// An unreadable version refuses the whole reply before anything is written, so the row 14 identity
// and its "before" reply survive. The last case overflows: 42949673 * 100 = 4294967300, one above
// the 32-bit maximum of 4294967295.
TEST(ParseIdentityReply, UnreadableReplyLeavesIdentityUntouched) {
  for (const char* reply : {"QHI x.1", "QHI 2.", "QHI 2.x", ".", " . ", "QHI -1.05",
                            "QHI 99999999999999999999.05", "QHI 42949673.00"}) {
    SCOPED_TRACE(reply);
    DeviceIdentity id;
    FillIdentity(14, 150, &id);
    id.reply = "before";
    EXPECT_EQ(ParseIdentityReply(reply, &id), kErrNotUnderstood);
    EXPECT_EQ(id.type, 14);
    EXPECT_EQ(id.version, 150u);
    EXPECT_EQ(id.reply, "before");
  }
}

// A null or empty reply and a null identity are all refused with kErrMissingArgument.
TEST(ParseIdentityReply, MissingArguments) {
  DeviceIdentity id;
  EXPECT_EQ(ParseIdentityReply(nullptr, &id), kErrMissingArgument);
  EXPECT_EQ(ParseIdentityReply("", &id), kErrMissingArgument);
  EXPECT_EQ(ParseIdentityReply("QHI 1.08", nullptr), kErrMissingArgument);
}

TEST(ParseIdentityReply, OverLongWordAndReplyAreSafe) {
  // A word of more than 31 characters whose first 31 spell nothing known,
  // and one whose first three spell a code: neither may match.
  const std::string longWord(200, 'Q');
  DeviceIdentity id;
  EXPECT_EQ(ParseIdentityReply((longWord + " 1.08").c_str(), &id), kErrNotUnderstood);
  EXPECT_EQ(id.type, 0);
  EXPECT_EQ(id.version, 108u);
  // The stored reply is cut to kMaxStoredReply characters even though the word itself was 200
  // long.
  EXPECT_EQ(id.reply.size(), kMaxStoredReply);
  EXPECT_EQ(id.reply, longWord.substr(0, kMaxStoredReply));

  // The word runs to the blank, so "QHI" followed by 40 X's is one long word and the code at its
  // start does not match.
  const std::string qhiPrefixed = "QHI" + std::string(40, 'X') + " 1.08";
  EXPECT_EQ(ParseIdentityReply(qhiPrefixed.c_str(), &id), kErrNotUnderstood);
  EXPECT_EQ(id.type, 0);
}

TEST(FillIdentity, TalvenRowMatchesTable) {
  DeviceIdentity id;
  FillIdentity(kTargetDeviceType, 108, &id);
  EXPECT_EQ(id.type, 23);
  EXPECT_EQ(id.name, "TALVEN");
  EXPECT_EQ(id.version, 108u);
  EXPECT_TRUE(id.savesSettings);
  EXPECT_TRUE(id.erasesData);
  EXPECT_TRUE(id.checksBattery);
  EXPECT_FALSE(id.needsLogin);
  EXPECT_TRUE(id.setsClock);
  EXPECT_FALSE(id.postInit);
  EXPECT_FALSE(id.followUp);
  EXPECT_TRUE(id.extendedAddressing);
  // Row 23 waits 8000 ms after a restart; the unknown row waits 7000 ms.
  EXPECT_EQ(id.restartWaitMs, 8000u);
  EXPECT_EQ(id.flashFirst, 0x2100u);
  EXPECT_EQ(id.flashLast, 0x1FF00u);
  EXPECT_EQ(id.infoStart, 0x1000u);
  EXPECT_EQ(id.infoSegments, 3u);
  EXPECT_EQ(id.infoSegmentBytes, 64u);
  EXPECT_EQ(id.loaderBaud, 57600u);
  EXPECT_TRUE(id.updatable);
  EXPECT_EQ(id.sensorType, 0u);
  EXPECT_FALSE(id.versionWindowApplies);
  EXPECT_TRUE(id.reply.empty());
  EXPECT_STREQ(DeviceReplyCode(kTargetDeviceType), "QHI");
}

// Row 10 at version 999 is updatable, with a map reaching above 0xFFFF, hence extended addressing,
// and a 9600 baud loader.
TEST(FillIdentity, DigitalSensorFixedMap) {
  DeviceIdentity id;
  FillIdentity(10, 999, &id);
  EXPECT_TRUE(id.extendedAddressing);
  EXPECT_EQ(id.flashFirst, 0x8000u);
  EXPECT_EQ(id.flashLast, 0x88000u);
  EXPECT_EQ(id.infoStart, 0x1800u);
  EXPECT_EQ(id.infoSegments, 4u);
  EXPECT_EQ(id.infoSegmentBytes, 128u);
  EXPECT_EQ(id.loaderBaud, 9600u);
  EXPECT_EQ(id.sensorType, 93u);
  EXPECT_TRUE(id.updatable);
  EXPECT_FALSE(id.versionWindowApplies);
}

struct WindowCase {
  uint32_t type;
  bool applies;
  uint32_t low;
  uint32_t high;
};

// Only rows 15 and 22 carry a version window; the others have both limits at 0.
TEST(FillIdentity, VersionWindows) {
  for (const WindowCase& c : {WindowCase{15, true, 202, 999}, WindowCase{22, true, 200, 299},
                              WindowCase{14, false, 0, 0}, WindowCase{23, false, 0, 0}}) {
    SCOPED_TRACE(c.type);
    DeviceIdentity id;
    FillIdentity(c.type, 1000, &id);
    EXPECT_EQ(id.versionWindowApplies, c.applies);
    EXPECT_EQ(id.lowestVersion, c.low);
    EXPECT_EQ(id.highestVersion, c.high);
  }
  // Row 15 at version 1000 lies above its window.
  DeviceIdentity id;
  FillIdentity(15, 1000, &id);
  // The fill keeps version 1000 although it lies above the highest version, 999; it neither clamps
  // nor refuses it.
  EXPECT_GT(id.version, id.highestVersion);
}

// 0 and 25 or more are outside the table. 279 is 23 modulo 256, so its case shows the type is not
// cut to a byte before lookup. The stale updatable flag and sensor type set beforehand must be
// cleared.
TEST(FillIdentity, OutOfRangeTypeIsUnknown) {
  for (uint32_t type : {0u, 25u, 26u, 255u, 256u + 23u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    DeviceIdentity id;
    id.updatable = true;
    id.sensorType = 93;
    FillIdentity(type, 500, &id);
    EXPECT_EQ(id.type, 0);
    EXPECT_EQ(id.name, "UNKNOWN");
    EXPECT_FALSE(id.updatable);
    EXPECT_EQ(id.sensorType, 0u);
    EXPECT_EQ(id.restartWaitMs, 7000u);
  }
}

TEST(DeviceTable, CodesAndNamesLookUp) {
  // Every row from 1 upward round-trips through its own reply code.
  for (int t = 1; t < kDeviceTableRows; ++t) {
    EXPECT_EQ(FindDeviceTypeByCode(DeviceReplyCode(static_cast<uint32_t>(t))), t);
  }
  EXPECT_EQ(FindDeviceTypeByCode("QHI"), 23);
  EXPECT_EQ(FindDeviceTypeByCode("ORVID-TE"), 10);
  EXPECT_EQ(FindDeviceTypeByCode("qhi"), 0);  // callers upper-case first
  EXPECT_EQ(FindDeviceTypeByCode("UNKNOWN"), 0);
  // "END" closes the table and never counts as a code.
  EXPECT_EQ(FindDeviceTypeByCode("END"), 0);
  EXPECT_EQ(FindDeviceTypeByCode(""), 0);
  EXPECT_EQ(FindDeviceTypeByCode(nullptr), 0);
  EXPECT_STREQ(DeviceReplyCode(25), "UNKNOWN");
  EXPECT_STREQ(DeviceDisplayName(10), "Digital Sensor");
  EXPECT_STREQ(DeviceDisplayName(99), "UNKNOWN");
}

}  // namespace
}  // namespace orlo
