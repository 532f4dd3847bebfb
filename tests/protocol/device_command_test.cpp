// The request/reply exchange and the value helpers against a scripted device
// on a pseudo-terminal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "link/serial_port.h"
#include "protocol/device_channel.h"
#include "protocol/device_connect.h"
#include "link_fixture.h"

namespace orlo {
namespace {

using test::Reply;

// The fixture opens the channel's port on the pseudo-terminal's slave side at 9600 baud and allows
// three tries, so every repeated case below expects at most three sends of one command.
class ChannelTest : public test::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // OSOpen must return 1; the assertion stops SetUp, so no case runs on an unopened port.
    ASSERT_EQ(OSOpen(&channel.port, pty.slavePath().c_str(), 9600), 1);
    channel.tries = 3;
  }
  DeviceChannel channel{&log};
};

// One row of the exchange table: the device gives the replies in order, one per send; result is
// what DeviceCommand returns, sends how often the device heard the command, reply the text left in
// the caller's string.
struct ExchangeCase {
  const char* name;
  std::vector<std::string> replies;  // "" is silence
  size_t capacity;
  // On success this is the reply's byte count, e.g. the full size of Reply("12.5"), even when the
  // kept text is cut.
  int32_t result;
  int sends;
  std::string reply;
};

// The rows show that silence or refusal is retried up to the three tries, an echo or an empty
// answer ends at once, and silence mixed with a refusal gives kErrNoAnswer. A capacity of 5 keeps
// 4 bytes, and a capacity of 0 keeps none.
TEST_F(ChannelTest, ExchangeRules) {
  const std::string answer = Reply("12.5");
  const int32_t answerBytes = static_cast<int32_t>(answer.size());
  const std::vector<ExchangeCase> cases = {
      {"answer", {answer}, 64, answerBytes, 1, answer},
      {"echo ends after one try", {"get -x\r\n>"}, 64, kErrDeviceEchoes, 1, ""},
      {"silence on every try", {""}, 64, kErrPortClosed, 3, ""},
      {"ERROR", {Reply("ERROR")}, 64, kErrCommandRefused, 3, ""},
      {"question mark", {Reply("?")}, 64, kErrCommandRefused, 3, ""},
      {"Unsupported", {Reply("Unsupported")}, 64, kErrCommandRefused, 3, ""},
      {"empty answer", {"\r\r>"}, 64, kErrEmptyAnswer, 1, ""},
      {"longer than the capacity", {answer}, 5, answerBytes, 1, answer.substr(0, 4)},
      {"no reply buffer wanted", {answer}, 0, answerBytes, 1, ""},
      {"silent, then answered", {"", answer}, 64, answerBytes, 2, answer},
      {"refused, then answered", {Reply("ERROR"), answer}, 64, answerBytes, 2, answer},
      {"silence only on some tries", {"", Reply("ERROR"), ""}, 64, kErrNoAnswer, 3, ""},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log makes Count see only this case's sends.
    device.ClearLog();
    device.Answer("get -x", c.replies);
    // Seeded so each case proves the string is overwritten, even with "" on failure.
    std::string reply = "left over";
    uint32_t ms = 0;
    EXPECT_EQ(DeviceCommand(&channel, "get -x\r", '>', 2000, &reply, c.capacity, &ms), c.result);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(device.Count("get -x"), c.sends);
  }
}

// Trace mode 3 passes both the sent command and the whole reply to the hook, in that order.
TEST_F(ChannelTest, TracesWhatTheModeAsksFor) {
  device.Answer("get -x", {Reply("1")});
  std::vector<std::string> traced;
  channel.trace = [&](std::string_view t) { traced.emplace_back(t); };
  channel.options.traceMode = 3;
  std::string reply;
  ASSERT_GT(DeviceCommand(&channel, "get -x\r", '>', 2000, &reply, 64), 0);
  EXPECT_EQ(traced, (std::vector<std::string>{"get -x\r", Reply("1")}));
}

// One reply to "get -v" with the capacity given, GetValueString's result and the value left in the
// string.
struct TextCase {
  const char* name;
  std::string reply;
  size_t capacity;
  int32_t result;
  std::string value;
};

TEST_F(ChannelTest, GetValueStringReadsTheValueLine) {
  // A value of 600 characters fits the 1024 capacity, so only the reply's own limit can reject it.
  const std::string longValue(600, 'a');
  const std::vector<TextCase> cases = {
      {"CR LF framing", Reply("ABC 12"), 32, 1, "ABC 12"},
      {"CR framing", "\rABC\r>", 32, 1, "ABC"},
      // A value is never kept cut: written back it would replace the
      // instrument's own with a part of it.
      {"longer than the capacity", Reply("ABCDEFG"), 5, kErrNotUnderstood, ""},
      {"exactly the capacity", Reply("ABCD"), 5, 1, "ABCD"},
      // Refusals are told by the answer's form, not by a character of a
      // value.
      {"question mark inside a value", Reply("who? field"), 32, 1, "who? field"},
      {"refusal words inside a value", Reply("no ERROR, Unsupported"), 32, 1, "no ERROR, Unsupported"},
      {"question mark answer", "\r?\r>", 32, kErrCommandRefused, ""},
      {"unsupported answer", Reply("Unsupported command"), 32, kErrCommandRefused, ""},
      {"error with a message", Reply("ERROR: bad index"), 32, kErrCommandRefused, ""},
      {"only the prompt", "\r\n>", 32, kErrNotUnderstood, ""},
      {"empty value", Reply(""), 32, kErrNotUnderstood, ""},
      {"refused", Reply("ERROR"), 32, kErrCommandRefused, ""},
      // The value does not fit the reply: the cut text is not taken as it.
      {"longer than the reply", Reply(longValue), 1024, kErrNotUnderstood, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    device.Answer("get -v", {c.reply});
    std::string value = "left over";
    EXPECT_EQ(GetValueString(&channel, "get -v", 2000, &value, c.capacity), c.result);
    EXPECT_EQ(value, c.value);
  }
}

// A number is read after leading spaces and before trailing text; a reply without digits or with
// no answer leaves the value as it was.
TEST_F(ChannelTest, GetValueLongReadsANumber) {
  struct Case {
    std::string reply;
    int32_t result;
    long value;
  };
  const std::vector<Case> cases = {
      {Reply("123"), 1, 123},
      {Reply("-45"), 1, -45},
      {Reply("  7 units"), 1, 7},
      {Reply("abc"), kErrNotUnderstood, 99},
      {"", kErrPortClosed, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    device.Answer("get -n", {c.reply});
    // Seeded with 99 so the failing rows show the value untouched.
    long value = 99;
    EXPECT_EQ(GetValueLong(&channel, "get -n", 2000, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  // Silence is not asked again: DeviceCommand already used its tries.
  EXPECT_EQ(device.Count("get -n"), 1 + 1 + 1 + 3 + 3);
}

}  // namespace
}  // namespace orlo
