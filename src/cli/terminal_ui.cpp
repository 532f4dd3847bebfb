/*
 * Shows an update's status, progress and dialogs on a console, and answers its questions from
 * --yes or --no, from the keyboard, or else with no. When output is a terminal, status and
 * progress share one line that Redraw rewrites in place with a carriage return. Otherwise each new
 * status and each tenth of progress becomes its own line. Messages, questions and the connect
 * label first call Finish, which ends an open progress line so it is not overwritten. Tick
 * refreshes the elapsed time once a second, and StartClock resets it.
 */
#include "cli/terminal_ui.h"

#include <algorithm>
#include <cctype>

#include "cli/dialog_text.h"
#include "cli/progress_text.h"
#include "link/timing.h"

namespace orlo::cli {
namespace {

constexpr int kLineModeStep = 10;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  // Spaces, tabs and line ends are trimmed; a line of nothing else becomes empty.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

TerminalUi::TerminalUi(const CliIo& io, Answer answer) : io_(io), answer_(answer), startTick_(TickMs()) {}

void TerminalUi::StartClock() { startTick_ = TickMs(); }

uint32_t TerminalUi::ElapsedSeconds() const { return (TickMs() - startTick_) / 1000; }

void TerminalUi::SetStatus(const std::string& text) {
  // Repeating the same text does nothing. On non-terminal output an empty status prints nothing.
  if (text == status_) return;
  status_ = text;
  if (io_.outIsTerminal) {
    Redraw();
  } else if (!text.empty()) {
    std::fprintf(io_.out, "%s\n", text.c_str());
    std::fflush(io_.out);
  }
}

void TerminalUi::ShowStatus(bool) {}

void TerminalUi::SetProgress(int position) {
  // Clamped to 0..100, so a value of 120 is drawn and logged as 100.
  position = std::clamp(position, 0, 100);
  if (position == position_) return;
  position_ = position;
  highestProgress_ = std::max(highestProgress_, position);
  if (io_.outIsTerminal) {
    Redraw();
    return;
  }
  // Each step is written once: a bar that is set back (the upload starts
  // below where the erase left it) does not repeat what the log already says.
  const int step = position / kLineModeStep * kLineModeStep;
  if (step > lastPrintedStep_) {
    std::fprintf(io_.out, "%3d%%  %s\n", step, FormatElapsed(ElapsedSeconds()).c_str());
    std::fflush(io_.out);
    lastPrintedStep_ = step;
  }
}

void TerminalUi::SetConnectLabel(const std::string& text) {
  // Only the first non-empty label is printed, once per object.
  if (labelShown_ || text.empty()) return;
  labelShown_ = true;
  Finish();
  std::fprintf(io_.out, "%s\n", text.c_str());
  std::fflush(io_.out);
}

void TerminalUi::ShowMessage(const std::string& text, const std::string& title, DialogKind kind) {
  Finish();
  // Only errors record their title and go to the error stream; other kinds go to standard output.
  if (kind == DialogKind::kError) lastErrorTitle_ = title;
  PrintDialog(kind == DialogKind::kError ? io_.err : io_.out, text, title, kind);
}

bool TerminalUi::AskOkCancel(const std::string& text, const std::string& caption) {
  return Ask(text, caption, "OK", "Cancel", "OK to go on?");
}

bool TerminalUi::AskYesNo(const std::string& text, const std::string& caption) {
  return Ask(text, caption, "Yes", "No", "Yes or no?");
}

// A two-button question; yes and no are the buttons' words.
bool TerminalUi::Ask(const std::string& text, const std::string& caption, const char* yes, const char* no,
                     const char* prompt) {
  Finish();
  std::fprintf(io_.out, "Question: %s\n%s", caption.c_str(), IndentText(text).c_str());
  bool ok = false;
  // The order is --yes, then --no, then the keyboard when input is a terminal; otherwise the
  // answer is no.
  if (answer_ == Answer::kYes) {
    std::fprintf(io_.out, "Answer: %s (--yes)\n", yes);
    ok = true;
  } else if (answer_ == Answer::kNo) {
    std::fprintf(io_.out, "Answer: %s (--no)\n", no);
  } else if (io_.inIsTerminal && io_.in) {
    ok = ReadAnswer(prompt);
  } else {
    std::fprintf(io_.out, "Answer: %s (there is no terminal to ask; pass --yes to answer %s, or --no to answer %s)\n",
                 no, yes, no);
  }
  std::fflush(io_.out);
  // refused_ stays set once any question has been answered no.
  if (!ok) refused_ = true;
  return ok;
}

int TerminalUi::ChooseOne(const std::string& text, const std::string& caption,
                          const std::vector<std::string>& items) {
  Finish();
  std::fprintf(io_.out, "Question: %s\n%s", caption.c_str(), IndentText(text).c_str());
  for (size_t i = 0; i < items.size(); ++i) std::fprintf(io_.out, "  %zu) %s\n", i + 1, items[i].c_str());
  std::fprintf(io_.out, "  0) none of these\n");
  int picked = -1;
  // --yes and --no never pick an item, so the result is -1, as for "none".
  if (answer_ != Answer::kAsk) {
    std::fprintf(io_.out, "Answer: none (%s answers OK or Cancel, never which of several to take)\n",
                 answer_ == Answer::kYes ? "--yes" : "--no");
  } else if (io_.inIsTerminal && io_.in) {
    picked = ReadChoice(items.size());
  } else {
    std::fprintf(io_.out, "Answer: none (there is no terminal to ask)\n");
  }
  std::fflush(io_.out);
  return picked;
}

// Asks until the operator types a number of the list; the end of the input
// is none.
int TerminalUi::ReadChoice(size_t count) {
  for (;;) {
    std::fprintf(io_.out, "Which one? [0-%zu] ", count);
    std::fflush(io_.out);
    std::string line;
    int c;
    while ((c = std::fgetc(io_.in)) != EOF && c != '\n') line += static_cast<char>(c);
    const std::string answer = Trim(line);
    // At most three digits keeps stoi in range. Entry 0 gives -1 and n gives index n-1. Example: 2
    // with three items returns 1, while 5 asks again.
    if (!answer.empty() && answer.size() <= 3 && std::all_of(answer.begin(), answer.end(), [](char d) {
          return d >= '0' && d <= '9';
        })) {
      const size_t n = static_cast<size_t>(std::stoi(answer));
      if (n <= count) return static_cast<int>(n) - 1;
    }
    // The line is checked before end of input, so a valid last line without a newline still
    // counts. End of input with nothing valid is none.
    if (c == EOF) {
      std::fprintf(io_.out, "\n");
      return -1;
    }
  }
}

// Asks until the operator types y or n; the end of the input is a no.
bool TerminalUi::ReadAnswer(const char* prompt) {
  for (;;) {
    std::fprintf(io_.out, "%s [y/n] ", prompt);
    std::fflush(io_.out);
    std::string line;
    int c;
    while ((c = std::fgetc(io_.in)) != EOF && c != '\n') line += static_cast<char>(c);
    const std::string answer = Lower(Trim(line));
    // Answers are accepted in any case and with surrounding blanks.
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    if (c == EOF) {
      std::fprintf(io_.out, "\n");
      return false;
    }
  }
}

void TerminalUi::Tick() {
  // Redraws only when an open line's shown second is out of date.
  if (io_.outIsTerminal && lineOpen_ && ElapsedSeconds() != drawnSeconds_) Redraw();
}

void TerminalUi::Finish() {
  if (!lineOpen_) return;
  std::fprintf(io_.out, "\n");
  std::fflush(io_.out);
  lineOpen_ = false;
  // Resetting the length means the next line has nothing to wipe.
  drawnLength_ = 0;
}

void TerminalUi::Redraw() {
  drawnSeconds_ = ElapsedSeconds();
  const std::string line = FormatProgressLine(position_, drawnSeconds_, status_);
  // Blanks wipe what is left of a longer line drawn before.
  const size_t wipe = drawnLength_ > line.size() ? drawnLength_ - line.size() : 0;
  std::fprintf(io_.out, "\r%s%s", line.c_str(), std::string(wipe, ' ').c_str());
  std::fflush(io_.out);
  lineOpen_ = true;
  drawnLength_ = line.size();
}

}  // namespace orlo::cli
