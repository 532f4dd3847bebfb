// The command line itself: usage errors, help and about, and one run of the
// real program.
#include <sys/wait.h>

#include <cstdio>

#include <set>
#include <sstream>

#include "app/exit_status.h"
#include "cli/commands.h"
#include "cli/usage_text.h"
#include "cli_fixture.h"

namespace orlo::test {
namespace {

class CliUsageTest : public CliTest {};

TEST_F(CliUsageTest, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each message is a fragment that standard error must contain, not the whole text, so a case
  // keeps passing if wording is added around it.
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
      {{"settings"}, "missing save, restore, list or retire"},
      {{"settings", "retire", "a", "--port", "p"}, "settings retire takes FILE only"},
      {{"settings", "list", "--to-another-instrument"}, "--to-another-instrument is for settings restore"},
      {{"update", "--port", "a", "--port", "b", "--settings", "f.txt"}, "--settings puts one capture into one instrument"},
      {{"settings", "list", "--port", "a"}, "settings list takes --sn, --bench, --since and --local"},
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
  // Every bad line must fail with the usage status, name its fault on standard error and print
  // nothing on standard output.
  for (const Case& c : cases) {
    std::string shown;
    // The joined words, each followed by a space, label a failing case in the test output.
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_TRUE(Holds(run.err, c.message)) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // --log-dir as the last word, or followed by another --log-dir, has no value; an option word is
  // not taken as the folder.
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
  // update --help prints the full usage rather than a per-command text, and all three ways of
  // asking for help exit with 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"help"}, {"--help"}, {"update", "--help"}}) {
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Holds(run.out, "usage: orlobsl-cli [--log-dir DIR] COMMAND")) << run.out;
    EXPECT_TRUE(Holds(run.out, "exit status: 0 success")) << run.out;
  }
  CliRun run = Run({"help"});
  // rfind from position 0 only matches at the start, so this checks that the help text begins with
  // this sentence.
  EXPECT_EQ(run.out.rfind("The TALVEN Firmware Updater replaces the firmware that operates your TALVEN.\n", 0), 0u)
      << run.out;

  // The log folder may follow the command too.
  run = RunBare({"about", "--log-dir", dir});
  EXPECT_EQ(run.status, 0);
  // The comparison is exact, so any extra line in the about text fails it.
  EXPECT_EQ(run.out,
            "About TALVEN Firmware Updater\n\n"
            "Firmware Updater for Linux\n\n"
            "OrloBSL Engine version 1.16.0.90\n"
            "Communication Protocol version 1.8.5\n");
}

// The usage tables are what the manual page and the shell completion are
// made from: every option they name must be one its command takes.
TEST_F(CliUsageTest, EveryOptionInTheUsageIsTakenByItsCommand) {
  // With no web commands built, check-version and send-feedback are in the usage tables but not
  // accepted, so they are skipped.
  const bool web = !cli::WebCommands().empty();
  for (const cli::UsageCommand& command : cli::UsageCommands()) {
    const std::string name(command.name);
    if (!web && (name == "check-version" || name == "send-feedback")) continue;
    // A command name such as "settings save" becomes the two leading arguments "settings" and
    // "save".
    std::vector<std::string> words;
    std::istringstream split(name);
    for (std::string word; split >> word;) words.push_back(word);

    const cli::SynopsisParts parts = cli::ParseSynopsis(command.synopsis);
    std::set<std::string> named;
    for (const cli::SynopsisParts::Option& option : parts.options) {
      SCOPED_TRACE(name + " " + option.name);
      named.insert(option.name);
      std::vector<std::string> args = words;
      args.push_back(option.name);
      // An option with a value word in the synopsis gets the placeholder "x", so it is not refused
      // as "needs a value"; for example, "update --port x --help".
      if (!option.value.empty()) args.push_back("x");
      // --help after the options: parsed, then nothing is done.
      args.push_back("--help");
      const CliRun run = Run(args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(Holds(run.out, "usage: orlobsl-cli")) << run.out;
    }
    // An option explained below a command is one of its synopsis.
    for (const cli::UsageOption& row : command.options) {
      for (const cli::SynopsisParts::Option& option : cli::ParseSynopsis(row.term).options) {
        // Options named in a command's explanation rows must also appear in its synopsis, because
        // only synopsis options were run above.
        EXPECT_TRUE(named.count(option.name)) << name << ": " << row.term;
      }
    }
  }
}

TEST_F(CliUsageTest, TheUsageTextFitsEightyColumns) {
  std::istringstream lines(cli::UsageText());
  // size() counts bytes, so a line with multibyte characters is held to 80 bytes, not 80 columns.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(SynopsisTest, NamesOptionsTheirValuesAndOperands) {
  struct Case {
    const char* synopsis;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
  };
  // For example, "dump-image [--image TIFILE] FILE" yields --image with value TIFILE and the
  // operand FILE. Leading command words, brackets, "|", "...", "/", "," and newlines yield neither
  // options nor operands, and a lowercase word such as auto-all can still be a value.
  const Case cases[] = {
      {"ports [--all]", {{"--all", ""}}, {}},
      {"update --port P [--port P2 ...] [--rep | --factory]\n[--yes | --no] [--json]",
       {{"--port", "P"}, {"--port", "P2"}, {"--rep", ""}, {"--factory", ""}, {"--yes", ""}, {"--no", ""}, {"--json", ""}},
       {}},
      {"dump-image [--image TIFILE] FILE", {{"--image", "TIFILE"}}, {"FILE"}},
      {"settings save --port P [FILE]", {{"--port", "P"}}, {"FILE"}},
      {"send-feedback [--type general|feature|bug|other] [--file F]",
       {{"--type", "general|feature|bug|other"}, {"--file", "F"}},
       {}},
      {"--yes / --no", {{"--yes", ""}, {"--no", ""}}, {}},
      {"--help, -h", {{"--help", ""}, {"-h", ""}}, {}},
      {"--port auto-all", {{"--port", "auto-all"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.synopsis);
    const cli::SynopsisParts parts = cli::ParseSynopsis(c.synopsis);
    std::vector<std::pair<std::string, std::string>> options;
    for (const cli::SynopsisParts::Option& o : parts.options) options.emplace_back(o.name, o.value);
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(parts.operands, c.operands);
  }
}

// The program itself: its streams and exit status reach the shell.
TEST_F(CliUsageTest, TheProgramRunsAndReportsItsExitStatus) {
  // The folder is quoted for the shell, and 2>&1 sends standard error into the same pipe, so out
  // holds both streams.
  const std::string about = std::string(ORLO_CLI_BINARY) + " --log-dir '" + dir + "' about 2>&1";
  std::FILE* pipe = popen(about.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // pclose returns the shell's wait status, which must be decoded with WIFEXITED and WEXITSTATUS
  // rather than compared directly.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Holds(out, "OrloBSL Engine version 1.16.0.90")) << out;

  // "flash" is an unknown command; all of its output is discarded, so only the exit status
  // reaching the shell is checked.
  const std::string bad = std::string(ORLO_CLI_BINARY) + " --log-dir '" + dir + "' flash >/dev/null 2>&1";
  const int badStatus = std::system(bad.c_str());
  EXPECT_TRUE(WIFEXITED(badStatus) && WEXITSTATUS(badStatus) == kExitUsage) << badStatus;
}

}  // namespace
}  // namespace orlo::test
