// How a loader command's reply is read, with the test playing the loader on
// a pseudo-terminal.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "bsl/host_bsl.h"
#include "link/result_codes.h"
#include "link/timing.h"
#include "support/pty_pair.h"

namespace orlo {
namespace {

TEST(BSLCommand, RepliesAreJudgedByTheirFirstTwoCharacters) {
  struct Case {
    const char* reply;  // nullptr: the loader stays silent
    int32_t result;
  };
  const Case cases[] = {
      {"+\r", 2}, {"+12+\r", 5}, {"x+\r", 3}, {"-\r", -1}, {"?\r", -1}, {"ERROR\r", -1}, {nullptr, kErrPortClosed},
  };
  SetTestWaitDivisor(10);
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  HostBSL host(nullptr);
  ASSERT_EQ(OSOpen(&host.port, pty.slavePath().c_str(), 57600), 1);
  host.portOpen = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply ? c.reply : "(silent)");
    std::thread loader([&] {
      std::string frame = pty.DeviceReceives(300);
      EXPECT_EQ(frame, "g.0095\r");
      if (c.reply) pty.DeviceSends(c.reply);
    });
    char reply[kBSLReplyBytes + 4];
    uint32_t elapsed = 0;
    EXPECT_EQ(host.BSLCommand('g', nullptr, 0, '\r', reply, &elapsed), c.result);
    loader.join();
    if (c.reply) {
      EXPECT_STREQ(reply, c.reply);
    }
  }
  SetTestWaitDivisor(1);
}

}  // namespace
}  // namespace orlo
