// The command line itself: usage errors, help and about, and one run of the
// real program.
#include <sys/wait.h>

#include <cstdio>

#include "app/exit_status.h"
#include "cli_fixture.h"

namespace orlo::test {
namespace {

class CliUsageTest : public CliTest {};

TEST_F(CliUsageTest, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "usage: orlobsl-cli"},
      {{"flash"}, "orlobsl-cli: unknown command \"flash\""},
      {{"--verbose", "ports"}, "unknown option --verbose"},
      {{"ports", "--al"}, "orlobsl-cli ports: unknown option --al"},
      {{"identify"}, "orlobsl-cli identify: --port is required"},
      {{"update"}, "--port is required"},
      {{"update", "--port"}, "--port needs a value"},
      {{"update", "--port", "--yes"}, "--port needs a value"},
      {{"update", "--port", "a", "--port=a"}, "--port a given twice"},
      {{"update", "--port", "auto", "--port", "b"}, "--port auto stands alone"},
      {{"update", "--port", "a", "--port", "b", "--factory", "--new-sn", "S1"}, "--new-sn updates one instrument"},
      {{"identify", "--port", "auto-all"}, "identify takes one port"},
      {{"settings"}, "missing save, restore or list"},
      {{"settings", "list", "--port", "a"}, "settings list takes only --sn"},
      {{"update", "--port", "a", "extra"}, "unexpected operand extra"},
      {{"update", "--port", "a", "--yes", "--no"}, "choose one of --yes and --no"},
      {{"update", "--port", "a", "--rep", "--factory"}, "choose one of --rep and --factory"},
      {{"update", "--port", "a", "--image", "f.txt"}, "--image needs --rep or --factory"},
      {{"update", "--port", "a", "--rep", "--new-sn", "SN1"}, "--new-sn needs --factory"},
      {{"update", "--port", "a", "--dont-erase-data"}, "--dont-erase-data needs --factory"},
      {{"update", "--port", "a", "--factory", "--new-sn", "SN0123456789ABCD"}, "at most 15 characters"},
      {{"update", "--port", "a", "--yes=1"}, "--yes takes no value"},
      {{"dump-image"}, "orlobsl-cli dump-image: missing FILE"},
      {{"image-info", "a.txt", "b.txt"}, "unexpected operand b.txt"},
      {{"about", "--port", "a"}, "unknown option --port"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_TRUE(Holds(run.err, c.message)) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--log-dir"}, {"--log-dir", "--log-dir", "/tmp"}}) {
    const CliRun run = RunBare(args);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_TRUE(Holds(run.err, "orlobsl-cli: --log-dir needs a value")) << run.err;
  }
  const CliRun twice = Run({"about", "--log-dir", dir});
  EXPECT_EQ(twice.status, kExitUsage);
  EXPECT_TRUE(Holds(twice.err, "--log-dir given twice")) << twice.err;
}

TEST_F(CliUsageTest, HelpAndAboutShowTheProgramsTexts) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help"}, {"--help"}, {"update", "--help"}}) {
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Holds(run.out, "usage: orlobsl-cli [--log-dir DIR] COMMAND")) << run.out;
    EXPECT_TRUE(Holds(run.out, "exit status: 0 success")) << run.out;
  }
  CliRun run = Run({"help"});
  EXPECT_EQ(run.out.rfind("The TALVEN Firmware Updater replaces the firmware that operates your TALVEN.\n", 0), 0u)
      << run.out;

  // The log folder may follow the command too.
  run = RunBare({"about", "--log-dir", dir});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "About TALVEN Firmware Updater\n\n"
            "Firmware Updater for Linux\n\n"
            "OrloBSL Engine version 1.16.0.90\n"
            "Communication Protocol version 1.8.5\n");
}

// The program itself: its streams and exit status reach the shell.
TEST_F(CliUsageTest, TheProgramRunsAndReportsItsExitStatus) {
  const std::string about = std::string(ORLO_CLI_BINARY) + " --log-dir '" + dir + "' about 2>&1";
  std::FILE* pipe = popen(about.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Holds(out, "OrloBSL Engine version 1.16.0.90")) << out;

  const std::string bad = std::string(ORLO_CLI_BINARY) + " --log-dir '" + dir + "' flash >/dev/null 2>&1";
  const int badStatus = std::system(bad.c_str());
  EXPECT_TRUE(WIFEXITED(badStatus) && WEXITSTATUS(badStatus) == kExitUsage) << badStatus;
}

}  // namespace
}  // namespace orlo::test
