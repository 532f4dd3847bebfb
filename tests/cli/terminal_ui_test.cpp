// The terminal operator: redrawn line or plain lines, dialogs and questions.
#include "cli/terminal_ui.h"

#include "cli_fixture.h"

namespace orlo::test {
namespace {

// Builds a cli::CliIo over captured output and error streams and an optional input stream, with
// both terminal flags set by hand, so each test picks how TerminalUi behaves without a real
// terminal.
struct Terminal {
  explicit Terminal(bool outIsTerminal, bool inIsTerminal = false, const std::string& typed = "")
      : input(typed) {
    io.out = out.get();
    io.err = err.get();
    // An empty typed text leaves io.in null. Otherwise the stream reads straight from input's
    // buffer, so input must stay unchanged while io.in is open.
    io.in = input.empty() ? nullptr : fmemopen(input.data(), input.size(), "r");
    io.outIsTerminal = outIsTerminal;
    io.inIsTerminal = inIsTerminal;
  }
  // Closes whatever io.in holds at the end, including a stream a test put there after
  // construction.
  ~Terminal() {
    if (io.in) std::fclose(io.in);
  }
  CapturedStream out, err;
  std::string input;
  cli::CliIo io;
};

TEST(TerminalUiTest, PlainLinesShowEveryStatusOnceAndTheBarInStepsOfTen) {
  Terminal t(false);
  cli::TerminalUi ui(t.io, cli::Answer::kAsk);
  ui.SetStatus("Erasing firmware memory...");
  ui.SetStatus("Erasing firmware memory...");
  // Only crossings of a ten-step are written: 0 through 34 gives 10, 20 and 30 once each, and a
  // repeated status is not written again.
  for (int p = 0; p <= 34; ++p) ui.SetProgress(p);
  ui.SetProgress(21);  // set back: the steps already written are not repeated
  ui.SetStatus("Uploading new firmware code...");
  // p runs 21, 24, …, 99, so 40 through 90 come from this loop and 100 only from the call after
  // it.
  for (int p = 21; p <= 100; p += 3) ui.SetProgress(p);
  ui.SetProgress(100);
  ui.Finish();
  const std::string out = t.out.Take();
  EXPECT_EQ(out,
            "Erasing firmware memory...\n"
            " 10%  0:00\n 20%  0:00\n 30%  0:00\n"
            "Uploading new firmware code...\n"
            " 40%  0:00\n 50%  0:00\n 60%  0:00\n 70%  0:00\n 80%  0:00\n 90%  0:00\n100%  0:00\n");
  EXPECT_EQ(ui.HighestProgress(), 100);
}

TEST(TerminalUiTest, TerminalRedrawsOneLineAndEndsItBeforeADialog) {
  Terminal t(true);
  cli::TerminalUi ui(t.io, cli::Answer::kAsk);
  ui.SetStatus("Uploading new firmware code...");
  // Each redraw starts with a carriage return. The bar is 24 characters wide, so 50% fills 12 of
  // them.
  ui.SetProgress(50);
  ui.SetStatus("Restarting the TALVEN, please wait...");
  // The shorter status is padded with spaces to cover the longer one before it: 37 characters
  // against 24 leaves 13 spaces.
  ui.SetStatus("Checking new firmware...");
  ui.ShowMessage("The new firmware for your TALVEN is corrupt!\n\nPlease try again.", "Firmware Error",
                 DialogKind::kError);
  const std::string out = t.out.Take();
  EXPECT_EQ(out,
            "\r[------------------------]   0%  0:00  Uploading new firmware code..."
            "\r[############------------]  50%  0:00  Uploading new firmware code..."
            "\r[############------------]  50%  0:00  Restarting the TALVEN, please wait..."
            "\r[############------------]  50%  0:00  Checking new firmware...             "
            "\n");
  EXPECT_EQ(t.err.Take(),
            "Error: Firmware Error\n"
            "  The new firmware for your TALVEN is corrupt!\n"
            "\n"
            "  Please try again.\n");
  EXPECT_EQ(ui.LastErrorTitle(), "Firmware Error");
}

TEST(TerminalUiTest, QuestionsAreAnsweredByTheOptionOrTheOperator) {
  struct Case {
    cli::Answer answer;
    bool inIsTerminal;
    const char* typed;
    bool ok;
    const char* shown;
    bool yesNo = false;  // a Yes/No question, else OK/Cancel
  };
  // "maybe" is not taken as an answer, so the prompt is shown again before " Yes " is accepted.
  // Empty input on a terminal reads as end of input and counts as Cancel.
  const Case cases[] = {
      {cli::Answer::kYes, false, "", true, "Answer: OK (--yes)\n"},
      {cli::Answer::kNo, true, "y\n", false, "Answer: Cancel (--no)\n"},
      {cli::Answer::kAsk, true, "maybe\n Yes \n", true, "OK to go on? [y/n] OK to go on? [y/n] "},
      {cli::Answer::kAsk, true, "n\n", false, "OK to go on? [y/n] "},
      {cli::Answer::kAsk, true, "", false, "OK to go on? [y/n] \n"},  // end of input
      {cli::Answer::kAsk, false, "y\n", false, "Answer: Cancel (there is no terminal to ask; pass --yes"},
      // A Yes/No question answers with its own buttons' words.
      {cli::Answer::kYes, false, "", true, "Answer: Yes (--yes)\n", true},
      {cli::Answer::kNo, false, "", false, "Answer: No (--no)\n", true},
      {cli::Answer::kAsk, true, "y\n", true, "Yes or no? [y/n] ", true},
      {cli::Answer::kAsk, false, "y\n", false,
       "Answer: No (there is no terminal to ask; pass --yes to answer Yes, or --no to answer No)\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Terminal t(false, c.inIsTerminal, c.typed);
    // A terminal case with nothing typed gets an input stream that is at its end at once.
    if (c.inIsTerminal && !t.io.in) t.io.in = std::fopen("/dev/null", "r");
    cli::TerminalUi ui(t.io, c.answer);
    const char* text = "Are you sure you want to load older firmware.";
    EXPECT_EQ(c.yesNo ? ui.AskYesNo(text, "Newer Firmware") : ui.AskOkCancel(text, "Newer Firmware"), c.ok);
    EXPECT_EQ(ui.Refused(), !c.ok);
    const std::string out = t.out.Take();
    // rfind with position 0 only matches at the start, so this checks that every answer follows
    // the question's header.
    EXPECT_EQ(out.rfind("Question: Newer Firmware\n  Are you sure you want to load older firmware.\n", 0), 0u)
        << out;
    EXPECT_TRUE(Holds(out, c.shown)) << out;
  }
}

}  // namespace
}  // namespace orlo::test
