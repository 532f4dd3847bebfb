// "identify": the identity of the instrument on a port, an instrument left in
// its loader, and ports where nothing can be identified.
#include <fstream>

#include "app/exit_status.h"
#include "app/update_record.h"
#include "cli_fixture.h"

namespace orlo::test {
namespace {

class CliIdentifyTest : public CliTest {};

TEST_F(CliIdentifyTest, PrintsTheIdentityAndLeavesTheInstrumentAsItWas) {
  StartSim("QHI", "1.07");
  const CliRun run = Run({"identify", "--port", port});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "mode:      firmware\n"
            "type:      23 (QHI)\n"
            "name:      TALVEN\n"
            "version:   1.07\n"
            "reply:     QHI 1.07\n"
            "serial:    " + instrument->Setting("sn") + "\n"
            "updatable: yes\n");
  // Disconnected again at the rate every connection starts at.
  EXPECT_EQ(instrument->CurrentMode(), sim::Mode::kFirmware);
  EXPECT_EQ(instrument->DeviceRate(), 9600);
}

// "updatable" means that an update with the same options would go on; the
// JSON record carries its start time.
TEST_F(CliIdentifyTest, UpdatableSaysWhetherThisUpdaterWouldUpdateIt) {
  StartSim("QHI", "1.07", {"wrong-type=VR"});
  CliRun run = Run({"identify", "--port", port});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Holds(run.out, "updatable: no (this updater updates a TALVEN, not a Veritor)\n")) << run.out;
  run = Run({"update", "--port", port});
  EXPECT_EQ(run.status, kExitWrongDevice) << run.out << run.err;

  run = Run({"identify", "--port", port, "--json"});
  EXPECT_TRUE(Holds(run.out, "\"updatable\":false,\"notUpdatable\":\"this updater updates a TALVEN")) << run.out;
  UpdateRecord record;
  ASSERT_TRUE(RecordFromJson(run.out, &record)) << run.out;
  EXPECT_EQ(record.time.size(), std::string("2026-12-12T23:22:25").size()) << run.out;
  instrument->Stop();

  StartSim("QHI", "1.07");
  run = Run({"identify", "--port", port, "--json"});
  EXPECT_TRUE(Holds(run.out, "\"updatable\":true")) << run.out;
}

TEST_F(CliIdentifyTest, AnInstrumentWaitingInItsLoaderIsNamedSo) {
  StartSim("QHI", "1.07", {"loader-active"});
  const CliRun run = Run({"identify", "--port", port});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "mode:      loader\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "orlobsl-cli update --port " + port)) << run.out;
}

TEST_F(CliIdentifyTest, NothingToIdentifyIsNoConnection) {
  StartSim("QHI", "1.07", {"silent"});
  struct Case {
    std::string port;
    std::string text;
  };
  // Paths that name no serial port at all are said to be none.
  const std::string file = InDir("a-file");
  std::ofstream(file) << "not a port\n";
  for (const Case& c : {Case{port, "Nothing answered on Comm Port \""},
                        Case{"/dev/orlo-no-such-port", "Comm Port \"/dev/orlo-no-such-port\" isn't available."},
                        Case{dir, "\"" + dir + "\" is not a serial port."},
                        Case{"/dev/null", "\"/dev/null\" is not a serial port."},
                        Case{file, "\"" + file + "\" is not a serial port."}}) {
    SCOPED_TRACE(c.port);
    const CliRun run = Run({"identify", "--port", c.port});
    EXPECT_EQ(run.status, kExitNoConnection);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(Holds(run.err, "Error: Connection Error\n  ")) << run.err;
    EXPECT_TRUE(Holds(run.err, c.text)) << run.err;
    EXPECT_TRUE(Holds(run.err, "(exit status 2)")) << run.err;
  }
}

}  // namespace
}  // namespace orlo::test
