/*
 * Builds and runs the feedback form, a top-level window separate from the main window.
 * OpenFeedback first probes the web service and shows the form only when that probe returns code
 * 1. Showing the form, but not restoring it from its icon, refills the fields through LoadForm
 * from the details store and the launch values. Send validates the fields, saves the details, then
 * posts the form through client_ with a progress callback that keeps the window responsive.
 * Closing during the post disconnects client_, and the waiting btnSendClick then skips its error
 * dialog because the form is hidden.
 */
#include "gui/web_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/message_presenter.h"

namespace orlo {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Sets the Qt object name and returns the same widget, so creating and naming fit in one
// expression; the names let each widget be found by name.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The details the form remembers, as the store names them.
constexpr const char* kStoredName = "Name";
constexpr const char* kStoredCompany = "Company";
constexpr const char* kStoredPhone = "Phone";
constexpr const char* kStoredEmail = "Email";
constexpr const char* kStoredEmailTo = "EmailTo";

}  // namespace

// A null parent makes the form its own top-level window; the web settings are loaded once here and
// kept for every later request.
TfrmWeb::TfrmWeb(MessagePresenter* presenter, QWidget* mainWindow)
    : QWidget(nullptr), presenter_(presenter), mainWindow_(mainWindow), settings_(LoadWebSettings()) {
  setObjectName(QStringLiteral("frmWeb"));
  setWindowTitle(QStringLiteral("Send Feedback to NOVRA"));
  // The default details store; replacing detailsStore changes where LoadForm and StoreDetails read
  // and write the remembered details.
  detailsStore = [] {
    return std::make_unique<QSettings>(QString::fromLatin1(kFeedbackSettingsOrganisation),
                                       QString::fromLatin1(kFeedbackSettingsApplication));
  };
  BuildControls();
}

TfrmWeb::~TfrmWeb() = default;

void TfrmWeb::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  // Adds a label in column 0 and its field in column 1 on the next grid row; setBuddy ties the
  // label to its field.
  auto addRow = [&](const char* labelName, const char* text, QWidget* field) {
    auto* label = Named(new QLabel(QString::fromUtf8(text), this), labelName);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    ++row;
  };

  edName_ = Named(new QLineEdit(this), "edName");
  edCompany_ = Named(new QLineEdit(this), "edCompany");
  edEmail_ = Named(new QLineEdit(this), "edEmail");
  edTelephone_ = Named(new QLineEdit(this), "edTelephone");
  cbFeedbackType_ = Named(new QComboBox(this), "cbFeedbackType");
  for (const std::string& item : FeedbackTypeItems()) cbFeedbackType_->addItem(Q(item));
  cbRespondVia_ = Named(new QComboBox(this), "cbRespondVia");
  for (const std::string& item : RespondViaItems()) cbRespondVia_->addItem(Q(item));

  addRow("lblName", "Name (required)", edName_);
  addRow("lblCompany", "Company Name", edCompany_);
  addRow("lblEmail", "Email Address", edEmail_);
  addRow("lblTelephone", "Telephone (include area code)", edTelephone_);
  addRow("lblFeedbackType", "Type of feedback", cbFeedbackType_);
  addRow("lblRespondVia", "Please respond via", cbRespondVia_);
  layout->addLayout(grid);

  // Starts with the label of feedback type 0, the type the combo box opens on.
  lblDescription_ = Named(new QLabel(Q(FeedbackDescriptionLabel(0)), this), "lblDescription");
  reDescription_ = Named(new QTextEdit(this), "reDescription");
  reDescription_->setAcceptRichText(true);
  // The description holds at most kFeedbackDescriptionLimit characters;
  // what is typed or pasted beyond that is cut off.
  connect(reDescription_, &QTextEdit::textChanged, this, [this] {
    const QString text = reDescription_->toPlainText();
    // For example, with a limit of 10 and 13 characters typed, the cursor selects positions 10 to
    // 13 and the last 3 are removed; that removal fires textChanged again, which then returns
    // here.
    if (text.size() <= kFeedbackDescriptionLimit) return;
    QTextCursor cursor = reDescription_->textCursor();
    cursor.setPosition(kFeedbackDescriptionLimit);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  });
  lblDescription_->setBuddy(reDescription_);
  layout->addWidget(lblDescription_);
  layout->addWidget(reDescription_, 1);

  auto* fileRow = new QHBoxLayout;
  btnSendFile_ = Named(new QPushButton(QStringLiteral("Send a File..."), this), "btnSendFile");
  lblSendFile_ = Named(new QLabel(QStringLiteral("File"), this), "lblSendFile");
  edSendFile_ = Named(new QLineEdit(this), "edSendFile");
  // The field is read-only, so only btnSendFileClick sets the file name shown in it.
  edSendFile_->setReadOnly(true);
  lblSendFile_->hide();
  edSendFile_->hide();
  fileRow->addWidget(btnSendFile_);
  fileRow->addWidget(lblSendFile_);
  fileRow->addWidget(edSendFile_, 1);
  layout->addLayout(fileRow);

  auto* lblEmailTo = Named(
      new QLabel(QStringLiteral("Send the feedback to my NOVRA Representative's email address:"), this), "lblEmailTo");
  edEmailTo_ = Named(new QLineEdit(this), "edEmailTo");
  lblEmailTo->setBuddy(edEmailTo_);
  layout->addWidget(lblEmailTo);
  layout->addWidget(edEmailTo_);

  pbWeb_ = Named(new QProgressBar(this), "pbWeb");
  pbWeb_->hide();
  layout->addWidget(pbWeb_);

  btnSend_ = Named(new QPushButton(QStringLiteral("Send"), this), "btnSend");
  // Send is the default button, so Enter in a line edit presses it.
  btnSend_->setDefault(true);
  btnSend_->setAutoDefault(true);
  layout->addWidget(btnSend_, 0, Qt::AlignRight);

  // Changing the feedback type updates typeName_ and the description label through TypeChanged.
  connect(cbFeedbackType_, &QComboBox::currentIndexChanged, this, &TfrmWeb::TypeChanged);
  connect(btnSend_, &QPushButton::clicked, this, &TfrmWeb::btnSendClick);
  connect(btnSendFile_, &QPushButton::clicked, this, &TfrmWeb::btnSendFileClick);
}

