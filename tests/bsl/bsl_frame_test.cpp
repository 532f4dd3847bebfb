/*
 * Checks the loader frame builder and its checksum against known frames, and the hex printing of
 * value lists. The expected frames show the layout: command, payload, a point, four hex digits of
 * the sum and a carriage return. The sum starts at 46, the code of the point, and adds the command
 * and each payload character.
 */
#include "bsl/bsl_frame.h"

#include <cstring>

#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(BSLFrame, KnownFrames) {
  struct Case {
    char command;
    const char* payload;
    const char* frame;
  };
  const Case cases[] = {
      {'g', "", "g.0095\r"},            // 46 + 103 = 149
      {'@', "2100", "@2100.0131\r"},    // 46 + 64 + 50 + 49 + 48 + 48 = 305
      {'X', "02100", "X02100.0179\r"},  // five-digit address
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildBSLFrame(c.command, c.payload, std::strlen(c.payload)), c.frame) << c.frame;
  }
  // Bytes above 127 count as negative (signed bytes).
  const char high[] = {'\xFF'};
  EXPECT_EQ(BSLFrameChecksum('W', high, 1), 46u + 'W' - 1u);
  // The sum wraps at 65535.
  std::string many(1000, 'F');
  // 1000 * 'F' is 70000, so the sum 46 + 87 + 70000 = 70133 passes 65535 and the expected value is
  // 70133 - 65535 = 4598.
  EXPECT_EQ(BSLFrameChecksum('W', many.data(), many.size()), (46u + 'W' + 1000u * 'F') % 65535u);
}

TEST(BSLFrame, ValuesArePrintedWithFourOrFiveDigits) {
  const uint32_t values[] = {0x2100, 0xFFFE, 0x1FE00};
  EXPECT_EQ(FormatBSLValues(values, 2, false), "2100FFFE");
  // With the wide flag each value takes five digits: 02100, 0FFFE and 1FE00.
  EXPECT_EQ(FormatBSLValues(values, 3, true), "021000FFFE1FE00");
  EXPECT_EQ(FormatBSLValues(values, 0, true), "");
}

}  // namespace
}  // namespace orlo
