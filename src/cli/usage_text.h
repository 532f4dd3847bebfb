// The usage of orlobsl-cli as data. The usage text (help, usage errors), the
// manual page and the bash completion are all made from these tables
// (packaging/docgen), so none of them can name a command or an option that
// the others lack. docs/cli.md tells more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlo::cli {

// An option as the usage lists it: "--port P", "--port auto", "--yes / --no".
struct UsageOption {
  std::string_view term;
  std::string_view text;  // filled to the width when printed; '\n' breaks a line
};

// A command, or a command with its sub-command ("settings save").
struct UsageCommand {
  std::string_view name;
  // The command line from the name on, every option and operand of the
  // command: "update --port P [--port P2 ...] ...", lines separated by '\n'.
  std::string_view synopsis;
  std::string_view text;  // what it does, filled like an option's text
  std::vector<UsageOption> options;
};

struct UsageExitStatus {
  int status;
  std::string_view text;  // a few words: "no connection"
};

// "[--log-dir DIR] COMMAND [OPTIONS]"
std::string_view UsageSynopsis();
const std::vector<UsageCommand>& UsageCommands();
// The options every command takes (--log-dir, --help).
const std::vector<UsageOption>& UsageGlobalOptions();
const std::vector<UsageExitStatus>& UsageExitStatuses();

// What a synopsis names: its options in order, each with the word standing
// for its value ("--port" "P"; "--json" ""), and its operands ("FILE").
// Command words, "|" and "..." are left out.
struct SynopsisParts {
  struct Option {
    std::string name;
    std::string value;
  };
  std::vector<Option> options;
  std::vector<std::string> operands;
};
SynopsisParts ParseSynopsis(std::string_view synopsis);

// The tables rendered for a terminal, 80 columns.
std::string UsageText();

}  // namespace orlo::cli
