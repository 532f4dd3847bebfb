// "check-version" against a real web service on loopback: the verdict, the
// question about the browser, and the exit status of each outcome.
#include <stdlib.h>

#include "app/exit_status.h"
#include "cli_web_fixture.h"

namespace orlo::test {
namespace {

class CliCheckVersionTest : public CliWebTest {};

TEST_F(CliCheckVersionTest, VerdictAndExitStatus) {
  service.Serve("/versionfinder/QHI-Firmware.txt", "1.09\nhttp://www.quorvel.example/talven-1.09.html\n");
  CliRun run = Run({"check-version", "--no"});
  EXPECT_EQ(run.status, kExitNewerVersion) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Question: New Version Available\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Answer: No (--no)\n")) << run.out;  // the dialog's own buttons
  EXPECT_TRUE(Holds(run.out, "newest version: 1.09\nlink:           http://www.quorvel.example/talven-1.09.html\n"))
      << run.out;

  service.Serve("/versionfinder/QHI-Firmware.txt", "108\nhttp://www.quorvel.example/\n");
  run = Run({"check-version"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Holds(run.out, "Information: Version Finder\n  You are using the latest version of TALVEN Firmware "
                             "Updater.\n"))
      << run.out;

  service.Serve("/versionfinder/QHI-Firmware.txt", "no link here\n");
  run = Run({"check-version"});
  EXPECT_EQ(run.status, kExitWebUnavailable);
  EXPECT_TRUE(Holds(run.err, "Error: Version Check Error\n")) << run.err;
  EXPECT_TRUE(Holds(run.err, "[error -1002]")) << run.err;

  ::setenv("ORLOBSL_WEB_URL", "http://127.0.0.1:1", 1);
  run = Run({"check-version"});
  EXPECT_EQ(run.status, kExitWebUnavailable);
  EXPECT_TRUE(Holds(run.err, "Error connecting to NOVRA Group's version check service.")) << run.err;
}

// An address that is not one is refused by name; no service is asked in
// its place.
TEST_F(CliCheckVersionTest, AMalformedServiceAddressIsRefused) {
  ::setenv("ORLOBSL_WEB_URL", "127.0.0.1:18081", 1);
  const CliRun run = Run({"check-version", "--no"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err,
            "orlobsl-cli check-version: ORLOBSL_WEB_URL is not a web address: \"127.0.0.1:18081\". Give the "
            "service's address with its scheme, for example http://127.0.0.1:8080.\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace orlo::test
