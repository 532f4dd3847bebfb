// The web window TfrmWeb: the feedback form the operator writes a message
// to the maker in, and the owner of the one HTTP client that the version
// check uses too. Created with the main window, hidden between uses.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QSettings>
#include <QWidget>

#include "app/operator_ui.h"
#include "web/feedback_post.h"
#include "web/web_client.h"
#include "web/web_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace orlo {

class MessagePresenter;
struct UpdaterState;

// Where the operator's contact details are remembered between runs.
inline constexpr char kFeedbackSettingsOrganisation[] = "Quorvel Devices, Inc";
inline constexpr char kFeedbackSettingsApplication[] = "FeedbackForm";

// The filter of "Send File with Feedback": every file, with or without a
// dot in its name ("*.*" hides names without one outside Windows).
inline constexpr char kAnyFileFilter[] = "Any File Type (*)";

class TfrmWeb : public QWidget {
  Q_OBJECT
 public:
  TfrmWeb(MessagePresenter* presenter, QWidget* mainWindow);
  ~TfrmWeb() override;

  WebClient& Client() { return client_; }
  const WebSettings& Settings() const { return settings_; }
  void SetSettings(const WebSettings& settings) { settings_ = settings; }

  // "Send Feedback to NOVRA...": the connection test, then the form. The
  // caller has already cut the error file (attachment 1) to its tail.
  void OpenFeedback(const FeedbackLaunch& launch);

  // The store of the remembered contact details; the user's own
  // (kFeedbackSettingsOrganisation, kFeedbackSettingsApplication) unless
  // replaced (the tests keep theirs in a scratch file).
  std::function<std::unique_ptr<QSettings>()> detailsStore;

  // The buttons, as a click does them.
  void btnSendClick();
  void btnSendFileClick();

  // The controls, by the names they also carry as object names.
  QLineEdit* edName() const { return edName_; }
  QLineEdit* edCompany() const { return edCompany_; }
  QLineEdit* edEmail() const { return edEmail_; }
  QLineEdit* edTelephone() const { return edTelephone_; }
  QLineEdit* edEmailTo() const { return edEmailTo_; }
  QLineEdit* edSendFile() const { return edSendFile_; }
  QComboBox* cbFeedbackType() const { return cbFeedbackType_; }
  QComboBox* cbRespondVia() const { return cbRespondVia_; }
  QTextEdit* reDescription() const { return reDescription_; }
  QLabel* lblDescription() const { return lblDescription_; }
  QPushButton* btnSend() const { return btnSend_; }
  QPushButton* btnSendFile() const { return btnSendFile_; }
  QProgressBar* pbWeb() const { return pbWeb_; }

  const std::string& TypeName() const { return typeName_; }
  bool TransferRunning() const { return transferRunning_; }
  // What the last Send posted and got back, and whether its upload showed
  // on the progress bar.
  const FeedbackPostResult& LastPost() const { return lastPost_; }
  bool ProgressShownInLastPost() const { return progressShown_; }

  // The script's path and the transfer time-out (the tests point these at
  // a stalling service with a short wait).
  void SetFeedbackPath(const QString& path) { feedbackPath_ = path; }
  void SetTransferTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void LoadForm();
  void StoreDetails();
  void TypeChanged(int index);
  FeedbackForm CurrentForm() const;
  QWidget* FieldWidget(FeedbackField field) const;
  void ShowWebDialog(const std::string& text, const std::string& title, DialogKind kind);
  std::unique_ptr<QSettings> OpenDetails() const;

  MessagePresenter* presenter_;
  QWidget* mainWindow_;
  WebClient client_;
  WebSettings settings_;
  FeedbackLaunch launch_;

  QLineEdit* edName_ = nullptr;
  QLineEdit* edCompany_ = nullptr;
  QLineEdit* edEmail_ = nullptr;
  QLineEdit* edTelephone_ = nullptr;
  QLineEdit* edEmailTo_ = nullptr;
  QLineEdit* edSendFile_ = nullptr;
  QLabel* lblSendFile_ = nullptr;
  QComboBox* cbFeedbackType_ = nullptr;
  QComboBox* cbRespondVia_ = nullptr;
  QTextEdit* reDescription_ = nullptr;
  QLabel* lblDescription_ = nullptr;
  QPushButton* btnSend_ = nullptr;
  QPushButton* btnSendFile_ = nullptr;
  QProgressBar* pbWeb_ = nullptr;

  std::string typeName_ = "General Feedback";
  std::string chosenPath_;  // the file dialog's file name for edSendFile
  bool transferRunning_ = false;
  bool progressShown_ = false;
  FeedbackPostResult lastPost_;
  QString feedbackPath_ = QString::fromLatin1(kFeedbackScriptPath);
  int timeoutMs_ = kWebTransferTimeoutMs;
};

}  // namespace orlo
