// orlobsl-docgen: makes the manual pages and the bash completion at build
// time from the tables the programs print their usage from, so that neither
// can drift from what the programs accept.
//
//   orlobsl-docgen TEMPLATE OUT [--version V] [--date D] [--help-of PROGRAM]
//
// TEMPLATE is the hand-written part. A line that is only a placeholder is
// replaced by generated text:
//
//   @CLI_SYNOPSIS@     orlobsl-cli's synopsis (roff)
//   @CLI_COMMANDS@     a subsection per command: synopsis, text, options, details
//   @CLI_OPTIONS@      the options every command takes
//   @CLI_EXIT_STATUS@  every exit status with its details
//   @WINDOW_SWITCHES@  the window's switches and port operand
//   @HELP_TEXT@        the window's help text (the operating instructions)
//   @USAGE@            what "PROGRAM --help" prints, unfilled
//   @COMPLETION@       the shell functions that know orlobsl-cli's commands
//
// "@VERSION@" and "@DATE@" anywhere in a line become V and D. Details are
// hand-written blocks between ".\" @detail KEY" and ".\" @end", KEY being
// "command NAME" or "status N"; each is put after what the tables say about
// its command or status. A placeholder, detail or key this program does not
// know fails the build, so a renamed command cannot leave a stale page.
//
// Exit status 0, 1 when a file cannot be read or written or the template is
// wrong, 2 on a usage error.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/help_about.h"
#include "app/startup.h"
#include "app/updater_state.h"
#include "cli/usage_text.h"

namespace {

using orlo::cli::ParseSynopsis;
using orlo::cli::SynopsisParts;
using orlo::cli::UsageCommand;
using orlo::cli::UsageOption;

struct Inputs {
  std::string version;
  std::string date;
  std::string usage;                          // what --help-of PROGRAM printed
  std::map<std::string, std::string> details;  // "command update" -> roff
  std::set<std::string> usedDetails;
};

// Text for roff: backslashes and dashes escaped, a line that would start
// with a control character guarded.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string GuardLine(const std::string& line) {
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) return "\\&" + line;
  return line;
}

// A usage text ("list the serial ports\nan instrument...") as one sentence.
std::string Sentence(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\n' ? ' ' : c;
  if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() = static_cast<char>(out.front() - 'a' + 'A');
  if (!out.empty() && out.back() != '.' && out.back() != ')') out += '.';
  return GuardLine(Roff(out));
}

bool IsPlaceholder(std::string_view word) {
  if (word.empty() || word.front() < 'A' || word.front() > 'Z') return false;
  for (char c : word) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A synopsis or an option term in the manual's fonts: options, command words
// and literal values bold, the words standing for values italic, brackets,
// bars and ellipses roman.
std::string Fonted(std::string_view text) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    size_t first = word.find_first_not_of("[");
    if (first == std::string::npos) first = word.size();
    size_t last = word.find_last_not_of("],");
    last = last == std::string::npos ? first : last + 1;
    if (last < first) last = first;
    const std::string core = word.substr(first, last - first);
    out += word.substr(0, first);
    if (core == "..." || core == "|" || core == "/" || core.empty()) {
      out += core;
    } else {
      // Alternatives ("general|feature") each in their font.
      size_t start = 0;
      while (true) {
        const size_t bar = core.find('|', start);
        const std::string part = core.substr(start, bar == std::string::npos ? bar : bar - start);
        out += (IsPlaceholder(part) ? "\\fI" : "\\fB") + Roff(part) + "\\fR";
        if (bar == std::string::npos) break;
        out += "|";
        start = bar + 1;
      }
    }
    out += word.substr(last);
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      flush();
      out += ' ';
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

// A hand-written detail, when there is one; remembered as used.
void AppendDetail(Inputs* in, const std::string& key, std::string* out) {
  auto it = in->details.find(key);
  if (it == in->details.end()) return;
  in->usedDetails.insert(key);
  *out += it->second;
}

void AppendOptions(const std::vector<UsageOption>& options, std::string* out) {
  for (const UsageOption& option : options) {
    *out += ".TP\n" + Fonted(option.term) + "\n" + Sentence(option.text) + "\n";
  }
}

std::string CliSynopsis() {
  return ".B orlobsl\\-cli\n" + Fonted(orlo::cli::UsageSynopsis()) + "\n";
}

std::string CliCommands(Inputs* in) {
  std::string out;
  for (const UsageCommand& command : orlo::cli::UsageCommands()) {
    out += ".SS \"" + Roff(command.name) + "\"\n";
    out += ".B orlobsl\\-cli\n" + Fonted(command.synopsis) + "\n";
    out += ".PP\n" + Sentence(command.text) + "\n";
    AppendOptions(command.options, &out);
    AppendDetail(in, "command " + std::string(command.name), &out);
  }
  return out;
}

std::string CliExitStatus(Inputs* in) {
  std::string out;
  for (const orlo::cli::UsageExitStatus& status : orlo::cli::UsageExitStatuses()) {
    const std::string number = std::to_string(status.status);
    out += ".TP\n.B " + number + "\n" + Sentence(status.text) + "\n";
    AppendDetail(in, "status " + number, &out);
  }
  return out;
}

std::string WindowSwitches() {
  std::string out;
  for (const orlo::StartupSwitchText& entry : orlo::StartupSwitchTexts()) {
    out += ".TP\n" + Fonted(entry.term) + "\n" + GuardLine(Roff(entry.text)) + "\n";
  }
  return out;
}

// The help text's paragraphs filled; short lines (an address) kept apart.
std::string HelpTextRoff() {
  orlo::UpdaterState state;
  orlo::SetProductNames(&state);
  std::istringstream lines(orlo::HelpText(state));
  constexpr size_t kWrappedLine = 60;
  std::string out = ".PP\n";
  std::string line;
  bool keepBreak = false;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      out += ".PP\n";
      keepBreak = false;
      continue;
    }
    if (keepBreak) out += ".br\n";
    out += GuardLine(Roff(line)) + "\n";
    keepBreak = line.size() < kWrappedLine;
  }
  return out;
}

