/*
 * Builds the command-line help text and splits synopses into their options and operands. UsageText
 * walks the static tables of commands, global options and exit statuses. AppendEntry puts each
 * term at its indent, with its explanation filled by Filled from column 25 to the 80-column width;
 * the exit statuses are filled by their own loop after an "exit status:" label. ParseSynopsis
 * reads the same synopsis strings word by word and takes the word after an option as that option's
 * value. The tables are function-local statics built on the first call and returned by reference.
 */
#include "cli/usage_text.h"

#include "app/exit_status.h"

namespace orlo::cli {
namespace {

// Filled and the exit-status loop start a new line before a word that would pass this column, but
// a single word longer than the room left still overflows it.
constexpr size_t kWidth = 80;
// Where the explanations start, and how far options and continued command
// lines are indented.
constexpr size_t kTextColumn = 25;
// Commands and global options sit two columns in and a command's options six; the second and later
// lines of a multi-line term sit nine columns in.
constexpr std::string_view kCommandIndent = "  ";
constexpr std::string_view kOptionIndent = "      ";
constexpr std::string_view kContinuationIndent = "         ";

// Splits on '\n' into views of the caller's text, so that text must outlive them. There is always
// at least one element: an empty text gives one empty line, and a trailing '\n' gives an empty
// last line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// The text's lines ('\n' breaks one) filled to the width from the text
// column.
std::vector<std::string> Filled(std::string_view text) {
  std::vector<std::string> filled;
  for (std::string_view line : Lines(text)) {
    std::string current;
    size_t start = 0;
    // The <= lets the final word, the one with no space after it, be taken; start then passes the
    // end and the loop stops. An empty line runs once with an empty word and yields one empty
    // filled line.
    while (start <= line.size()) {
      size_t end = line.find(' ', start);
      if (end == std::string_view::npos) end = line.size();
      const std::string_view word = line.substr(start, end - start);
      // Breaks before a word that would end past the width once a space is added. Example: 25 + 50
      // characters already on the line + 1 + a 5-letter word is 81, so the word starts the next
      // line. A word is never moved off an empty line, so at most 55 characters fit unless one
      // word is longer.
      if (!current.empty() && kTextColumn + current.size() + 1 + word.size() > kWidth) {
        filled.push_back(current);
        current.clear();
      }
      // Consecutive spaces give empty words, and each of them still adds one space to the line.
      current += (current.empty() ? "" : " ") + std::string(word);
      start = end + 1;
    }
    filled.push_back(current);
  }
  return filled;
}

// The term (one or more lines) at the indent, its text from the text column:
// on the term's last line when that ends before it, else below.
void AppendEntry(std::string* out, std::string_view indent, std::string_view term, std::string_view text) {
  // A term may span lines, as the update and send-feedback synopses do. Every line before the last
  // is written on its own: the first at the given indent, the rest at the continuation indent.
  const std::vector<std::string_view> termLines = Lines(term);
  for (size_t i = 0; i + 1 < termLines.size(); ++i) {
    *out += std::string(i == 0 ? indent : kContinuationIndent) + std::string(termLines[i]) + "\n";
  }
  // The last term line keeps the given indent only when it is the term's sole line.
  std::string last = std::string(termLines.size() == 1 ? indent : kContinuationIndent) + std::string(termLines.back());
  // Filled returns at least one line, so textLines[next++] below always has an element to take.
  const std::vector<std::string> textLines = Filled(text);
  size_t next = 0;
  // The text shares the term's line only when at least two spaces are left before column 25. A
  // 10-character "  --port P" is padded to 25 and followed by the first text line. A term line of
  // 24 or more characters gets all its text on the lines below.
  if (last.size() < kTextColumn - 1) {
    last.resize(kTextColumn, ' ');
    last += textLines[next++];
  }
  *out += last + "\n";
  // The remaining text lines, or all of them when the term was too long, start at the text column.
  for (; next < textLines.size(); ++next) *out += std::string(kTextColumn, ' ') + textLines[next] + "\n";
}

// Unlike Lines, splits on both spaces and newlines and drops the empty runs between consecutive
// separators. Every returned word is therefore non-empty, which ParseSynopsis relies on when it
// calls front() and back().
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(" \n", start);
    // end == start means a separator follows another one, so nothing is pushed; substr with npos
    // takes the rest of the text as the last word.
    if (end != start) words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return words;
}

// A word without the brackets around it and the comma after it.
std::string_view Unbracketed(std::string_view word) {
  while (!word.empty() && word.front() == '[') word.remove_prefix(1);
  while (!word.empty() && (word.back() == ']' || word.back() == ',')) word.remove_suffix(1);
  // Only leading '[' and trailing ']' or ',' are stripped, so "[--port" gives "--port" and "...]"
  // gives "..."; a '|' inside a word stays.
  return word;
}

// The marks between alternatives and after a repeatable option.
bool IsMark(std::string_view word) { return word == "|" || word == "/" || word == "..."; }

// "FILE", "P2": the operands and values a synopsis names in capitals.
bool IsPlaceholder(std::string_view word) {
  // The word must start with a capital and hold only capitals and digits: "P2" and "TIFILE"
  // qualify, while "...", "update" and "general|feature" do not.
  if (word.empty() || word.front() < 'A' || word.front() > 'Z') return false;
  for (char c : word) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

// Walks the synopsis words once. An option word, once its brackets are removed, becomes an Option
// and may take the next word as its value. A capitalised word not taken as a value becomes an
// operand, and command names, marks and lowercase words are skipped. For "settings save --port P
// [FILE]" this gives --port with value P and the operand FILE.
SynopsisParts ParseSynopsis(std::string_view synopsis) {
  SynopsisParts parts;
  const std::vector<std::string_view> words = Words(synopsis);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = Unbracketed(words[i]);
    // substr(0, 1) of an empty word (from "[]") is empty, so such a word is neither an option nor,
    // by IsPlaceholder, an operand.
    if (word.substr(0, 1) == "-") {
      SynopsisParts::Option option{std::string(word), ""};
      // A value follows unless the option closes its brackets or ends an
      // alternative, or the next word is another option or a mark.
      if (words[i].back() != ']' && words[i].back() != ',' && i + 1 < words.size()) {
        const std::string_view next = words[i + 1];
        // In "[--rep | --factory]" the mark "|" keeps --rep from taking a value, and a next word
        // such as "[--image" is an option of its own. In "[--type general|feature|bug|other]" the
        // whole list of alternatives becomes the value, since a value need not be in capitals.
        if (next.front() != '[' && next.front() != '-' && !IsMark(Unbracketed(next))) {
          option.value = std::string(Unbracketed(next));
          // Skipping the value word keeps it from also being read as an operand.
          ++i;
        }
      }
      parts.options.push_back(option);
    } else if (IsPlaceholder(word)) {
      parts.operands.emplace_back(word);
    }
  }
  return parts;
}

std::string_view UsageSynopsis() { return "[--log-dir DIR] COMMAND [OPTIONS]"; }

// Each entry holds a name, a synopsis whose '\n' breaks become continuation lines in AppendEntry,
// the explanation, and the option terms with their texts.
const std::vector<UsageCommand>& UsageCommands() {
  static const std::vector<UsageCommand> commands = {
      {"ports", "ports [--all]", "list the serial ports an instrument may be connected to",
       {{"--all", "also probe ttyS0-15, ttyUSB0-15 and ttyACM0-15 (COM1-16 on "
                  "Windows) for ports the system list missed"}}},
      {"identify", "identify --port P [--json]", "ask the instrument on port P what it is and print it",
       {{"--port P", "the port: a device path such as /dev/ttyUSB0"},
        {"--port auto", "the one port where an instrument answers"},
        {"--json", "print the result as one JSON object"}}},
      {"update",
       "update --port P [--port P2 ...] [--image FILE] [--rep | --factory]\n"
       "[--yes | --no] [--new-sn SN] [--dont-erase-data] [--settings FILE]\n"
       "[--settings-of SN] [--json]",
       "update the instrument on port P with the carried firmware "
       "(or with the TI-Text FILE; needs --rep or --factory), keeping its "
       "own settings; several --port: update them at once, each port's error "
       "file in its own folder",
       {{"--port P", "the port: a device path such as /dev/ttyUSB0"},
        {"--port auto", "the one port where an instrument answers"},
        {"--port auto-all", "every port where an instrument answers"},
        {"--image FILE", "install the TI-Text FILE instead of the carried image"},
        {"--rep", "service mode: allows --image and forcing a refused version"},
        {"--factory", "factory mode: what --rep allows, --new-sn, --dont-erase-data "
                      "and overriding a wrong device"},
        {"--yes / --no", "answer every OK/Cancel question OK / Cancel (else asked "
                         "on the terminal, or Cancel when there is none)"},
        {"--new-sn SN", "write the serial number SN (1 to 15 characters; --factory)"},
        {"--dont-erase-data", "keep the instrument's measurement data (--factory)"},
        {"--settings FILE", "put exactly the kept settings FILE into this instrument: with the "
                            "update when it waits in its loader, else without reflashing it; "
                            "refused when it shows another serial number"},
        {"--settings-of SN", "put the kept settings of serial number SN into this instrument, "
                             "from any bench sharing the store; for an instrument left in its loader"},
        {"--json", "print the result as one JSON object per instrument"}}},
      {"dump-image", "dump-image [--image TIFILE] FILE",
       "write the carried image (or TIFILE as \"-rep\" loads it) to "
       "FILE in the dump form",
       {{"--image TIFILE", "write the image of this TI-Text file"}}},
      {"image-info", "image-info TIFILE",
       "print the title, device type, version and records of a "
       "TI-Text file",
       {}},
      {"check-version", "check-version [--yes | --no]", "ask the maker's web service for a newer updater",
       {{"--yes / --no", "open / do not open its page in the browser (else asked "
                         "on the terminal)"}}},
      {"send-feedback",
       "send-feedback --name N --message TEXT [--company C] [--email E]\n"
       "[--phone NUMBER] [--to ADDRESS] [--type general|feature|bug|other]\n"
       "[--respond-via none|email|phone-morning|phone-midday|phone-afternoon]\n"
       "[--file F]",
       "send feedback to the maker with the error file (and F)",
       {{"--name N", "your name (required)"},
        {"--message TEXT", "what you have to say, at most 2048 characters (required)"},
        {"--company C", "your company"},
        {"--email E", "your e-mail address (needed to be answered by e-mail)"},
        {"--phone NUMBER", "your telephone number (needed to be answered by phone)"},
        {"--to ADDRESS", "the representative's address (default: the maker's support)"},
        {"--type T", "the kind of feedback: general (default), feature, bug or other"},
        {"--respond-via R", "how to answer: email (default), by telephone in the morning (phone-morning, or "
                            "phone), at mid day (phone-midday) or in the afternoon (phone-afternoon), or none"},
        {"--file F", "send the file F along (at most 6291456 bytes)"}}},
      {"history", "history [--port P] [--sn SN] [--bench B] [--since TIME] [--local] [--json]",
       "list the updates recorded: every bench's when a shared store is set, else the data folder's",
       {{"--port P", "only the updates on port P"},
        {"--sn SN", "only the updates of the instrument with serial number SN"},
        {"--bench B", "only the updates of bench B"},
        {"--since TIME", "only the updates from TIME on (2026-03-01 or 2026-03-01T08:00:00)"},
        {"--local", "only this bench's, from the data folder"},
        {"--json", "print the records as they are stored"}}},
      {"settings save", "settings save --port P [FILE]", "read the instrument's settings into FILE and the archive", {}},
      {"settings restore", "settings restore --port P [--to-another-instrument] FILE",
       "write the settings saved in FILE back into the instrument; refused when it "
       "shows another serial number than FILE",
       {{"--to-another-instrument", "write them into an instrument with another serial number: "
                                    "every setting but its identity (serial number; a logger's "
                                    "device id and name)"}}},
      {"settings list", "settings list [--sn SN] [--bench B] [--since TIME] [--local]",
       "list the kept settings, then the settings captures (every bench's when a shared store is set)",
       {{"--sn SN", "only the captures of serial number SN"},
        {"--bench B", "only the captures of bench B (shared store)"},
        {"--since TIME", "only the captures from TIME on"},
        {"--local", "this bench's settings archive, from the data folder"}}},
      {"settings retire", "settings retire FILE",
       "end a kept capture (it moves to the settings archive and is no longer offered)", {}},
      {"store", "store init | status | sync", "the shared store of several benches (--store or ORLOBSL_STORE)",
       {{"init", "create the schema, or migrate it to the newest this updater knows"},
        {"status", "show the server (password masked), the schema version and the outbox"},
        {"sync", "send the entries waiting in the outbox"}}},
      {"help", "help", "show the operating instructions and this text", {}},
      {"about", "about", "show the program's version", {}},
  };
  return commands;
}

const std::vector<UsageOption>& UsageGlobalOptions() {
  // The '\n' in the --log-dir text ends a filled line early, so its default starts on a line of
  // its own.
  static const std::vector<UsageOption> options = {
      {"--store URI", "share the history, the settings captures and the kept settings through the "
                      "PostgreSQL database at URI (postgresql://bench@server/orlobsl?sslmode=require; "
                      "default: ORLOBSL_STORE); passwords from ~/.pgpass or PGPASSWORD"},
      {"--log-dir DIR", "keep the error file, the kept settings, the history and "
                        "the settings archive in DIR\n"
                        "(default: ~/.local/share/Quorvel/OrloBSL)"},
      {"--help, -h", "show this text (also after any command)"},
  };
  return options;
}

const std::vector<UsageExitStatus>& UsageExitStatuses() {
  // The order of these entries is the order of the exit-status paragraph in UsageText.
  static const std::vector<UsageExitStatus> statuses = {
      {kExitOk, "success"},
      {kExitFailure, "other failure"},
      {kExitNoConnection, "no connection"},
      {kExitWrongDevice, "wrong or unsupported device"},
      {kExitRefused, "refused by the operator"},
      {kExitBatteryLow, "battery too low"},
      {kExitSettingsNotSaved, "settings could not be saved"},
      {kExitLoaderFailure, "loader or programming failure (run the update again)"},
      {kExitAfterRestart, "failure after the restart"},
      {kExitSettingsNotRestored, "updated but not every setting restored (the settings file is kept)"},
      {kExitNewerVersion, "a newer updater is available"},
      {kExitWebUnavailable, "the web service could not be read"},
      {kExitFeedbackNotAccepted, "the feedback was not accepted"},
      {kExitUsage, "usage error"},
  };
  return statuses;
}

std::string UsageText() {
  // Lays out the commands, each followed by its options, then the global options after a blank
  // line, then the exit-status paragraph after another.
  std::string text = "usage: orlobsl-cli " + std::string(UsageSynopsis()) + "\n\ncommands:\n";
  for (const UsageCommand& command : UsageCommands()) {
    AppendEntry(&text, kCommandIndent, command.synopsis, command.text);
    for (const UsageOption& option : command.options) AppendEntry(&text, kOptionIndent, option.term, option.text);
  }
  text += "\n";
  for (const UsageOption& option : UsageGlobalOptions()) AppendEntry(&text, kCommandIndent, option.term, option.text);

  // "exit status: 0 success, 1 other failure, ..." filled to the width.
  text += "\n";
  std::string line = "exit status:";
  const std::vector<UsageExitStatus>& statuses = UsageExitStatuses();
  for (size_t i = 0; i < statuses.size(); ++i) {
    std::string item = std::to_string(statuses[i].status) + " " + std::string(statuses[i].text);
    // Every item but the last ends in a comma, which stays attached to the item's final word.
    if (i + 1 < statuses.size()) item += ",";
    size_t start = 0;
    while (start < item.size()) {
      // Words of an item are kept together with the line where they fit.
      size_t end = item.find(' ', start == 0 ? item.find(' ') + 1 : start);
      if (end == std::string::npos) end = item.size();
      const std::string word = item.substr(start, end - start);
      // Same rule as Filled, but counted from column 0: the label and earlier items share a line
      // until the next unit would pass 80.
      if (line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        line = word;
      } else {
        line += " " + word;
      }
      start = end + 1;
    }
  }
  // The last line is still open after the loop and is added here with its newline.
  return text + line + "\n";
}

}  // namespace orlo::cli
