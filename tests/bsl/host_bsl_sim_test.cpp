// The loader host against the simulated instrument over a pseudo-terminal.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "bsl/device_table.h"
#include "bsl/host_bsl.h"
#include "fwgen/firmware_gen.h"
#include "link/result_codes.h"
#include "support/sim_fixture.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// Runs a real host against the simulated instrument. The log file is named by process id and test
// name, so tests never share a log; it is removed before and after each test. The identity for row
// 23 at version 108 supplies the baud and memory map used by Connect and Program.
class HostBSLSimTest : public test::SimInstrumentTest {
 protected:
  void SetUp() override {
    SimInstrumentTest::SetUp();
    logPath = (fs::temp_directory_path() /
               ("orlo-bsl-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                  .string();
    fs::remove(logPath);
    log = std::make_unique<DiagLog>(logPath.c_str(), kLogTrace);
    host = std::make_unique<HostBSL>(log.get());
    ASSERT_EQ(host->constructionError, 0);
    FillIdentity(kTargetDeviceType, 108, &identity);
  }
  void TearDown() override {
    // The host is destroyed first, while the simulator it talks to still exists.
    host.reset();
    SimInstrumentTest::TearDown();
    fs::remove(logPath);
  }

  std::string LogText() const {
    std::ifstream in(logPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Uses the row's loader baud, 57600; on success the result is the loader version.
  int32_t Connect() { return host->BSLConnect(port.c_str(), identity.loaderBaud, true, 3); }

  // Erases the info segments, erases flash, uploads the image and sends the vectors, in that
  // order. The first negative result is returned unchanged.
  int32_t Program() {
    int32_t rc = host->BSLEraseINFO(identity.infoStart, identity.infoSegments, identity.infoSegmentBytes,
                                    identity.extendedAddressing);
    if (rc < 0) return rc;
    rc = host->BSLEraseFlash(identity.flashFirst, identity.flashLast, identity.extendedAddressing);
    if (rc < 0) return rc;
    rc = host->BSLSendFirmware(identity.extendedAddressing);
    if (rc < 0) return rc;
    return host->BSLSendVectors();
  }

  // Compares every record of the carried image and all 16 vectors with what the simulator now
  // holds.
  void ExpectFlashHoldsCarriedImage() {
    fwgen::FirmwareImage image = fwgen::MakeCarriedImage();
    for (const fwgen::ImageRecord& r : image.records) {
      EXPECT_EQ(instrument->ReadFlash(r.address, r.bytes.size()), r.bytes) << std::hex << r.address;
    }
    auto vectors = instrument->Vectors();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(vectors[i], image.vectors[i]) << i;
  }

  std::string logPath;
  std::unique_ptr<DiagLog> log;
  std::unique_ptr<HostBSL> host;
  DeviceIdentity identity;
};

TEST_F(HostBSLSimTest, ConnectsFromRunningFirmwareAndReadsTheLoaderVersion) {
  StartSim();
  EXPECT_EQ(Connect(), 12);
  EXPECT_EQ(host->loaderVersion, 12);
  EXPECT_EQ(instrument->CurrentMode(), sim::Mode::kLoaderConnected);
  EXPECT_EQ(host->port.baud, 57600);
  EXPECT_NE(LogText().find("BSLConnect connected to device running OrloBSL version 12"), std::string::npos);
  // The first disconnect closes the session and returns 1; a second has nothing to close and
  // returns 0.
  EXPECT_EQ(host->BSLDisconnect(), 1);
  EXPECT_EQ(host->BSLDisconnect(), 0);
}

TEST_F(HostBSLSimTest, TakesOverALoaderLeftActiveOrWaiting) {
  StartSim();
  ASSERT_EQ(Connect(), 12);
  host->BSLDisconnect();
  // A second session finds the loader still connected from the first.
  HostBSL second(log.get());
  EXPECT_EQ(second.BSLConnect(port.c_str(), identity.loaderBaud, false, 3), 12);
  second.BSLDisconnect();

  // After a power cycle the cut-off device waits in its loader (its vector
  // segment was erased when the host connected).
  instrument->PowerCycle();
  EXPECT_EQ(instrument->CurrentMode(), sim::Mode::kLoaderWaiting);
  HostBSL third(log.get());
  // At 9600 baud the check finds the device waiting in its loader and reports kErrLoaderWaiting
  // instead of connecting.
  EXPECT_EQ(third.BSLCheck(port.c_str(), 9600), kErrLoaderWaiting);
  third.BSLDisconnect();
  EXPECT_EQ(third.BSLConnect(port.c_str(), identity.loaderBaud, false, 3), 12);
}

TEST_F(HostBSLSimTest, RefusesADeviceWithoutLoader) {
  // With "no-loader" the connect fails with kErrNoLoader, closes the port again and leaves the
  // device running its firmware.
  StartSim("QHI", "1.07", {"no-loader"});
  EXPECT_EQ(Connect(), kErrNoLoader);
  EXPECT_FALSE(host->portOpen);
  EXPECT_EQ(instrument->CurrentMode(), sim::Mode::kFirmware);
}

TEST_F(HostBSLSimTest, ProgramsTheCarriedImageAndTheDeviceBootsIt) {
  StartSim();
  ASSERT_EQ(instrument->RunningFirmware(), "QHI 1.07");
  std::vector<char> kinds;
  // Records the kind of each progress call; returning true lets the operation go on.
  host->SetProgressHook([&](int32_t, int32_t, int, char kind) {
    kinds.push_back(kind);
    return true;
  });
  ASSERT_EQ(Connect(), 12);
  ASSERT_GT(Program(), 0);
  host->BSLDisconnect();
  ExpectFlashHoldsCarriedImage();
  ASSERT_TRUE(instrument->WaitForMode(sim::Mode::kFirmware, 5000));
  EXPECT_EQ(instrument->RunningFirmware(), "QHI 1.08");
  // Erase reported every tenth segment, upload every 512 characters.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'X'), 24 + 1);
  // 156328 / 512 is 305 in integer division, so the upload must report 305 + 1 + 1 = 307 times.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'W'), 156328 / 512 + 1 + 1);
}

TEST_F(HostBSLSimTest, ABlockThatFailsOnceIsReaddressedAndSentAgain) {
  // The simulator fails one block once. The host must send that block's address again and repeat
  // it, and the flash must still match in full.
  StartSim("QHI", "1.07", {"block-fail=3"});
  ASSERT_EQ(Connect(), 12);
  ASSERT_GT(Program(), 0);
  host->BSLDisconnect();
  ExpectFlashHoldsCarriedImage();
  EXPECT_NE(LogText().find("BSLSendAddress (02600) successful"), std::string::npos);
}

TEST_F(HostBSLSimTest, CancelFromTheProgressHookStopsTheUpload) {
  StartSim();
  int calls = 0;
  // Only upload calls are counted; the fifth returns false, and that cancels the upload.
  host->SetProgressHook([&](int32_t, int32_t, int, char kind) { return kind != 'W' || ++calls < 5; });
  ASSERT_EQ(Connect(), 12);
  ASSERT_GT(host->BSLEraseFlash(identity.flashFirst, identity.flashLast, true), 0);
  EXPECT_EQ(host->BSLSendFirmware(true), kErrCancelled);
  EXPECT_EQ(calls, 5);
  // The cancel shows in the log as error -40, the value of kErrCancelled.
  EXPECT_NE(LogText().find("BSLSendFirmware failed with error -40"), std::string::npos);
  // Nothing past the cancel point was written.
  EXPECT_EQ(instrument->ReadFlash(0x2400 + 4 * 256, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

// Arguments are checked before anything is sent. With no port, a command gives kErrPortClosed. An
// empty port name gives kErrMissingArgument. A flash start of 0xFA00, where the decoder drops the
// loader's own area, gives kErrOutOfRange.
TEST_F(HostBSLSimTest, CommandsNeedAnOpenPortAndBoundedArguments) {
  char reply[32];
  EXPECT_EQ(host->BSLCommand('g', nullptr, 0, '\r', reply, nullptr), kErrPortClosed);
  EXPECT_EQ(host->BSLConnect("", 57600, false, 3), kErrMissingArgument);
  EXPECT_EQ(host->BSLEraseFlash(0xFA00, 0x1FF00, true), kErrOutOfRange);
  StartSim();
  ASSERT_EQ(Connect(), 12);
  std::string big(513, 'A');
  // 513 payload characters is one over the 512 limit.
  EXPECT_EQ(host->BSLCommand('W', big.data(), big.size(), '\r', reply, nullptr), kErrOutOfRange);
  std::vector<uint32_t> values(129, 0);
  // 129 values is one over the 128 limit.
  EXPECT_EQ(host->BSLCommand('X', values.data(), values.size(), '\r', reply, nullptr, false), kErrOutOfRange);
  // A record above 0xFFFF cannot be addressed with four digits: refused
  // before anything is written.
  EXPECT_EQ(host->BSLSendFirmware(false), kErrOutOfRange);
}

}  // namespace
}  // namespace orlo