std::string UsageBlock(const Inputs& in) {
  std::string out = ".nf\n";
  std::istringstream lines(in.usage);
  std::string line;
  while (std::getline(lines, line)) out += GuardLine(Roff(line)) + "\n";
  return out + ".fi\n";
}

// Bash: a word list as one quoted word.
std::string Quoted(const std::string& words) { return "'" + words + "'"; }

// What the completion offers for the value of an option or an operand,
// from the word that stands for it in the synopsis.
std::string ValueKind(const std::string& value) {
  if (value.find('|') != std::string::npos) {
    std::string words = value;
    for (char& c : words) c = c == '|' ? ' ' : c;
    return "words " + words;
  }
  if (value == "P" || value == "P2") return "port";
  if (value == "FILE" || value == "TIFILE" || value == "F") return "file";
  if (value == "DIR") return "dir";
  return "none";
}

std::string Completion() {
  std::vector<std::string> commands;
  std::map<std::string, std::vector<std::string>> subcommands;
  std::map<std::string, std::string> options;   // command (and sub-command) -> its options
  std::map<std::string, std::string> values;    // option -> what its value is
  std::map<std::string, std::string> operands;  // command -> what its operand is
  std::map<std::string, std::string> literals;  // "update --port" -> "auto auto-all"

  std::string global;
  for (const UsageOption& option : orlo::cli::UsageGlobalOptions()) {
    const SynopsisParts parts = ParseSynopsis(option.term);
    for (const SynopsisParts::Option& o : parts.options) {
      global += " " + o.name;
      if (!o.value.empty()) values[o.name] = ValueKind(o.value);
    }
  }
  for (const UsageCommand& command : orlo::cli::UsageCommands()) {
    const std::string name(command.name);
    const size_t blank = name.find(' ');
    const std::string head = name.substr(0, blank);
    if (commands.empty() || commands.back() != head) commands.push_back(head);
    if (blank != std::string::npos) subcommands[head].push_back(name.substr(blank + 1));
    const SynopsisParts parts = ParseSynopsis(command.synopsis);
    std::set<std::string> seen;
    std::string list;
    for (const SynopsisParts::Option& o : parts.options) {
      if (seen.insert(o.name).second) list += " " + o.name;
      if (!o.value.empty()) values[o.name] = ValueKind(o.value);
    }
    options[name] = list.empty() ? global.substr(1) : list.substr(1) + global;
    // Option rows with a literal value ("--port auto") add that value.
    for (const UsageOption& row : command.options) {
      for (const SynopsisParts::Option& o : ParseSynopsis(row.term).options) {
        if (o.value.empty() || IsPlaceholder(o.value) || o.value.find('|') != std::string::npos) continue;
        std::string& words = literals[name + " " + o.name];
        words += (words.empty() ? "" : " ") + o.value;
      }
    }
    if (!parts.operands.empty()) operands[name] = ValueKind(parts.operands.back());
  }

  std::string out;
  std::string all;
  for (const std::string& c : commands) all += (all.empty() ? "" : " ") + c;
  out += "_orlobsl_cli_commands=" + Quoted(all) + "\n";
  out += "_orlobsl_cli_global=" + Quoted(global.substr(1)) + "\n\n";

  out += "# The sub-commands of a command.\n_orlobsl_cli_subcommands() {\n  case $1 in\n";
  for (const auto& [command, subs] : subcommands) {
    std::string words;
    for (const std::string& s : subs) words += (words.empty() ? "" : " ") + s;
    out += "    " + command + ") echo " + Quoted(words) + " ;;\n";
  }
  out += "  esac\n}\n\n";

  out += "# The options of a command (\"settings save\" for a sub-command).\n_orlobsl_cli_options() {\n  case $1 in\n";
  for (const auto& [command, list] : options) out += "    " + Quoted(command) + ") echo " + Quoted(list) + " ;;\n";
  out += "    *) echo \"$_orlobsl_cli_global\" ;;\n  esac\n}\n\n";

  out += "# What the value of an option is: port, file, dir, words W..., or none;\n"
         "# fails for an option without a value.\n_orlobsl_cli_value() {\n  case $1 in\n";
  for (const auto& [option, kind] : values) out += "    " + option + ") echo " + Quoted(kind) + " ;;\n";
  out += "    *) return 1 ;;\n  esac\n}\n\n";

  out += "# The words an option of a command takes besides its kind of value.\n"
         "_orlobsl_cli_literals() {\n  case $1 in\n";
  for (const auto& [key, words] : literals) out += "    " + Quoted(key) + ") echo " + Quoted(words) + " ;;\n";
  out += "  esac\n}\n\n";

  out += "# What the operands of a command are.\n_orlobsl_cli_operand() {\n  case $1 in\n";
  for (const auto& [command, kind] : operands) out += "    " + Quoted(command) + ") echo " + Quoted(kind) + " ;;\n";
  out += "    *) echo none ;;\n  esac\n}\n";
  return out;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// What "PROGRAM --help" prints on its output; false unless it exits 0.
bool RunForHelp(const std::string& program, std::string* text) {
  std::string quoted = "'";
  for (char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  std::FILE* pipe = popen((quoted + "' --help").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text->append(buffer, n);
  return pclose(pipe) == 0 && !text->empty();
}

void ReplaceAll(std::string* line, const std::string& token, const std::string& value) {
  for (size_t at = line->find(token); at != std::string::npos; at = line->find(token, at + value.size())) {
    line->replace(at, token.size(), value);
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "orlobsl-docgen: %s\n", message.c_str());
  return 1;
}

int Generate(const std::string& templatePath, const std::string& outPath, Inputs* in) {
  std::string text;
  if (!ReadFile(templatePath, &text)) return Fail("cannot read " + templatePath);

  // Take the detail blocks out first; they go where their key is generated.
  constexpr std::string_view kDetail = ".\\\" @detail ";
  constexpr std::string_view kEnd = ".\\\" @end";
  std::vector<std::string> body;
  std::istringstream lines(text);
  std::string line;
  std::string key;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string where = templatePath + ":" + std::to_string(number) + ": ";
    if (line.rfind(kDetail, 0) == 0) {
      if (!key.empty()) return Fail(where + "detail inside the detail \"" + key + "\"");
      key = line.substr(kDetail.size());
      if (!in->details.emplace(key, "").second) return Fail(where + "second detail \"" + key + "\"");
    } else if (line == kEnd) {
      if (key.empty()) return Fail(where + "end without a detail");
      key.clear();
    } else if (!key.empty()) {
      in->details[key] += line + "\n";
    } else {
      body.push_back(line);
    }
  }
  if (!key.empty()) return Fail(templatePath + ": the detail \"" + key + "\" has no end");

  std::string out;
  for (std::string& l : body) {
    ReplaceAll(&l, "@VERSION@", in->version);
    ReplaceAll(&l, "@DATE@", in->date);
    if (l == "@CLI_SYNOPSIS@") {
      out += CliSynopsis();
    } else if (l == "@CLI_COMMANDS@") {
      out += CliCommands(in);
    } else if (l == "@CLI_OPTIONS@") {
      AppendOptions(orlo::cli::UsageGlobalOptions(), &out);
    } else if (l == "@CLI_EXIT_STATUS@") {
      out += CliExitStatus(in);
    } else if (l == "@WINDOW_SWITCHES@") {
      out += WindowSwitches();
    } else if (l == "@HELP_TEXT@") {
      out += HelpTextRoff();
    } else if (l == "@USAGE@") {
      if (in->usage.empty()) return Fail(templatePath + ": @USAGE@ needs --help-of PROGRAM");
      out += UsageBlock(*in);
    } else if (l == "@COMPLETION@") {
      out += Completion();
    } else if (l.size() > 2 && l.front() == '@' && l.back() == '@' && l.find(' ') == std::string::npos) {
      return Fail(templatePath + ": unknown placeholder " + l);
    } else {
      out += l + "\n";
    }
  }
  for (const auto& [detailKey, detailText] : in->details) {
    if (!in->usedDetails.count(detailKey)) return Fail(templatePath + ": no command or status for the detail \"" + detailKey + "\"");
  }

  std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
  if (!file || !(file << out) || !file.flush()) return Fail("cannot write " + outPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Inputs in;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--version" && hasValue) {
      in.version = args[++i];
    } else if (args[i] == "--date" && hasValue) {
      in.date = args[++i];
    } else if (args[i] == "--help-of" && hasValue) {
      if (!RunForHelp(args[++i], &in.usage)) return Fail("\"" + args[i] + " --help\" failed");
    } else if (args[i].rfind("--", 0) == 0) {
      files.clear();
      break;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: orlobsl-docgen TEMPLATE OUT [--version V] [--date D] [--help-of PROGRAM]\n");
    return 2;
  }
  return Generate(files[0], files[1], &in);
}
