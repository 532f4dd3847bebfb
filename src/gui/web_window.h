// The web window TfrmWeb: the feedback form the operator writes a message
// to the maker in, and the owner of the one HTTP client that the version
// check uses too. Created with the main window, hidden between uses.
#pragma once

#include <string>

#include <QWidget>

#include "web/web_client.h"
#include "web/web_settings.h"

namespace orlo {

class MessagePresenter;
struct UpdaterState;

// The values the main window hands to the form each time it opens it.
struct FeedbackLaunch {
  std::string programName;        // the window caption
  std::string programVersion;     // the image title
  std::string registeredName;
  std::string registeredCompany;
  std::string defaultRecipient;   // the support address
  std::string attachment1;        // the error file
  std::string attachment2;
  std::string attachment3;
  std::string browseFolder;       // the program's folder
};

class TfrmWeb : public QWidget {
  Q_OBJECT
 public:
  TfrmWeb(MessagePresenter* presenter, QWidget* mainWindow);
  ~TfrmWeb() override;

  WebClient& Client() { return client_; }
  const WebSettings& Settings() const { return settings_; }
  void SetSettings(const WebSettings& settings) { settings_ = settings; }

  // "Send Feedback to NOVRA...": the connection test, then the form.
  void OpenFeedback(const FeedbackLaunch& launch);

 private:
  MessagePresenter* presenter_;
  QWidget* mainWindow_;
  WebClient client_;
  WebSettings settings_;
  FeedbackLaunch launch_;
};

}  // namespace orlo