std::unique_ptr<QSettings> TfrmWeb::OpenDetails() const {
  // Falls back to the same organisation and application store when detailsStore has been emptied.
  return detailsStore ? detailsStore()
                      : std::make_unique<QSettings>(QString::fromLatin1(kFeedbackSettingsOrganisation),
                                                    QString::fromLatin1(kFeedbackSettingsApplication));
}

void TfrmWeb::OpenFeedback(const FeedbackLaunch& launch) {
  launch_ = launch;
  WebResult test;
  // A settings problem found at load time skips the request and is reported as a connection error
  // with that text.
  if (!settings_.problem.isEmpty()) {
    test.code = kErrWebConnection;
    test.error = settings_.problem;
  } else {
    test = client_.Get(ServiceUrl(settings_, QStringLiteral("/")), timeoutMs_);
  }
  // Any probe code other than 1 shows the internet access error and leaves the form hidden.
  if (test.code != 1) {
    ShowWebDialog(InternetAccessErrorText(S(settings_.baseUrl.toString()), S(test.error)),
                  kInternetAccessErrorTitle, DialogKind::kError);
    return;
  }
  // raise and activateWindow bring a form that is already open to the front.
  show();
  raise();
  activateWindow();
}

void TfrmWeb::showEvent(QShowEvent* event) {
  // A window restored from its icon keeps what the operator typed.
  if (!event->spontaneous()) LoadForm();
  QWidget::showEvent(event);
}

// Stored details are loaded first, and the launch's registered name and company overwrite them
// when not empty. The description, chosen file, respond-via and type are reset each time.
void TfrmWeb::LoadForm() {
  std::unique_ptr<QSettings> store = OpenDetails();
  edName_->setText(store->value(kStoredName).toString());
  edCompany_->setText(store->value(kStoredCompany).toString());
  edTelephone_->setText(store->value(kStoredPhone).toString());
  edEmail_->setText(store->value(kStoredEmail).toString());
  const QString emailTo = store->value(kStoredEmailTo).toString();

  if (!launch_.registeredName.empty()) edName_->setText(Q(launch_.registeredName));
  if (!launch_.registeredCompany.empty()) edCompany_->setText(Q(launch_.registeredCompany));

  edEmailTo_->setText(emailTo);
  edSendFile_->clear();
  chosenPath_.clear();
  reDescription_->clear();
  cbRespondVia_->setCurrentIndex(kRespondViaEmail);
  cbFeedbackType_->setCurrentIndex(0);
  // setCurrentIndex(0) emits currentIndexChanged only when the index changes, so TypeChanged is
  // called directly to refresh the label in every case.
  TypeChanged(0);
  pbWeb_->hide();
  transferRunning_ = false;
}

// Called by Send after validation and before the post, so the details are kept even when sending
// fails.
void TfrmWeb::StoreDetails() {
  std::unique_ptr<QSettings> store = OpenDetails();
  store->setValue(kStoredName, edName_->text());
  store->setValue(kStoredCompany, edCompany_->text());
  store->setValue(kStoredPhone, edTelephone_->text());
  store->setValue(kStoredEmail, edEmail_->text());
  store->setValue(kStoredEmailTo, edEmailTo_->text());
  store->sync();
}

void TfrmWeb::TypeChanged(int index) {
  typeName_ = FeedbackTypeName(index);
  lblDescription_->setText(Q(FeedbackDescriptionLabel(index)));
}

