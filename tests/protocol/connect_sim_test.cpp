// Connecting to the simulated instrument: identification of several
// instrument types, what the connect reports when something else answers,
// baud rate negotiation and the access-code login.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/result_codes.h"
#include "protocol/device_connect.h"
#include "sim_link.h"

namespace orlo {
namespace {

using test::SimLinkTest;

TEST_F(SimLinkTest, IdentifiesInstrumentTypes) {
  struct Case {
    const char* replyCode;
    const char* version;
    uint8_t row;
    const char* displayName;
    uint32_t versionNumber;
    uint8_t classCode;  // the command channel's device class
  };
  const std::vector<Case> cases = {
      {"QHI", "1.07", 23, "TALVEN", 107, kClassUnknown},
      {"TQP", "1.30", 7, "TQ5 Plus", 130, kClassUnknown},
      {"MS4", "2.05", 15, "Moistra 4", 205, kClassUnknown},
      {"VCD", "1.02", 13, "VCD", 102, kClassVCD},
      {"VR", "1.20", 14, "Veritor", 120, kClassVeritor},
      {"MLITE", "1.18", 6, "Moistra Lite", 118, kClassUnknown},
      {"KV20", "2.01", 3, "Kv20", 201, kClassKv20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replyCode);
    StartSim(c.replyCode, c.version);
    ASSERT_EQ(link->OPConnect(port, 2, 3, &identity), 1) << LogText();
    EXPECT_EQ(identity.type, c.row);
    EXPECT_EQ(identity.name, c.displayName);
    EXPECT_EQ(identity.version, c.versionNumber);
    EXPECT_EQ(link->identityType, c.row);
    EXPECT_EQ(link->info.typeCode, c.classCode);
    EXPECT_EQ(link->info.versionText, instrument->RunningFirmware());
    EXPECT_EQ(link->OPDisconnect(true), 1);
    instrument->Stop();
  }
}

TEST_F(SimLinkTest, RefusesFirmwareTooOldToUpdate) {
  StartSim("MLITE", "1.17");
  EXPECT_EQ(link->OPConnect(port, 2, 3, &identity), kErrNotSupported);
}

TEST_F(SimLinkTest, TellsWhatAnswersInsteadOfTheFirmware) {
  struct Case {
    const char* name;
    const char* replyCode;
    std::vector<std::string> faults;
    bool vectorsErased;  // the firmware cannot start: the loader waits
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"nothing", "QHI", {"silent"}, false, kErrNothingListening},
      {"an echo", "QHI", {"echo"}, false, kErrNotSupported},
      {"another product", "QHI", {"wrong-type=ABC"}, false, kErrNotSupported},
      // A loader left connected at 9600 answers "get -ver" as its "g"
      // command (one at a faster rate hears only noise: nothing listens).
      {"the loader connected at 9600", "TQP", {"loader-active"}, false, kErrLoaderActive},
      {"the waiting loader", "QHI", {}, true, kErrLoaderWaiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim(c.replyCode, "1.07", c.faults);
    if (c.vectorsErased) {
      instrument->Modify([](sim::Device& device) { device.State().flash.Erase(0xFFFE); });
      instrument->PowerCycle();
      ASSERT_EQ(instrument->CurrentMode(), sim::Mode::kLoaderWaiting);
    }
    EXPECT_EQ(link->OPConnect(port, 2, 3, &identity), c.result);
    link->OPDisconnect(false);
    instrument->Stop();
  }
}

TEST_F(SimLinkTest, NegotiatesTheBaudRateWhereTheDeviceCan) {
  struct Case {
    const char* replyCode;
    uint8_t baudCode;       // asked for
    uint8_t codeInUse;      // after the connect
    int32_t deviceRate;
  };
  const std::vector<Case> cases = {
      {"QHI", 6, 6, 115200},
      {"VR", 8, 8, 460800},
      {"QHI", 3, 3, 19200},
      {"KV2B", 6, 2, 9600},  // a Kv2b cannot change its rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.replyCode) + " code " + std::to_string(c.baudCode));
    StartSim(c.replyCode, "1.20");
    ASSERT_EQ(link->OPConnect(port, c.baudCode, 3, &identity), 1) << LogText();
    EXPECT_EQ(link->channel.request.baudCode, c.codeInUse);
    EXPECT_EQ(link->channel.port.baud, c.deviceRate);
    EXPECT_EQ(instrument->DeviceRate(), c.deviceRate);
    // The two ends understand each other at the new rate.
    int32_t percent = 0;
    EXPECT_EQ(link->OPCheckBattery(&percent), 1);
    EXPECT_EQ(percent, 87);
    // A disconnect takes the device back to the rate every connection starts at.
    EXPECT_EQ(link->OPDisconnect(true), 1);
    EXPECT_EQ(instrument->DeviceRate(), 9600);
    instrument->Stop();
  }
}

TEST_F(SimLinkTest, LogsInWithTheAccessCode) {
  StartSim("MS4", "2.05");
  ASSERT_EQ(link->OPConnect(port, 2, 3, &identity), 1) << LogText();
  ASSERT_TRUE(identity.needsLogin);
  // Locked until the login.
  std::string sn;
  EXPECT_EQ(GetValueString(&link->channel, "get -sn", 2000, &sn, 16), kErrCommandRefused);

  EXPECT_EQ(link->OPLogin(), 1) << LogText();
  EXPECT_TRUE(instrument->LoggedIn());
  EXPECT_EQ(GetValueString(&link->channel, "get -sn", 2000, &sn, 16), 1);
  EXPECT_EQ(sn, "MS4-00731");

  // The logout on disconnect locks it again.
  EXPECT_EQ(link->OPDisconnect(true), 1);
  EXPECT_FALSE(instrument->LoggedIn());
}

TEST_F(SimLinkTest, RefusedLoginFails) {
  StartSim("MS4", "2.05", {"login-refuse"});
  ASSERT_EQ(link->OPConnect(port, 2, 3, &identity), 1) << LogText();
  EXPECT_EQ(link->OPLogin(), kErrLoginFailed);
  EXPECT_FALSE(instrument->LoggedIn());
}

}  // namespace
}  // namespace orlo
