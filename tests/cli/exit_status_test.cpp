// The exit status of an update: the failing stage decides, the result code
// stands in when no dialog named one.
#include "cli/exit_status.h"

#include <gtest/gtest.h>

namespace orlo::test {
namespace {

using namespace cli;

TEST(ExitStatusTest, StageOfTheFailureDecides) {
  struct Case {
    UpdateOutcome outcome;
    int status;
  };
  const Case cases[] = {
      {{1, "", false, false, false}, kExitOk},
      {{1, "Login Error", false, true, true}, kExitOk},  // told after the restart, and the run went on
      {{1, "Settings Error", false, true, true, false}, kExitSettingsNotRestored},
      {{-20, "Connection Error", false, false, false}, kExitNoConnection},
      {{-20, "Connection Error", false, false, true}, kExitWrongDevice},  // answered, not supported
      {{-20, "Connection Error", false, true, true}, kExitAfterRestart},  // the reconnection
      {{-21, "Firmware Upload Error", false, false, true}, kExitLoaderFailure},
      {{-1, "Firmware Error", false, true, true}, kExitAfterRestart},
      {{-25, "Login Error", false, false, true}, kExitSettingsNotSaved},
      {{-121, "", true, false, true}, kExitRefused},                   // factory override refused
      {{-120, "", true, false, true}, kExitRefused},                   // version window refused
      {{-21, "Firmware Upload Error", true, false, true}, kExitLoaderFailure},  // went on after a Cancel
      {{-121, "Wrong Device", false, false, true}, kExitWrongDevice},
      {{-130, "", false, false, true}, kExitBatteryLow},               // no dialog seen: by code
      {{-112, "", false, false, true}, kExitLoaderFailure},
      {{-1013, "", false, false, false}, kExitNoConnection},
      {{-4013, "", false, false, false}, kExitNoConnection},
      {{-65, "", false, false, true}, kExitFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outcome.result) + " " + c.outcome.failureTitle);
    EXPECT_EQ(UpdateExitStatus(c.outcome), c.status);
  }
  EXPECT_EQ(ResultLine(-20, kExitNoConnection), "Result code -20: no connection (exit status 2)");
}

}  // namespace
}  // namespace orlo::test
