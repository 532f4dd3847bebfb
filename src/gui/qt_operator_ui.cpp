/*
 * Forwards the update engine's calls to the main window's widgets and to its presenter. Status
 * text changes go through Pump so they show during a long update, and the progress bar repaints
 * itself directly. Every dialog is opened on window_ through presenter_.
 */
#include "gui/qt_operator_ui.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "gui/message_presenter.h"

namespace orlo {

QtOperatorUi::QtOperatorUi(QWidget* window, QLabel* statusText, QProgressBar* progressBar, QLabel* connectLabel,
                           MessagePresenter* presenter)
    : window_(window),
      statusText_(statusText),
      progressBar_(progressBar),
      connectLabel_(connectLabel),
      presenter_(presenter) {}

void QtOperatorUi::SetStatus(const std::string& text) {
  statusText_->setText(QString::fromStdString(text));
  // Pump repaints and also runs pending events, so a click on the window can be handled in the
  // middle of this call.
  Pump();
}

void QtOperatorUi::ShowStatus(bool visible) { statusText_->setVisible(visible); }

void QtOperatorUi::SetProgress(int position) {
  progressBar_->setValue(position);
  // The loader reports from inside long flash operations: paint the bar now
  // instead of waiting for the event loop.
  progressBar_->repaint();
}

// Reads the bar's current value rather than a copy kept here.
int QtOperatorUi::Progress() const { return progressBar_->value(); }

void QtOperatorUi::SetConnectLabel(const std::string& text) { connectLabel_->setText(QString::fromStdString(text)); }

void QtOperatorUi::ShowMessage(const std::string& text, const std::string& title, DialogKind kind) {
  // presenter_->ShowMessage does not beep, so the sound is added here; AskOkCancel and ChooseOne
  // beep inside the presenter.
  presenter_->Beep(kind);
  presenter_->ShowMessage(window_, text, title, kind);
}

bool QtOperatorUi::AskOkCancel(const std::string& text, const std::string& caption) {
  return presenter_->AskOkCancel(window_, text, caption);
}

int QtOperatorUi::ChooseOne(const std::string& text, const std::string& caption,
                            const std::vector<std::string>& items) {
  return presenter_->ChooseOne(window_, text, caption, items);
}

void QtOperatorUi::Beep(DialogKind kind) { presenter_->Beep(kind); }

void QtOperatorUi::Pump() {
  window_->repaint();
  QCoreApplication::processEvents();
}

}  // namespace orlo
