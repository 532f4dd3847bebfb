// An OperatorUi for tests: records everything the engine tells the operator
// and answers its questions from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/operator_ui.h"

namespace orlo::test {

// For questions, kind is always kConfirmation and title holds the caption.
struct RecordedDialog {
  std::string title;
  std::string text;
  DialogKind kind;
};

class RecordingUi : public OperatorUi {
 public:
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowStatus(bool visible) override { statusVisible = visible; }
  // highestProgress keeps the largest position ever set, so a test can see that progress reached,
  // say, 100 even after it was later set back to 0.
  void SetProgress(int position) override {
    progress = position;
    highestProgress = std::max(highestProgress, position);
  }
  int Progress() const override { return progress; }
  void SetConnectLabel(const std::string& text) override { connectLabel = text; }
  void ShowMessage(const std::string& text, const std::string& title, DialogKind kind) override {
    dialogs.push_back({title, text, kind});
  }
  // Each call takes the front of answers; with answers empty it answers OK (true).
  bool AskOkCancel(const std::string& text, const std::string& caption) override {
    questions.push_back({caption, text, DialogKind::kConfirmation});
    if (answers.empty()) return true;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Records the question, and its item list in choiceLists, at the same index in call order;
  // returns the front of choices, or -1 when none are left.
  int ChooseOne(const std::string& text, const std::string& caption, const std::vector<std::string>& items) override {
    questions.push_back({caption, text, DialogKind::kConfirmation});
    choiceLists.push_back(items);
    if (choices.empty()) return -1;
    const int choice = choices.front();
    choices.pop_front();
    return choice;
  }
  void Beep(DialogKind) override { ++beeps; }
  void Pump() override { ++pumps; }

  // True if any status ever set matched exactly, not only the latest one.
  bool Said(const std::string& status) const {
    for (const std::string& s : statuses) {
      if (s == status) return true;
    }
    return false;
  }

  std::vector<std::string> statuses;
  std::vector<RecordedDialog> dialogs;
  std::vector<RecordedDialog> questions;
  std::deque<bool> answers;  // OK (true) or Cancel, in order; OK when empty
  std::deque<int> choices;   // ChooseOne's answers, in order; none (-1) when empty
  // One item list per ChooseOne call, in call order.
  std::vector<std::vector<std::string>> choiceLists;
  bool statusVisible = false;
  int progress = 0;
  int highestProgress = 0;
  std::string connectLabel;
  int beeps = 0;
  int pumps = 0;
};

}  // namespace orlo::test
