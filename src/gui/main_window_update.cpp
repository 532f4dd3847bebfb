// Starting an update, the window during and after it, the quit guard, closing
// with the preferences saved, and the option toggles.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "app/startup.h"
#include "app/update_sequence.h"
#include "gui/main_window.h"
#include "gui/message_presenter.h"
#include "gui/port_combo_box.h"
#include "gui/qt_operator_ui.h"
#include "link/diag_log.h"

namespace orlo {

// An update started from the menu leaves Start enabled; a second request
// while one is pending or running is ignored, so the sequence is never
// entered twice.
void TfrmMain::btnStartClick() {
  if (!startedUp_ || IsUpdating() || timerStart_->isActive()) return;
  btnStart_->setEnabled(false);
  btnClose_->setEnabled(false);
  UpdateFirmware1_->setEnabled(false);
  timerStart_->start();
}

void TfrmMain::UpdateFirmware1Click() {
  if (!startedUp_ || IsUpdating() || timerStart_->isActive()) return;
  timerStart_->start();
  UpdateFirmware1_->setEnabled(false);
}

void TfrmMain::timerStartTimer() {
  timerStart_->stop();
  if (IsUpdating() || closed_) return;
  updateRunning_ = true;
  cbCommPort_->setEnabled(false);
  // A new image must not replace the one being written.
  OpenFirmwareFile1_->setEnabled(false);
  state_.updating = true;
  state_.continueFlag = true;
  state_.newSerialNumber = newSNstr_->text().toStdString();
  statusBar_->setValue(0);
  QApplication::setOverrideCursor(Qt::WaitCursor);

  lastUpdateResult_ = RunUpdate(&state_, ui_.get());

  BackToIdle();
}

void TfrmMain::BackToIdle() {
  btnStart_->setEnabled(true);
  btnStart_->setDefault(false);
  btnClose_->setEnabled(true);
  btnClose_->setDefault(true);
  UpdateFirmware1_->setEnabled(true);
  OpenFirmwareFile1_->setEnabled(state_.repFlag);
  // The tick goes, the replace-serial-number flag stays as it was.
  PromptforSerialNumber1_->setChecked(false);
  newSNstr_->setVisible(false);
  newSN_->setVisible(false);
  newSNstr_->clear();
  cbCommPort_->setEnabled(true);
  QApplication::restoreOverrideCursor();
  state_.updating = false;
  updateRunning_ = false;
}

bool TfrmMain::ConfirmQuit() {
  if (IsUpdating()) {
    const bool keepGoing = setup_.presenter->ConfirmOk(this, QuitGuardText(state_), "Don't Quit Now!");
    if (keepGoing) return false;
  }
  state_.continueFlag = false;
  return true;
}

void TfrmMain::Exit1Click() { close(); }

// Every close (Close, Exit, the title bar's close box, the launch error)
// passes the quit guard, which lets the window go at once when no update
// runs: an update started from the menu leaves Close enabled.
void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!ConfirmQuit()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TfrmMain::FormClose() {
  closed_ = true;
  timerEraseWarn_->stop();
  timerStart_->stop();
  timerConstructorErrors_->stop();
  tWebCheck_->stop();
  // Before start-up nothing was read, so there is nothing to keep.
  if (!startedUp_) return;
  if (std::unique_ptr<QSettings> store = setup_.preferences()) {
    WritePreferences(*store, state_.findAllPorts, state_.verbose, state_.portName);
  }
}

void TfrmMain::VerboseErrorFile1Click(bool checked) {
  state_.verbose = checked;
  if (state_.log) state_.log->SetVerbosity(checked ? kLogTrace : kLogError);
}

void TfrmMain::ForceFindAllCommPorts1Click(bool checked) { state_.findAllPorts = checked; }

void TfrmMain::PromptforSerialNumber1Click(bool checked) {
  state_.replaceSerialNumber = checked;
  newSN_->setVisible(checked);
  newSNstr_->setVisible(checked);
  if (checked) newSNstr_->setFocus();
}

void TfrmMain::DontEraseData1Click(bool checked) { state_.dontEraseData = checked; }

}  // namespace orlo
