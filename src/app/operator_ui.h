// The one interface through which the update engine reaches the operator.
// The Qt window, the command-line front end and the tests implement it, so
// they all drive the same sequence.
#pragma once

#include <string>
#include <vector>

namespace orlo {

// Kinds of message dialog; each has its own system sound.
enum class DialogKind {
  kWarning = 0,
  kError = 1,
  kInformation = 2,
  kConfirmation = 3,
  kPlain = 4,  // no icon (help text)
};

class OperatorUi {
 public:
  virtual ~OperatorUi() = default;

  // The status line: set its text (and make the window show it at once).
  virtual void SetStatus(const std::string& text) = 0;
  virtual void ShowStatus(bool visible) = 0;
  // The progress bar, 0 to 100.
  virtual void SetProgress(int position) = 0;
  virtual int Progress() const = 0;
  // The bold line that tells the operator whether to connect or disconnect.
  virtual void SetConnectLabel(const std::string& text) = 0;

  // A modal message with one OK button; the implementation sounds the
  // kind's beep first. Returns when the operator has closed it.
  virtual void ShowMessage(const std::string& text, const std::string& title, DialogKind kind) = 0;
  // A question with OK and Cancel (exclamation icon); true for OK.
  virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
  // A choice of one item of a list, or none of them: the index chosen, or
  // -1 for none. A front end that cannot ask (its answers were given in
  // advance, or there is nobody to ask) answers -1 and says so.
  virtual int ChooseOne(const std::string& text, const std::string& caption,
                        const std::vector<std::string>& items) = 0;
  // A system sound of the given kind (success uses kInformation).
  virtual void Beep(DialogKind kind) = 0;
  // Repaint and process pending window events, so the window stays alive
  // between steps.
  virtual void Pump() = 0;
};

}  // namespace orlo
