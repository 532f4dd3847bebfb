// The window's web commands on Qt: the version check with its dialogs
// through the window's presenter and the browser through the desktop, and
// the feedback form, both on the one web window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/web_commands.h"
#include "web/version_check.h"

class QWidget;

namespace orlo {

class MessagePresenter;
class TfrmWeb;

class QtWebCommands : public WebCommands, private WebDialogs {
 public:
  QtWebCommands(MessagePresenter* presenter, QWidget* mainWindow);
  ~QtWebCommands() override;

  void CheckForNewerFirmware(uint32_t imageVersion, const std::string& versionUrlPath, bool quiet,
                             const std::string& title) override;
  void SendFeedback(const FeedbackLaunch& launch) override;

  TfrmWeb& Window() { return *frmWeb_; }
  // Opens a link in the browser; the desktop's by default (tests put their
  // own here).
  std::function<bool(const std::string&)> openBrowser;
  // What the last version check gave.
  const VersionCheckOutcome& LastCheck() const { return lastCheck_; }

 private:
  bool ShowWebDialog(const std::string& text, const std::string& title, bool yesNo, int kind) override;
  bool OpenInBrowser(const std::string& link) override;

  MessagePresenter* presenter_;
  QWidget* mainWindow_;
  std::unique_ptr<TfrmWeb> frmWeb_;
  VersionCheckOutcome lastCheck_;
};

}  // namespace orlo
