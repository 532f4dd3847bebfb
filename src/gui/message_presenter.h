// How the window puts modal dialogs in front of the operator: message boxes,
// OK/Cancel questions, the system sounds and the file dialogs. The program
// uses the Qt dialogs (QtMessagePresenter); the tests use one that records
// every dialog and answers from a script, because a modal Qt dialog never
// returns when nobody can click it.
#pragma once

#include <string>
#include <vector>

#include "app/operator_ui.h"

class QWidget;

namespace orlo {

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;

  // The system sound of a dialog kind.
  virtual void Beep(DialogKind kind) = 0;
  // A modal message with one OK button and the kind's icon, title as caption.
  virtual void ShowMessage(QWidget* parent, const std::string& text, const std::string& title, DialogKind kind) = 0;
  // A question with OK and Cancel and the exclamation icon; true for OK.
  virtual bool AskOkCancel(QWidget* parent, const std::string& text, const std::string& caption) = 0;
  // A choice of one item of a list, or none: the index, or -1 for none.
  virtual int ChooseOne(QWidget* parent, const std::string& text, const std::string& caption,
                        const std::vector<std::string>& items) = 0;
  // A question with Yes and No and the kind's icon; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const std::string& text, const std::string& title, DialogKind kind) = 0;
  // A warning with a single OK button whose answer matters (the quit guard);
  // true when the operator closed it with OK.
  virtual bool ConfirmOk(QWidget* parent, const std::string& text, const std::string& caption) = 0;
  // File dialogs; the chosen path, or empty when the operator cancelled.
  // filter uses Qt's form ("Name (*.txt);;Other (*.*)").
  virtual std::string OpenFileName(QWidget* parent, const std::string& title, const std::string& filter,
                                   const std::string& folder) = 0;
  virtual std::string SaveFileName(QWidget* parent, const std::string& title, const std::string& filter,
                                   const std::string& defaultSuffix) = 0;
  // A line of text to edit, *value its start; true and *value when the
  // operator closed it with OK, false (*value unchanged) when cancelled.
  virtual bool AskText(QWidget* parent, const std::string& text, const std::string& title, std::string* value) = 0;
};

}  // namespace orlo
