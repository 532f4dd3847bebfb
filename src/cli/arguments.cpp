/*
 * Parses the command line in two stages. ParseGlobalArgs reads the global options up to the
 * command word and hands the remaining arguments on, and ParseCommandArgs checks those against a
 * command's OptionSpec. Both share the option helpers, reset their output first, and report the
 * first problem as text, returning an empty text on success.
 */
#include "cli/arguments.h"

#include <algorithm>

namespace orlo::cli {
namespace {

constexpr char kLogDir[] = "--log-dir";
constexpr char kStore[] = "--store";

bool Contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Needs more than the two dashes, so a bare "--" and single-dash words such as "-h" are not
// options.
bool IsOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

// Splits "--name=value"; value is empty without '='.
void SplitOption(const std::string& arg, std::string* name, std::string* value, bool* hasValue) {
  const size_t eq = arg.find('=');
  *hasValue = eq != std::string::npos;
  *name = arg.substr(0, eq);
  *value = *hasValue ? arg.substr(eq + 1) : std::string();
}

// Takes the value of a valued option from "--name=value" or the next
// argument (which must not itself be an option).
std::string TakeValue(const std::vector<std::string>& args, size_t* i, const std::string& name, bool hasValue,
                      std::string value, std::string* out) {
  if (!hasValue) {
    // A following option is not taken as the value: "--store --log-dir d" fails with "--store
    // needs a value".
    if (*i + 1 >= args.size() || IsOption(args[*i + 1])) return name + " needs a value";
    value = args[++*i];
  }
  // Also rejects an empty value such as "--store=", so a non-empty target always means the option
  // was already given.
  if (value.empty()) return name + " needs a value";
  *out = value;
  return "";
}

}  // namespace

std::string CommandArgs::Value(const std::string& option) const {
  auto it = values.find(option);
  return it == values.end() ? std::string() : it->second;
}

std::vector<std::string> CommandArgs::Values(const std::string& option) const {
  auto it = lists.find(option);
  return it == lists.end() ? std::vector<std::string>() : it->second;
}

std::string ParseGlobalArgs(const std::vector<std::string>& args, GlobalArgs* out) {
  *out = GlobalArgs{};
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out->command = "help";
      ++i;
      break;
    }
    if (!IsOption(arg)) break;
    std::string name, value;
    bool hasValue = false;
    SplitOption(arg, &name, &value, &hasValue);
    if (name != kLogDir && name != kStore) return "unknown option " + name;
    std::string* target = name == kLogDir ? &out->logDir : &out->store;
    if (!target->empty()) return name + " given twice";
    std::string error = TakeValue(args, &i, name, hasValue, value, target);
    if (!error.empty()) return error;
  }
  // After "--help" the command is already "help", so "--help about" keeps "about" in rest.
  if (out->command.empty() && i < args.size()) out->command = args[i++];
  out->rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return "";
}

std::string ParseCommandArgs(const std::vector<std::string>& args, const OptionSpec& accepted, CommandArgs* out) {
  *out = CommandArgs{};
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" ends the options; any later one is an operand, as is every word after
    // it.
    if (optionsEnded || (!IsOption(arg) && arg != "-h")) {
      if (arg == "--" && !optionsEnded) {
        optionsEnded = true;
        continue;
      }
      out->operands.push_back(arg);
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      continue;
    }
    std::string name, value;
    bool hasValue = false;
    SplitOption(arg, &name, &value, &hasValue);
    if (Contains(accepted.flags, name)) {
      if (hasValue) return name + " takes no value";
      if (!out->flags.insert(name).second) return name + " given twice";
    } else if (Contains(accepted.valued, name) || name == kLogDir) {
      const bool repeatable = Contains(accepted.repeatable, name);
      if (out->values.count(name) && !repeatable) return name + " given twice";
      std::string taken;
      std::string error = TakeValue(args, &i, name, hasValue, value, &taken);
      if (!error.empty()) return error;
      // emplace never overwrites, so values keeps the first value of a repeated option while lists
      // gets each one.
      out->values.emplace(name, taken);
      out->lists[name].push_back(taken);
    } else {
      return "unknown option " + name;
    }
  }
  // With help requested, the operand counts are not checked.
  if (out->help) return "";
  if (out->operands.size() < accepted.minOperands) return "missing " + accepted.operandName;
  // With maxOperands 1 and the operands "a" and "b", this reports "unexpected operand b".
  if (out->operands.size() > accepted.maxOperands) return "unexpected operand " + out->operands[accepted.maxOperands];
  return "";
}

}  // namespace orlo::cli
