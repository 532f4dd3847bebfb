// The dialogs of the running program: QMessageBox and QFileDialog, with
// QApplication::beep as the system sound.
#pragma once

#include "gui/message_presenter.h"

namespace orlo {

// Each override opens a real modal Qt dialog and returns only after the operator answers. The
// questions (AskOkCancel, ChooseOne, AskYesNo, ConfirmOk) beep first; ShowMessage does not.
class QtMessagePresenter : public MessagePresenter {
 public:
  void Beep(DialogKind kind) override;
  // Shows the box silently; callers call Beep first when they want the kind's sound.
  void ShowMessage(QWidget* parent, const std::string& text, const std::string& title, DialogKind kind) override;
  bool AskOkCancel(QWidget* parent, const std::string& text, const std::string& caption) override;
  // Appends a None entry to items; the returned index counts items only, so None gives -1.
  int ChooseOne(QWidget* parent, const std::string& text, const std::string& caption,
                const std::vector<std::string>& items) override;
  bool AskYesNo(QWidget* parent, const std::string& text, const std::string& title, DialogKind kind) override;
  bool ConfirmOk(QWidget* parent, const std::string& text, const std::string& caption) override;
  std::string OpenFileName(QWidget* parent, const std::string& title, const std::string& filter,
                           const std::string& folder) override;
  std::string SaveFileName(QWidget* parent, const std::string& title, const std::string& filter,
                           const std::string& defaultSuffix) override;
  bool AskText(QWidget* parent, const std::string& text, const std::string& title, std::string* value) override;
};

}  // namespace orlo
