// The update engine's view of the main window: the status line, the progress
// bar and the connect label, with every dialog passed to the window's
// message presenter. Each visible change is painted at once and pending
// window events are processed, so the window stays alive during an update.
#pragma once

#include "app/operator_ui.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace orlo {

class MessagePresenter;

class QtOperatorUi : public OperatorUi {
 public:
  // None of the pointers may be null; they must outlive this object.
  QtOperatorUi(QWidget* window, QLabel* statusText, QProgressBar* progressBar, QLabel* connectLabel,
               MessagePresenter* presenter);

  void SetStatus(const std::string& text) override;
  void ShowStatus(bool visible) override;
  void SetProgress(int position) override;
  int Progress() const override;
  void SetConnectLabel(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& title, DialogKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& caption) override;
  int ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& items) override;
  void Beep(DialogKind kind) override;
  void Pump() override;

 private:
  QWidget* window_;
  QLabel* statusText_;
  QProgressBar* progressBar_;
  QLabel* connectLabel_;
  MessagePresenter* presenter_;
};

}  // namespace orlo
