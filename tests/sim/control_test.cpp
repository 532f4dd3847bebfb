// The control channel and the command line of the simulator executable.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "sim/control_server.h"
#include "sim/options.h"
#include "sim/pty_client.h"

namespace orlo::sim {
namespace {

// Answer serves one request without any socket. Each reply is "OK" or "ERROR" followed by text and
// ends in a newline.
TEST(ControlServerTest, RequestsSeeAndChangeTheInstrument) {
  test::SimUnderTest t;
  test::StartSim(&t);
  ControlServer control(*t.sim);
  EXPECT_EQ(control.Answer("mode"), "OK firmware\n");
  EXPECT_EQ(control.Answer("firmware"), "OK QHI 1.07\n");
  EXPECT_EQ(control.Answer("flash 2400 4"), "OK 51564944\n");  // "QVID"
  EXPECT_EQ(control.Answer("setting usage"), "OK Field survey\n");
  EXPECT_EQ(control.Answer("data"), "OK 1440\n");
  EXPECT_EQ(control.Answer("fault battery=9"), "OK\n");
  // A fault set through the control channel shows at once in the instrument's answer, which is
  // framed by carriage returns and ends with the ">" prompt.
  EXPECT_EQ(t.client.Command("get -batt\r"), "\r9\r>");
  EXPECT_EQ(control.Answer("fault battery=x").substr(0, 6), "ERROR ");
  // flash needs both an address and a count, and the count must be between 1 and 65536.
  EXPECT_EQ(control.Answer("flash 2400"), "ERROR flash needs a count from 1 to 65536\n");
  EXPECT_EQ(control.Answer("bogus"), "ERROR unknown request \"bogus\"\n");

  // Into the loader, then a power cycle leaves it waiting there.
  ASSERT_EQ(test::ConnectLoader(t), "$#");
  // Connecting the loader switches the mode. After a power cycle the loader is still waiting, and
  // firmware reports "-".
  EXPECT_EQ(control.Answer("mode"), "OK loader-connected\n");
  EXPECT_EQ(control.Answer("power-cycle"), "OK loader-waiting\n");
  EXPECT_EQ(control.Answer("firmware"), "OK -\n");
}

TEST(ControlServerTest, ServesTheSocketLineByLine) {
  test::SimUnderTest t;
  test::StartSim(&t);
  ControlServer control(*t.sim);
  // The process id in the socket name keeps test processes that run at the same time from sharing
  // one path.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orlo-sim-ctl-" + std::to_string(::getpid()))).string();
  std::string error;
  ASSERT_TRUE(control.Start(path, &error)) << error;

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // snprintf bounds the path to the size of sun_path.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Two requests in one write check that the server splits its input at newlines and answers each
  // request in order.
  const std::string request = "mode\nrate\n";
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string got;
  char buffer[256];
  // The answers can arrive over several reads; the loop stops at end of file or on an error.
  while (got.size() < std::string("OK firmware\nOK 9600\n").size()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "OK firmware\nOK 9600\n");
  ::close(fd);
  control.Stop();
  // Stop removes the socket file as well as ending the service.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CommandLineTest, OptionsAndTheirErrors) {
  CommandLine cl;
  std::string error;
  // --fault can repeat, and its values are kept in the order given.
  ASSERT_TRUE(ParseCommandLine({"--type", "MS4", "--version", "2.10", "--timing", "real", "--fault", "silent",
                                "--fault", "battery=5", "--state", "/tmp/x", "--link", "/tmp/l"},
                               &cl, &error))
      << error;
  EXPECT_EQ(cl.sim.type, "MS4");
  EXPECT_EQ(cl.sim.version, "2.10");
  EXPECT_TRUE(cl.sim.realTiming);
  EXPECT_EQ(cl.sim.faults, (std::vector<std::string>{"silent", "battery=5"}));
  EXPECT_TRUE(cl.sim.registerPort);
  EXPECT_EQ(cl.linkPath, "/tmp/l");

  // The bad cases are an unknown timing value, an unknown fault name, an option without its value,
  // and an unknown option.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--timing", "slow"}, {"--fault", "nosuch"}, {"--type"}, {"--whatever"}}) {
    EXPECT_FALSE(ParseCommandLine(bad, &cl, &error)) << bad[0];
  }
  // Create checks its options too: a malformed version "1.0x" and an unknown type "NOPE" are both
  // rejected.
  SimOptions options;
  options.version = "1.0x";
  EXPECT_FALSE(SimInstrument::Create(options, &error));
  options.version = "1.07";
  options.type = "NOPE";
  EXPECT_FALSE(SimInstrument::Create(options, &error));
}

}  // namespace
}  // namespace orlo::sim
