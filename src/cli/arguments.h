// Command-line parsing for orlobsl-cli: the global options before the command
// and each command's own options and operands. Options are long ("--port P"
// or "--port=P"); "--" ends the options. "--log-dir DIR" is global and may
// also follow the command; "--store URI" is global.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace orlo::cli {

// What a command accepts.
struct OptionSpec {
  std::vector<std::string> flags;   // options without a value
  std::vector<std::string> valued;  // options that take a value
  size_t minOperands = 0;
  size_t maxOperands = 0;
  std::string operandName = "operand";  // for messages: "FILE", "TIFILE"
  std::vector<std::string> repeatable;  // valued options that may be given more than once
};

struct CommandArgs {
  std::set<std::string> flags;
  std::map<std::string, std::string> values;          // the first value of each valued option
  std::map<std::string, std::vector<std::string>> lists;  // every value, in order
  std::vector<std::string> operands;
  bool help = false;  // "--help" or "-h" was given

  bool Has(const std::string& option) const { return flags.count(option) || values.count(option); }
  // The option's value; empty when it was not given.
  std::string Value(const std::string& option) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> Values(const std::string& option) const;
};

// The command line split at the command.
struct GlobalArgs {
  std::string logDir;                // --log-dir, empty when not given
  std::string store;                 // --store, empty when not given
  std::string command;               // empty when none was given
  std::vector<std::string> rest;     // the arguments after the command
};

// Each returns an empty text on success, otherwise what is wrong.
std::string ParseGlobalArgs(const std::vector<std::string>& args, GlobalArgs* out);
// Parses a command's arguments; a "--log-dir" among them is stored in
// values like the command's own options.
std::string ParseCommandArgs(const std::vector<std::string>& args, const OptionSpec& accepted, CommandArgs* out);

}  // namespace orlo::cli
