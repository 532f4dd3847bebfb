// send-feedback against a loopback web service: the post with the error
// file cut to its tail, the form's checks and the exit statuses.
#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/exit_status.h"
#include "cli_web_fixture.h"

namespace orlo::test {
namespace {

class SendFeedbackTest : public CliWebTest {};

TEST_F(SendFeedbackTest, PostsTheFormWithTheCutErrorFile) {
  std::string trace;
  while (trace.size() < 40000) trace += "trace line " + std::to_string(trace.size()) + "\r\n";
  std::ofstream(InDir("TALVEN Firmware Updater.errors.txt"), std::ios::binary) << trace;

  const CliRun run = Run({"send-feedback", "--name", "Ada Field", "--message", "Works well.", "--email",
                          "ada@hydro.example", "--type", "feature", "--respond-via", "none"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_TRUE(Holds(run.out, "Feedback Successfully Sent")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Thank you for submitting your Feature Suggestion."));
  const std::string post = service.LastPost();
  EXPECT_TRUE(Holds(post, "\"TALVEN Firmware Updater Feature Suggestion\"")) << post;
  EXPECT_TRUE(Holds(post, "\"No response necessary\""));
  EXPECT_TRUE(Holds(post, "\"name\": \"TALVEN Firmware Updater.errors.txt\""));
  EXPECT_LE(std::filesystem::file_size(InDir("TALVEN Firmware Updater.errors.txt")), 32768u);
}

TEST_F(SendFeedbackTest, RefusalsAndFailuresHaveTheirStatuses) {
  // A check of the form refuses before anything is sent.
  CliRun run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--email", "ada @x.example"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_TRUE(Holds(run.err, "Bad Email Address"));
  EXPECT_TRUE(Holds(run.err, "Please remove any space characters in the email address."));
  EXPECT_FALSE(Holds(service.Requests(), "POST"));

  run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--email", "a@x.example", "--type", "praise"});
  EXPECT_EQ(run.status, kExitUsage);

  // An answer without "Script Completed".
  service.PostReply("<html>Server error</html>");
  run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--phone", "555"});
  EXPECT_EQ(run.status, kExitFeedbackNotAccepted);
  EXPECT_TRUE(Holds(run.err, "Error Sending Feedback"));
  EXPECT_FALSE(Holds(run.err, "Error: ")) << run.err;

  // No service at all.
  ::setenv("ORLOBSL_WEB_URL", "http://127.0.0.1:9", 1);
  run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--phone", "555"});
  EXPECT_EQ(run.status, kExitWebUnavailable);
  EXPECT_TRUE(Holds(run.err, "Internet Access Error"));

  // An address that is not one: refused by name before anything is done.
  ::setenv("ORLOBSL_WEB_URL", "http//127.0.0.1:18081", 1);
  run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--phone", "555"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_TRUE(Holds(run.err, "orlobsl-cli send-feedback: ORLOBSL_WEB_URL is not a web address: "
                             "\"http//127.0.0.1:18081\".")) << run.err;
}

}  // namespace
}  // namespace orlo::test
