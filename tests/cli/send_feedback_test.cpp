// send-feedback against a loopback web service: the post with the error
// file cut to its tail, the form's checks and the exit statuses.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// Every respond-via item of the form can be chosen, and a file named by a
// relative path is sent with its full path, as the form's file dialog
// gives it.
TEST_F(SendFeedbackTest, TheFormsChoicesAndNames) {
  const std::vector<std::pair<std::string, std::string>> choices = {
      {"none", "No response necessary"},
      {"email", "Email"},
      {"phone-morning", "Telephone (morning is best)"},
      {"phone", "Telephone (morning is best)"},
      {"phone-midday", "Telephone (mid day is best)"},
      {"phone-afternoon", "Telephone (afternoon is best)"},
  };
  const std::string notes = InDir("field notes.txt");
  std::ofstream(notes) << "battery swapped on day 2\n";
  const std::string relative = std::filesystem::relative(notes).string();
  ASSERT_NE(relative[0], '/');
  for (const auto& [word, item] : choices) {
    SCOPED_TRACE(word);
    const CliRun run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--phone", "555", "--respond-via",
                            word, "--file", relative});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const std::string post = service.LastPost();
    EXPECT_TRUE(Holds(post, "\"name\": \"Respond Via\", \"filename\": null, \"type\": \"text/plain\", \"value\": \"" +
                                item + "\"")) << post;
    EXPECT_TRUE(Holds(post, "\"name\": \"field notes.txt\", \"filename\": \"" + notes + "\"")) << post;
  }
  const CliRun wrong = Run({"send-feedback", "--name", "Ada", "--message", "x", "--respond-via", "fax"});
  EXPECT_EQ(wrong.status, kExitUsage);
  EXPECT_TRUE(Holds(wrong.err, "phone-midday or phone-afternoon")) << wrong.err;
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

  // A file that is no regular file is refused at once, nothing is posted.
  const size_t posts = service.Requests().size();
  run = Run({"send-feedback", "--name", "Ada", "--message", "x", "--phone", "555", "--file", "/dev/zero"});
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_TRUE(Holds(run.err, "Error Reading File\n  Error sending the file \"zero\".")) << run.err;
  EXPECT_FALSE(Holds(service.Requests().substr(posts), "POST"));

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
