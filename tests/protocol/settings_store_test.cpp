// Record names, their order, and records read from a settings file's text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/instrument_link.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_store.h"

namespace orlo {
namespace {

std::vector<std::string> Values(const RecordSet& set) {
  std::vector<std::string> out;
  for (const Record& r : set.records) out.push_back(r.value);
  return out;
}

TEST(RecordNames, EqnNamesComeFromTheFirstWord) {
  RecordSet set;
  set.records = {{"", "Acid_Test`2 1.0 2.0"}, {"", "Tall"}, {"", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 1"}};
  ASSERT_EQ(ExtractNames(nullptr, &set, kRecordsEqn), 1);
  EXPECT_EQ(set.records[0].name, "Acid Test,2");
  EXPECT_EQ(set.records[1].name, "Tall");
  EXPECT_EQ(set.records[2].name, "ABCDEFGHIJKLMNOPQRST");
}

TEST(RecordNames, UserNamesAreTheFourthDecodedField) {
  RecordSet set;
  set.records = {
      {"", "MQkyCTMJQWxwaGEJOQ=="},          // 1 2 3 Alpha 9
      {"", "MQkyCTMJTG9uZ05hbWUxMjM0"},      // 1 2 3 LongName1234 (no tab after)
      {"", "MQkyCTM="},                      // 1 2 3: fewer than three tabs
      {"", "MQkyCTMJ"},                      // 1 2 3 and an empty fourth field
  };
  ASSERT_EQ(ExtractNames(nullptr, &set, kRecordsUser), 1);
  EXPECT_EQ(set.records[0].name, "Alpha");
  EXPECT_EQ(set.records[1].name, "LongName1");
  EXPECT_EQ(set.records[2].name, "");
  EXPECT_EQ(set.records[3].name, "");

  RecordSet empty;
  EXPECT_EQ(ExtractNames(nullptr, &empty, kRecordsUser), kErrMissingArgument);
  EXPECT_EQ(ExtractNames(nullptr, &set, 3), kErrOutOfRange);
}

TEST(RecordNames, Base64DecodesGroupsOfFour) {
  EXPECT_EQ(DecodeBase64("QWxwaGE="), "Alpha");
  EXPECT_EQ(DecodeBase64("YWI/Lw=="), "ab?/");
  EXPECT_EQ(DecodeBase64("YW"), "");  // an incomplete group gives nothing
}

TEST(RecordOrder, SortedByNameWithEqualNamesReversed) {
  RecordSet set;
  set.records = {{"", "beta 1"}, {"", "Alpha 2"}, {"", "BETA 3"}, {"", "al 4"}, {"", "alpha 5"}};
  ASSERT_EQ(AlphabetizeRecords(nullptr, &set, kRecordsEqn), 1);
  // A name that ends first sorts first; of two names equal but for letter
  // case the later record moves ahead.
  EXPECT_EQ(Values(set), (std::vector<std::string>{"al 4", "alpha 5", "Alpha 2", "BETA 3", "beta 1"}));
}

TEST(RecordsFromFile, ReadsNumberedKeysUntilOneIsMissing) {
  DiagLog log(nullptr, kLogNone);
  InstrumentLink link(&log);
  const std::string text =
      "type=\"MS4\"\r\nuser00=\"a\"\r\nuser01=\"b\"\r\nuser03=\"d\"\r\nxuser02=\"x\"\r\neqn00=\"\"\r\n";
  RecordSet set;
  EXPECT_EQ(GetRecords_File(&link, &set, kRecordsUser, text), 1);
  EXPECT_EQ(Values(set), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(GetRecords_File(&link, &set, kRecordsEqn, text), 1);
  EXPECT_TRUE(set.records.empty());  // eqn00 is empty: nothing to read
  EXPECT_EQ(GetRecords_File(&link, &set, kRecordsEqn, "type=\"MS4\"\r\n"), 0);
}

}  // namespace
}  // namespace orlo
