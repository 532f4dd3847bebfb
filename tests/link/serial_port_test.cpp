// The serial driver on real pseudo-terminals: the test plays the device on
// the master side.
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "link/serial_port.h"
#include "link/timing.h"
#include "support/pty_pair.h"

namespace orlo {
namespace {

using test::PtyPair;

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OSOpen(&port, pty.slavePath().c_str(), 0), 1);
  }

  std::string ReadAll(size_t capacity = 256) {
    std::string buf(capacity, '\0');
    size_t got = 0;
    int32_t r = OSRead(&port, buf.data(), capacity, &got);
    EXPECT_GE(r, 0);
    EXPECT_EQ(static_cast<size_t>(r), got);
    buf.resize(got);
    return buf;
  }

  PtyPair pty;
  SerialPort port;
};

TEST_F(SerialPortTest, OpensAt9600WhenNoRateIsGivenAndAppliesRateChanges) {
  EXPECT_EQ(port.baud, 9600);
  EXPECT_EQ(pty.SlaveSpeed(), B9600);

  EXPECT_EQ(OSHostBaud(&port, 57600), 1);
  EXPECT_EQ(port.baud, 57600);
  EXPECT_EQ(pty.SlaveSpeed(), B57600);
  EXPECT_EQ(OSHostBaud(&port, 57600), 0);  // already there: nothing touched
  EXPECT_EQ(OSHostBaud(&port, 12345), kErrOutOfRange);
  EXPECT_EQ(port.baud, 57600);
}

TEST_F(SerialPortTest, ReopeningAnOpenPortClosesItFirst) {
  PortHandle first = port.handle;
  ASSERT_EQ(OSOpen(&port, pty.slavePath().c_str(), 19200), 1);
  EXPECT_NE(port.handle, kNoPortHandle);
  EXPECT_EQ(pty.SlaveSpeed(), B19200);
  // The old descriptor was released: a second owner is still refused only
  // because of the new one.
  (void)first;
  SerialPort other;
  EXPECT_EQ(OSOpen(&other, pty.slavePath().c_str(), 0), kErrPortBusy);
}

TEST_F(SerialPortTest, PortHeldByAnotherOwnerIsReportedBusy) {
  SerialPort second;
  EXPECT_EQ(OSOpen(&second, pty.slavePath().c_str(), 0), kErrPortBusy);
  EXPECT_EQ(OSProbePort(pty.slavePath().c_str()), kErrPortBusy);
  EXPECT_EQ(OSClose(&port), 1);
  EXPECT_EQ(OSProbePort(pty.slavePath().c_str()), 1);

  // Another program that locks the port the usual way.
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(OSOpen(&second, pty.slavePath().c_str(), 0), kErrPortBusy);
  ::close(fd);
  EXPECT_EQ(OSOpen(&second, pty.slavePath().c_str(), 0), 1);
}

TEST(SerialPortOpen, MissingAndNonSerialPathsFailWithCodes) {
  SerialPort port;
  EXPECT_EQ(OSOpen(&port, "/dev/orlobsl-no-such-port", 0), kErrPortNotFound);
  EXPECT_EQ(OSProbePort("/dev/orlobsl-no-such-port"), kErrPortNotFound);
  EXPECT_EQ(OSOpen(&port, "", 0), kErrNoPortName);
  int32_t notATty = OSOpen(&port, "/dev/null", 0);
  EXPECT_LT(notATty, 0);
  EXPECT_NE(notATty, kErrPortBusy);
  EXPECT_EQ(port.handle, kNoPortHandle);
}

TEST(SerialPortClosed, OperationsOnAClosedPortFailWithoutTouchingAnything) {
  SerialPort port;
  size_t n = 99;
  char buf[8];
  EXPECT_EQ(OSClose(&port), 0);
  EXPECT_EQ(OSWrite(&port, "x", 1, &n), kErrPortClosed);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(OSWait(&port, 100, '\r'), kErrPortClosed);
  EXPECT_EQ(OSRead(&port, buf, sizeof buf, &n), kErrOutOfMemory);  // never opened: no buffer
  EXPECT_EQ(OSPurge(&port, 1), 0);
}

