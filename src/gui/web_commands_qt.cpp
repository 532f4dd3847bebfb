/*
 * Connects the version check and the feedback form to Qt. One TfrmWeb is made in the constructor
 * and supplies the HTTP client and settings for each check. This object serves as the check's
 * WebDialogs, routing its dialogs to the presenter and its links to openBrowser.
 */
#include "gui/web_commands_qt.h"

#include <QDesktopServices>
#include <QUrl>

#include "gui/message_presenter.h"
#include "gui/web_window.h"

namespace orlo {

QtWebCommands::QtWebCommands(MessagePresenter* presenter, QWidget* mainWindow)
    : presenter_(presenter), mainWindow_(mainWindow), frmWeb_(std::make_unique<TfrmWeb>(presenter, mainWindow)) {
  openBrowser = [](const std::string& link) {
    // StrictMode parsing rejects malformed links instead of correcting them.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(link), QUrl::StrictMode));
  };
}

QtWebCommands::~QtWebCommands() = default;

void QtWebCommands::CheckForNewerFirmware(uint32_t imageVersion, const std::string& versionUrlPath, bool quiet,
                                          const std::string& title) {
  // Passes this as the check's WebDialogs and keeps the outcome for LastCheck.
  lastCheck_ = WebVersionCheck(&frmWeb_->Client(), frmWeb_->Settings(), this, imageVersion, versionUrlPath, quiet,
                               title);
}

void QtWebCommands::SendFeedback(const FeedbackLaunch& launch) { frmWeb_->OpenFeedback(launch); }

bool QtWebCommands::ShowWebDialog(const std::string& text, const std::string& title, bool yesNo, int kind) {
  // AskYesNo sounds the kind's beep itself; a message box does not.
  if (yesNo) return presenter_->AskYesNo(mainWindow_, text, title, WebDialogKind(kind));
  presenter_->Beep(WebDialogKind(kind));
  presenter_->ShowMessage(mainWindow_, text, title, WebDialogKind(kind));
  // A plain message has no answer, so false is returned.
  return false;
}

// An emptied openBrowser makes every link fail with false instead of calling an empty function.
bool QtWebCommands::OpenInBrowser(const std::string& link) { return openBrowser && openBrowser(link); }

}  // namespace orlo
