// The serial line: equal rates carry bytes unchanged, a rate mismatch gives
// junk the way a real UART does, and an unset line carries nothing.
#include <gtest/gtest.h>

#include "sim/line_model.h"

namespace orlo::sim {
namespace {

TEST(LineModelTest, EqualRatesCarryEveryByteUnchanged) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Retime(all, 57600, 57600), all);
  EXPECT_EQ(Retime("", 9600, 57600), "");
}

TEST(LineModelTest, AnUnsetLineCarriesNothing) {
  EXPECT_EQ(Retime("get -ver\r", 0, 9600), "");
  EXPECT_EQ(Retime("get -ver\r", 9600, 0), "");
}

TEST(LineModelTest, MismatchedRatesNeverDeliverTheText) {
  struct Case {
    int32_t send;
    int32_t receive;
  };
  const Case cases[] = {{9600, 57600}, {57600, 9600}, {9600, 19200}, {19200, 9600}, {38400, 57600}, {115200, 9600}};
  for (const std::string text : {"get -ver\r", "\rQHI 1.07\r>", "\rOK\r>", "+12+\r"}) {
    for (const Case& c : cases) {
      const std::string heard = Retime(text, c.send, c.receive);
      EXPECT_NE(heard, text) << c.send << "->" << c.receive;
      EXPECT_EQ(heard.find("OK"), std::string::npos) << c.send << "->" << c.receive;
      // A faster receiver sees more (broken) characters, a slower one fewer.
      if (c.receive > c.send) {
        EXPECT_GT(heard.size(), text.size()) << c.send << "->" << c.receive;
      } else {
        EXPECT_LT(heard.size(), text.size()) << c.send << "->" << c.receive;
      }
    }
  }
}

TEST(LineModelTest, ALongStartBitReadsAsFramingErrors) {
  // A 0x00 at 9600 holds the line low for nine 57600-baud bit times: the
  // fast receiver gets a byte with a low stop bit, delivered as 0x00.
  const std::string heard = Retime(std::string(1, '\0'), 9600, 57600);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], '\0');
}

TEST(LineModelTest, WireTimeIsTenBitsPerByte) {
  EXPECT_EQ(WireMicros(96, 9600), 100000u);
  EXPECT_EQ(WireMicros(10, 0), 0u);
}

}  // namespace
}  // namespace orlo::sim
