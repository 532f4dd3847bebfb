// "history": the records of the data folder's history file, in the order the
// runs started, with the duration the operator was told.
#include <fstream>

#include "cli_fixture.h"

namespace orlo::test {
namespace {

class CliHistoryTest : public CliTest {};

TEST_F(CliHistoryTest, RunsAreListedByStartTimeWithTheDurationTheyWereToldIn) {
  // Two runs at once on two ports: the one that started later ended first
  // and was appended first.
  std::ofstream(InDir("update-history.jsonl"))
      << R"({"time":"2026-12-12T10:00:09","port":"/dev/ttyUSB1","product":"TALVEN","deviceType":23,)"
         R"("serialNumber":"QH2","firmwareBefore":"1.07","firmwareAfter":"1.08","result":1,"exitStatus":0,)"
         R"("failedStage":null,"seconds":12.0})"
      << "\n"
      << R"({"time":"2026-12-12T10:00:05","port":"/dev/ttyUSB0","product":"TALVEN","deviceType":23,)"
         R"("serialNumber":"QH1","firmwareBefore":"1.07","firmwareAfter":"1.08","result":1,"exitStatus":0,)"
         R"("failedStage":null,"seconds":17.9})"
      << "\n";
  const CliRun run = Run({"history"});
  EXPECT_EQ(run.status, 0) << run.err;
  const size_t first = run.out.find("2026-12-12T10:00:05");
  const size_t second = run.out.find("2026-12-12T10:00:09");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second) << run.out;
  // "Successfully updated firmware in 17 seconds" is kept as 17.9: 17 s.
  EXPECT_TRUE(Holds(run.out, "  17 s\n")) << run.out;
}

// A real run: the history shows the whole seconds the success text gave.
TEST_F(CliHistoryTest, AnUpdatesDurationIsTheOneItsSuccessTextGave) {
  StartSim("QHI", "1.07");
  const CliRun update = Run({"update", "--port", port});
  ASSERT_EQ(update.status, 0) << update.out << update.err;
  const std::string told = "Successfully updated firmware in ";
  const size_t at = update.out.find(told);
  ASSERT_NE(at, std::string::npos) << update.out;
  const std::string seconds = update.out.substr(at + told.size(), update.out.find(' ', at + told.size()) - at - told.size());
  const CliRun history = Run({"history"});
  EXPECT_TRUE(Holds(history.out, "  " + seconds + " s\n")) << history.out << "\nwas told: " << seconds;
}

}  // namespace
}  // namespace orlo::test