TEST_F(SerialPortTest, WriteReachesTheDevice) {
  size_t written = 0;
  EXPECT_EQ(OSWrite(&port, "get -ver\r", 9, &written), 9);
  EXPECT_EQ(written, 9u);
  EXPECT_EQ(pty.DeviceReceives(), "get -ver\r");
}

TEST_F(SerialPortTest, WaitFindsTerminatorAndReadDeliversEverythingGathered) {
  pty.DeviceSends("OK\r>");
  EXPECT_EQ(OSWait(&port, 1000, '\r'), '\r');
  EXPECT_TRUE(port.replyPending);
  // The prompt that came in the same read is delivered too, and no further
  // direct read is made for a whole reply.
  pty.DeviceSends("late");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadAll(), "OK\r>");
  EXPECT_FALSE(port.replyPending);
  EXPECT_EQ(ReadAll(), "late");
}

TEST_F(SerialPortTest, WaitGathersAReplyArrivingInPieces) {
  std::thread device([this] {
    pty.DeviceSends("QHI ");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty.DeviceSends("1.07");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty.DeviceSends("\r\n>");
  });
  EXPECT_EQ(OSWait(&port, 2000, '>'), '>');
  device.join();
  EXPECT_EQ(ReadAll(), "QHI 1.07\r\n>");
}

TEST_F(SerialPortTest, TimedOutWaitKeepsPartialInputForTheNextRead) {
  pty.DeviceSends("OK");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OSWait(&port, 300, '\r'), 0);
  auto took = std::chrono::steady_clock::now() - start;
  // Never gives up before the time-out has passed.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_FALSE(port.replyPending);

  // The read delivers the partial text, then one direct read brings more.
  pty.DeviceSends("+");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadAll(), "OK+");
}

TEST_F(SerialPortTest, ADeviceThatNeverStopsTalkingCannotHoldTheWaitForEver) {
  std::atomic<bool> talking{true};
  std::thread chatter([&] {
    while (talking) {
      pty.DeviceSends(".");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OSWait(&port, 200, '\r'), 0);
  auto took = std::chrono::steady_clock::now() - start;
  talking = false;
  chatter.join();
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  EXPECT_GT(port.waitFill, 0u);  // what came is kept for the next read
}

TEST_F(SerialPortTest, ReadCutsABufferedReplyToTheCapacity) {
  pty.DeviceSends("0123456789\r");
  ASSERT_EQ(OSWait(&port, 1000, '\r'), '\r');
  EXPECT_EQ(ReadAll(4), "0123");
  // The rest of that reply is gone; the next read only sees new input.
  pty.DeviceSends("n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadAll(), "n");
}

TEST_F(SerialPortTest, PurgeDropsQueuedAndBufferedInput) {
  pty.DeviceSends("stale\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(OSPurge(&port, 1), 0);
  EXPECT_EQ(ReadAll(), "");

  pty.DeviceSends("OK");
  EXPECT_EQ(OSWait(&port, 150, '\r'), 0);  // partial text buffered
  EXPECT_EQ(OSPurge(&port, 0), 0);         // any mode empties the buffer
  EXPECT_EQ(port.waitFill, 0u);
}

TEST_F(SerialPortTest, FarSideClosingMidWaitEndsTheWaitWithPortClosed) {
  pty.CloseKeeper();
  std::thread cable([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty.CloseMaster();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OSWait(&port, 5000, '\r'), kErrPortClosed);
  cable.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));

  size_t n = 0;
  char buf[16];
  EXPECT_EQ(OSWrite(&port, "x", 1, &n), kErrPortClosed);
  EXPECT_EQ(OSRead(&port, buf, sizeof buf, &n), kErrPortClosed);
  EXPECT_EQ(OSClose(&port), 1);
}

}  // namespace
}  // namespace orlo
