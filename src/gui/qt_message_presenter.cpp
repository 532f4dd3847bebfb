/*
 * Implements the presenter's dialogs with Qt's modal widgets: message boxes go through RunBox, the
 * list choice and the text line through QInputDialog, and files through QFileDialog. Each call
 * blocks until the operator answers, and the answer is mapped back to a bool, an index or a path.
 * The questions beep before showing, but ShowMessage does not, so callers that want a sound call
 * Beep themselves.
 */
#include "gui/qt_message_presenter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>

namespace orlo {
namespace {

// Maps each dialog kind to a box icon; kPlain and any value outside the enum fall through to
// NoIcon.
QMessageBox::Icon IconFor(DialogKind kind) {
  switch (kind) {
    case DialogKind::kWarning:
      return QMessageBox::Warning;
    case DialogKind::kError:
      return QMessageBox::Critical;
    case DialogKind::kInformation:
      return QMessageBox::Information;
    case DialogKind::kConfirmation:
      return QMessageBox::Question;
    case DialogKind::kPlain:
      break;
  }
  return QMessageBox::NoIcon;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A modal box centred on the window and kept above other windows.
int RunBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text, const std::string& caption,
           QMessageBox::StandardButtons buttons) {
  // exec returns the clicked StandardButton, which each caller compares with the button it treats
  // as yes.
  QMessageBox box(icon, Q(caption), Q(text), buttons, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box.exec();
}

}  // namespace

// Qt offers one system sound; every kind uses it.
void QtMessagePresenter::Beep(DialogKind) { QApplication::beep(); }

void QtMessagePresenter::ShowMessage(QWidget* parent, const std::string& text, const std::string& title,
                                     DialogKind kind) {
  // The result of the one-button box is ignored, and no beep is sounded here.
  RunBox(parent, IconFor(kind), text, title, QMessageBox::Ok);
}

bool QtMessagePresenter::AskOkCancel(QWidget* parent, const std::string& text, const std::string& caption) {
  Beep(DialogKind::kWarning);
  return RunBox(parent, QMessageBox::Warning, text, caption, QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

// The list gets a last entry "None of these", preselected, so an immediate OK returns -1. With
// items {"A","B"} the choices are A, B, None: picking B gives 1, and picking None or cancelling
// gives -1.
int QtMessagePresenter::ChooseOne(QWidget* parent, const std::string& text, const std::string& caption,
                                  const std::vector<std::string>& items) {
  Beep(DialogKind::kWarning);
  QStringList choices;
  for (const std::string& item : items) choices << Q(item);
  const QString none = QStringLiteral("None of these");
  choices << none;
  bool ok = false;
  const QString picked = QInputDialog::getItem(parent, Q(caption), Q(text), choices, choices.size() - 1, false, &ok);
  if (!ok || picked == none) return -1;
  // indexOf finds the first match, so when two items share a text the first one's index is
  // returned; the range check keeps out the appended None entry.
  const int index = static_cast<int>(choices.indexOf(picked));
  return index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
}

bool QtMessagePresenter::AskYesNo(QWidget* parent, const std::string& text, const std::string& title,
                                  DialogKind kind) {
  Beep(kind);
  return RunBox(parent, IconFor(kind), text, title, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// This is the quit guard's box: it is true only when exec reports the Ok button.
bool QtMessagePresenter::ConfirmOk(QWidget* parent, const std::string& text, const std::string& caption) {
  Beep(DialogKind::kWarning);
  return RunBox(parent, QMessageBox::Warning, text, caption, QMessageBox::Ok) == QMessageBox::Ok;
}

std::string QtMessagePresenter::OpenFileName(QWidget* parent, const std::string& title, const std::string& filter,
                                             const std::string& folder) {
  QFileDialog dialog(parent, Q(title), Q(folder), Q(filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);  // file and path must exist
  // A name chosen without a suffix gets .txt appended.
  dialog.setDefaultSuffix("txt");
  // A rejected dialog, or one accepted with no selection, gives an empty path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

std::string QtMessagePresenter::SaveFileName(QWidget* parent, const std::string& title, const std::string& filter,
                                             const std::string& defaultSuffix) {
  // No start folder is given; the empty QString leaves that choice to Qt.
  QFileDialog dialog(parent, Q(title), QString(), Q(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(Q(defaultSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

bool QtMessagePresenter::AskText(QWidget* parent, const std::string& text, const std::string& title,
                                 std::string* value) {
  bool ok = false;
  // The field starts with *value; on Cancel, ok stays false and *value is left as it was.
  const QString answer = QInputDialog::getText(parent, Q(title), Q(text), QLineEdit::Normal, Q(*value), &ok);
  if (ok) *value = answer.toStdString();
  return ok;
}

}  // namespace orlo
