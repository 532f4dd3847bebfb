// The File and Help menu commands: opening and writing firmware images, the
// help and about texts, and the web commands.
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include "app/help_about.h"
#include "app/image_selection.h"
#include "app/update_sequence.h"
#include "gui/main_window.h"
#include "gui/message_presenter.h"
#include "gui/qt_operator_ui.h"
#include "gui/web_commands.h"
#include "web/web_settings.h"

namespace orlo {
namespace {

// The feedback carries the last part of the error file.
constexpr uint64_t kFeedbackLogTail = 32768;

}  // namespace
namespace {

constexpr char kFirmwareFilter[] = "Firmware File (*.txt);;Any File (*)";

}  // namespace

void TfrmMain::OpenFirmwareFile1Click() {
  // The item is disabled without "-rep" or "-factory" and during an update.
  if (!startedUp_ || !state_.repFlag || IsUpdating()) return;
  const std::string path = setup_.presenter->OpenFileName(this, "Please select a firmware file", kFirmwareFilter,
                                                          QDir::currentPath().toStdString());
  if (path.empty()) return;
  if (OpenImageFile(&state_, ui_.get(), path) < 0) return;  // told; nothing changed
  ShowProductLabels();
  btnStart_->setEnabled(true);
  UpdateFirmware1_->setEnabled(true);
}

void TfrmMain::DumpFirmwareImage1Click() {
  if (!startedUp_) return;
  const std::string path = setup_.presenter->SaveFileName(this, "Save Firmware Image", kFirmwareFilter, "txt");
  if (path.empty()) return;
  DumpImageFile(&state_, ui_.get(), path);
}

void TfrmMain::Help2Click() {
  if (!startedUp_) return;
  ShowErrorDialog(&state_, ui_.get(), HelpText(state_), "Help", DialogKind::kPlain);
}

void TfrmMain::About1Click() {
  if (!startedUp_) return;
  ShowErrorDialog(&state_, ui_.get(), AboutText(), AboutTitle(state_), DialogKind::kInformation);
}

void TfrmMain::tWebCheckTimer() {
  tWebCheck_->stop();
  CheckForNewerFirmware(false);
}

void TfrmMain::CheckforUpdates1Click() { CheckForNewerFirmware(true); }

// The web layer is plugged in through setup_.web; until then the quiet
// start-up check does nothing and the menu commands say why nothing happens.
void TfrmMain::CheckForNewerFirmware(bool interactive) {
  if (!startedUp_) return;
  const std::string title = state_.productName + " Firmware Updater";
  if (setup_.web) {
    setup_.web->CheckForNewerFirmware(state_.imageVersion, state_.versionUrlPath, !interactive, title);
  } else if (interactive) {
    TellWebUnavailable("Check for Newer Firmware Version");
  }
}

void TfrmMain::SendFeedback1Click() {
  if (!startedUp_) return;
  if (setup_.web) {
    FeedbackLaunch launch;
    launch.programName = state_.caption;
    launch.programVersion = userText2_->text().toStdString();
    launch.defaultRecipient = LoadWebSettings().supportEmail.toStdString();
    launch.attachment1 = state_.errorFilePath;
    launch.browseFolder = QCoreApplication::applicationDirPath().toStdString();
    // The log goes with the feedback, cut to its last part.
    if (state_.log && state_.log->FileSize() > 0) {
      state_.log->KeepTail(kFeedbackLogTail);
    } else {
      LogMessage(state_.log.get(), kLogEvent, state_.caption.c_str(), "Launching web feedback with an empty error file.");
    }
    setup_.web->SendFeedback(launch);
  } else {
    TellWebUnavailable("Send Feedback");
  }
}

void TfrmMain::TellWebUnavailable(const std::string& title) {
  ShowErrorDialog(&state_, ui_.get(),
                  "The web service is not available in this version of the " + state_.caption + ".", title,
                  DialogKind::kInformation);
}

}  // namespace orlo
