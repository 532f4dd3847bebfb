// The exit status of an update: the stage it failed in decides, with the
// result code and whether a question was answered Cancel; the code alone
// stands in when the run did not reach the instrument.
#include "app/exit_status.h"

#include <gtest/gtest.h>

#include <climits>

namespace orlo::test {
namespace {

UpdateRecord Failed(int32_t result, UpdateStage stage, bool refused = false) {
  UpdateRecord r;
  r.result = result;
  r.failedStage = stage;
  r.refused = refused;
  return r;
}

TEST(ExitStatusTest, StageOfTheFailureDecides) {
  UpdateRecord restored;
  restored.result = 1;
  restored.settingsRestored = true;
  UpdateRecord partial = restored;
  partial.settingsRestored = false;
  struct Case {
    UpdateRecord record;
    int status;
  };
  const Case cases[] = {
      {restored, kExitOk},
      {partial, kExitSettingsNotRestored},
      {Failed(-20, UpdateStage::kConnect), kExitNoConnection},
      {Failed(-20, UpdateStage::kChecks), kExitWrongDevice},  // answered, not supported
      {Failed(-121, UpdateStage::kChecks, true), kExitRefused},  // factory override refused
      {Failed(-40, UpdateStage::kChecks, true), kExitRefused},   // newer firmware kept
      {Failed(-130, UpdateStage::kChecks), kExitBatteryLow},
      {Failed(-25, UpdateStage::kSettings), kExitSettingsNotSaved},
      {Failed(-40, UpdateStage::kSettings, true), kExitRefused},  // settings not read: stopped
      {Failed(-112, UpdateStage::kLoader), kExitLoaderFailure},
      {Failed(-21, UpdateStage::kErase), kExitLoaderFailure},
      {Failed(-21, UpdateStage::kUpload), kExitLoaderFailure},
      {Failed(-20, UpdateStage::kRestart), kExitAfterRestart},
      {Failed(-1, UpdateStage::kRestart), kExitAfterRestart},  // the new code's self-check
      {Failed(-65, UpdateStage::kDataErase), kExitAfterRestart},
      {Failed(-1013, UpdateStage::kNone), kExitNoConnection},
      {Failed(-4013, UpdateStage::kNone), kExitNoConnection},
      // Windows errors of the port (121: a Bluetooth partner off), never "wrong device".
      {Failed(-10121, UpdateStage::kNone), kExitNoConnection},
      {Failed(INT32_MIN, UpdateStage::kNone), kExitNoConnection},
      {Failed(-65, UpdateStage::kNone), kExitFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.record.result) + " " + StageName(c.record.failedStage));
    EXPECT_EQ(UpdateExitStatus(c.record), c.status);
  }
  EXPECT_EQ(ResultLine(-20, kExitNoConnection), "Result code -20: no connection (exit status 2)");
}

}  // namespace
}  // namespace orlo::test
