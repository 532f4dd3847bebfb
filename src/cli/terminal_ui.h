// The update engine's operator on a terminal.
//
// On a terminal the status text and a progress bar with the elapsed time
// share one line that is redrawn in place ("\r"). Elsewhere (a pipe, a log
// file) every new status text is a line of its own and the progress is
// written only in steps of 10 percent, so a log stays short and readable.
//
// Every dialog is printed with its kind and title (dialog_text.h); errors go
// to the error stream, everything else to the output stream. OK/Cancel
// questions are answered by --yes or --no, or asked on the terminal; without
// a terminal to ask they are answered Cancel with a line saying to pass
// --yes. Beeps are left out and there are no window events to pump.
//
// The connect label is printed once, when the run sets it first ("Do NOT
// disconnect ... until finished."); the labels set when the run ends are left
// out, the result line says the same.
#pragma once

#include <cstdint>
#include <string>

#include "app/operator_ui.h"
#include "cli/cli_io.h"

namespace orlo::cli {

enum class Answer { kAsk, kYes, kNo };

class TerminalUi : public OperatorUi {
 public:
  TerminalUi(const CliIo& io, Answer answer);

  void SetStatus(const std::string& text) override;
  void ShowStatus(bool visible) override;
  void SetProgress(int position) override;
  int Progress() const override { return position_; }
  void SetConnectLabel(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& title, DialogKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& caption) override;
  // A question with Yes and No (the web dialogs'); --yes and --no answer
  // it as they answer OK and Cancel.
  bool AskYesNo(const std::string& text, const std::string& caption);
  int ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& items) override;
  void Beep(DialogKind) override {}
  void Pump() override {}

  // Elapsed time counts from here (and from construction).
  void StartClock();
  // On a terminal, redraws the line when the elapsed time shown has changed
  // (called during long waits so the clock keeps running).
  void Tick();
  // Ends a redrawn line, so that what follows starts on a line of its own.
  void Finish();

  // What the run showed.
  const std::string& LastErrorTitle() const { return lastErrorTitle_; }
  bool Refused() const { return refused_; }
  int HighestProgress() const { return highestProgress_; }

 private:
  uint32_t ElapsedSeconds() const;
  void Redraw();
  bool Ask(const std::string& text, const std::string& caption, const char* yes, const char* no,
           const char* prompt);
  bool ReadAnswer(const char* prompt);
  int ReadChoice(size_t count);

  CliIo io_;
  Answer answer_;
  uint32_t startTick_;
  std::string status_;
  int position_ = 0;
  int highestProgress_ = 0;
  int lastPrintedStep_ = 0;       // line mode: the highest progress step written
  bool lineOpen_ = false;         // terminal: a redrawn line is on the screen
  size_t drawnLength_ = 0;        // terminal: length of the line on the screen
  uint32_t drawnSeconds_ = 0;
  bool labelShown_ = false;
  std::string lastErrorTitle_;
  bool refused_ = false;
};

}  // namespace orlo::cli