// chosenFile is set only while edSendFile_ shows a name, which btnSendFileClick sets together with
// chosenPath_.
FeedbackForm TfrmWeb::CurrentForm() const {
  FeedbackForm form;
  form.name = S(edName_->text());
  form.company = S(edCompany_->text());
  form.email = S(edEmail_->text());
  form.telephone = S(edTelephone_->text());
  form.emailTo = S(edEmailTo_->text());
  form.typeIndex = cbFeedbackType_->currentIndex();
  form.respondVia = cbRespondVia_->currentIndex();
  form.description = S(reDescription_->toPlainText());
  if (!edSendFile_->text().isEmpty()) form.chosenFile = chosenPath_;
  return form;
}

// kNone gives null; btnSendClick never focuses it because it returns before this call for kNone.
QWidget* TfrmWeb::FieldWidget(FeedbackField field) const {
  switch (field) {
    case FeedbackField::kName: return edName_;
    case FeedbackField::kTelephone: return edTelephone_;
    case FeedbackField::kEmailTo: return edEmailTo_;
    case FeedbackField::kEmail: return edEmail_;
    case FeedbackField::kNone: break;
  }
  return nullptr;
}

void TfrmWeb::ShowWebDialog(const std::string& text, const std::string& title, DialogKind kind) {
  presenter_->Beep(kind);
  // Parents the box on the main window when there is one, otherwise on the form.
  presenter_->ShowMessage(mainWindow_ ? mainWindow_ : this, text, title, kind);
}

void TfrmWeb::btnSendFileClick() {
  // The old choice is cleared first, so a cancelled dialog or a file refused for its size leaves
  // no file attached.
  edSendFile_->clear();
  chosenPath_.clear();
  const std::string path =
      presenter_->OpenFileName(this, "Send File with Feedback", kAnyFileFilter, launch_.browseFolder);
  if (path.empty()) return;
  const QFileInfo info(Q(path));
  if (FeedbackFileSizeAccepted(info.size())) {
    chosenPath_ = path;
    edSendFile_->setText(info.fileName());
    return;
  }
  ShowWebDialog(FileSizeErrorText(S(info.fileName()), info.size()), kFileSizeErrorTitle, DialogKind::kError);
}

void TfrmWeb::btnSendClick() {
  // lastPost_ is reset first, so a send stopped by validation leaves a default result rather than
  // the previous one.
  lastPost_ = FeedbackPostResult{};
  const FeedbackForm form = CurrentForm();
  const FeedbackProblem problem = ValidateFeedback(form);
  if (problem.field != FeedbackField::kNone) {
    ShowWebDialog(problem.text, problem.title, DialogKind::kWarning);
    // Focus goes to the field the problem names, so the operator can correct it at once.
    FieldWidget(problem.field)->setFocus(Qt::OtherFocusReason);
    return;
  }

  btnSend_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  StoreDetails();

  // The upload shows on the bar only for large bodies; every progress
  // event lets the window paint and the operator close the form.
  bool begun = false;
  progressShown_ = false;
  // begun is captured by reference: only the first progress event decides, from total, whether the
  // bar is shown, and later events move the bar only when it is.
  auto progress = [this, &begun](qint64 sent, qint64 total) {
    if (!begun) {
      begun = true;
      if (total > kFeedbackProgressThreshold) {
        pbWeb_->setRange(0, static_cast<int>(total));
        pbWeb_->show();
        progressShown_ = true;
      }
    }
    if (progressShown_) pbWeb_->setValue(static_cast<int>(sent));
    // Pending events (a click on close among them) are processed from the
    // event loop, not inside the progress signal: the HTTP upload stalls
    // when its own signal is re-entered.
    QTimer::singleShot(0, this, [] { QCoreApplication::processEvents(); });
  };
  // transferRunning_ lets closeEvent disconnect the client while PostFeedback is still running.
  transferRunning_ = true;
  lastPost_ = PostFeedback(&client_, ServiceUrl(settings_, feedbackPath_), form, launch_,
                           S(QCoreApplication::applicationFilePath()), progress, timeoutMs_);
  transferRunning_ = false;
  pbWeb_->hide();
  // Code 0 carries a file-reading error text, which is shown before the send result is looked at.
  if (lastPost_.code == 0) ShowWebDialog(lastPost_.readErrorText, kReadFileErrorTitle, DialogKind::kError);

  btnSend_->setEnabled(true);
  QApplication::restoreOverrideCursor();

  // For code 1 the form is hidden and events are processed so it disappears before the modal
  // notice; then it is closed.
  if (lastPost_.code == 1) {
    hide();
    QCoreApplication::processEvents();
    ShowWebDialog(SentText(typeName_), kSentTitle, DialogKind::kInformation);
    close();
  } else if (lastPost_.code < 0 && isVisible()) {
    ShowWebDialog(SendErrorText(typeName_, lastPost_.lastError), kSendErrorTitle, DialogKind::kWarning);
  }
}

void TfrmWeb::closeEvent(QCloseEvent* event) {
  // Closing during a transfer ends it; the waiting Send then reports
  // nothing, as the form is no longer visible.
  if (transferRunning_) client_.Disconnect();
  // The base class accepts the event, so the form closes.
  QWidget::closeEvent(event);
}

}  // namespace orlo
