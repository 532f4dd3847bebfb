// Starting an update, the window during and after it, the quit guard, closing
// with the preferences saved, the option toggles and the shared store.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "app/settings_safekeeping.h"
#include "app/startup.h"
#include "app/store_uri.h"
#include "app/update_sequence.h"
#include "gui/main_window.h"
#include "gui/message_presenter.h"
#include "gui/port_combo_box.h"
#include "gui/qt_operator_ui.h"
#include "link/diag_log.h"
#include "store/store_setup.h"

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
  UseStore();

  lastUpdateResult_ = RunUpdate(&state_, ui_.get());

  // The shared store never holds an update back: what it could not take
  // waits in the outbox, and the operator hears of it once the update is
  // over.
  const std::string notice = RecordsOf(&state_)->TakeNotice();
  if (!notice.empty()) setup_.presenter->ShowMessage(this, notice, "Shared Store", DialogKind::kWarning);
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

void TfrmMain::UseStore() {
  const std::string uri = StoreUriOverPreference(storePreference_);
  // A new store for each update with a shared store, as each CLI run has:
  // one that could not be reached in the last update is tried again.
  if (!uri.empty() || uri != state_.storeUri) UseRecordStore(&state_, uri);
  ShowStore();
}

void TfrmMain::ShowStore() {
  SharedStore1_->setToolTip(QString::fromStdString(
      state_.storeUri.empty() ? "No shared store: the records stay in this bench's data folder"
                              : "Records shared through " + MaskedUri(state_.storeUri)));
}

// The shared store's URI, kept as a preference; empty: none. A URI holding
// a password is refused: passwords come from ~/.pgpass or PGPASSWORD, and
// the updater never stores one. ORLOBSL_STORE, when set, is used instead,
// and the dialog says so.
void TfrmMain::SharedStore1Click() {
  if (!startedUp_ || IsUpdating()) return;
  constexpr const char* kTitle = "Shared Store";
  std::string text =
      "The PostgreSQL connection URI of the records this bench shares with others, such as\n"
      "postgresql://bench@records.example:5432/orlobsl?sslmode=require\n"
      "Empty: the records stay in this bench's data folder only.\n"
      "The password comes from ~/.pgpass or PGPASSWORD; none is stored here.";
  const std::string fromEnvironment = StoreUriOverPreference("");
  if (!fromEnvironment.empty()) {
    text += "\n\nORLOBSL_STORE is set: this bench uses " + MaskedUri(fromEnvironment) + " whatever is chosen here.";
  }
  std::string uri = MaskedUri(storePreference_);
  if (!setup_.presenter->AskText(this, text, kTitle, &uri)) return;
  uri = QString::fromStdString(uri).trimmed().toStdString();
  if (!uri.empty()) {
    std::string wrong = CheckStoreUri(uri);
    if (wrong.empty() && MaskedUri(uri) != uri) {
      wrong = "it holds a password. Put the password into ~/.pgpass (or PGPASSWORD) and give the URI without it";
    }
    if (!wrong.empty()) {
      setup_.presenter->ShowMessage(this, "The store URI \"" + MaskedUri(uri) + "\" is not used: " + wrong + ".",
                                    kTitle, DialogKind::kError);
      return;
    }
  }
  storePreference_ = uri;
  if (std::unique_ptr<QSettings> store = setup_.preferences()) WriteStoreUri(*store, uri);
  UseStore();
}

}  // namespace orlo
