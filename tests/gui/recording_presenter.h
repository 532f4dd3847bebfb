// A message presenter for the window tests: records every dialog and sound
// and answers questions and file dialogs from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/message_presenter.h"

namespace orlo::test {

struct DialogRecord {
  enum Form { kMessage, kOkCancel, kYesNo, kConfirmOk, kOpenFile, kSaveFile, kText };
  Form form = kMessage;
  std::string title;
  std::string text;  // the message, or the filter of a file dialog
  DialogKind kind = DialogKind::kPlain;
  std::string value = {};  // a text dialog's value as it opened
};

class RecordingPresenter : public MessagePresenter {
 public:
  std::vector<DialogRecord> dialogs;
  std::vector<DialogKind> beeps;
  // Answers to AskOkCancel, AskYesNo and ConfirmOk, in order; then
  // answerWhenEmpty.
  std::deque<bool> answers;
  // Answers to ChooseOne, in order; then none (-1).
  std::deque<int> choices;
  bool answerWhenEmpty = true;
  // Paths the file dialogs return, in order; then "" (cancelled).
  std::deque<std::string> paths;
  // What the text dialogs are closed with, in order; then they are
  // cancelled.
  std::deque<std::string> texts;
  // Called with each dialog while it is "open" (the window is then inside
  // the dialog's event, as with a real modal box).
  std::function<void(const DialogRecord&)> onDialog;

  void Beep(DialogKind kind) override { beeps.push_back(kind); }
  void ShowMessage(QWidget*, const std::string& text, const std::string& title, DialogKind kind) override {
    Record({DialogRecord::kMessage, title, text, kind});
  }
  bool AskOkCancel(QWidget*, const std::string& text, const std::string& caption) override {
    Record({DialogRecord::kOkCancel, caption, text, DialogKind::kWarning});
    return NextAnswer();
  }
  int ChooseOne(QWidget*, const std::string& text, const std::string& caption,
                const std::vector<std::string>&) override {
    Record({DialogRecord::kOkCancel, caption, text, DialogKind::kWarning});
    if (choices.empty()) return -1;
    const int choice = choices.front();
    choices.pop_front();
    return choice;
  }
  bool AskYesNo(QWidget*, const std::string& text, const std::string& title, DialogKind kind) override {
    Record({DialogRecord::kYesNo, title, text, kind});
    return NextAnswer();
  }
  bool ConfirmOk(QWidget*, const std::string& text, const std::string& caption) override {
    Record({DialogRecord::kConfirmOk, caption, text, DialogKind::kWarning});
    return NextAnswer();
  }
  std::string OpenFileName(QWidget*, const std::string& title, const std::string& filter,
                           const std::string&) override {
    Record({DialogRecord::kOpenFile, title, filter, DialogKind::kPlain});
    return NextPath();
  }
  std::string SaveFileName(QWidget*, const std::string& title, const std::string& filter,
                           const std::string&) override {
    Record({DialogRecord::kSaveFile, title, filter, DialogKind::kPlain});
    return NextPath();
  }
  bool AskText(QWidget*, const std::string& text, const std::string& title, std::string* value) override {
    Record({DialogRecord::kText, title, text, DialogKind::kPlain, *value});
    if (texts.empty()) return false;
    *value = texts.front();
    texts.pop_front();
    return true;
  }

  // The dialogs with this title.
  std::vector<DialogRecord> WithTitle(const std::string& title) const {
    std::vector<DialogRecord> found;
    for (const DialogRecord& d : dialogs) {
      if (d.title == title) found.push_back(d);
    }
    return found;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const DialogRecord& d : dialogs) titles.push_back(d.title);
    return titles;
  }

 private:
  void Record(const DialogRecord& record) {
    dialogs.push_back(record);
    if (onDialog) onDialog(record);
  }
  bool NextAnswer() {
    if (answers.empty()) return answerWhenEmpty;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::string NextPath() {
    if (paths.empty()) return {};
    std::string path = paths.front();
    paths.pop_front();
    return path;
  }
};

}  // namespace orlo::test
