// The window's construction: controls, menus, timers, size, and the hooks
// that tie it to the engine (operator interface, event pump).
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "app/startup.h"
#include "gui/port_combo_box.h"
#include "gui/qt_message_presenter.h"
#include "gui/web_commands_qt.h"
#include "gui/qt_operator_ui.h"
#include "link/timing.h"

namespace orlo {
namespace {

// Client area of the window; grown when the fonts need more room.
constexpr int kClientWidth = 346;
// Only the central widget counts here; FixWindowSize adds the menu bar's height on top of it.
constexpr int kClientHeight = 262;

// The window whose event pump WaitMs runs (the newest one).
TfrmMain* gPumpOwner = nullptr;

// The parent owns the label through Qt's object tree, so nothing deletes it directly; the object
// name lets findChild locate it.
QLabel* MakeLabel(QWidget* parent, const char* name, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

// Hidden controls keep their place, so the fixed layout does not jump.
void KeepPlaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

// The timer is created stopped; start() later uses this interval. Because it is single-shot, each
// timeout handler runs once per start() call.
QTimer* MakeTimer(QObject* parent, const char* name, int ms) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(name);
  timer->setInterval(ms);
  timer->setSingleShot(true);
  return timer;
}

// A default-constructed key sequence is empty, so leaving out the shortcut gives the action none.
QAction* MakeAction(QWidget* parent, const char* name, const char* caption, const QKeySequence& shortcut = {}) {
  auto* action = new QAction(QString::fromUtf8(caption), parent);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  return action;
}

}  // namespace

// The aggregate fills arguments, presenter, web, webServices (true), logFolder, preferences, image
// and refreshPorts in that order. Everything except the arguments and webServices is left empty,
// so the other constructor replaces it with the running program's defaults.
TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent)
    : TfrmMain(MainWindowSetup{arguments, nullptr, nullptr, true, {}, nullptr, nullptr, nullptr}, parent) {}

// Defaults are filled in before any control is built, because later steps use setup_.presenter and
// the other members.
TfrmMain::TfrmMain(MainWindowSetup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
  setObjectName("frmMain");
  if (!setup_.presenter) setup_.presenter = std::make_shared<QtMessagePresenter>();
  if (!setup_.preferences) setup_.preferences = OpenUserPreferences;
  if (!setup_.refreshPorts) setup_.refreshPorts = RefreshPortList;
  // A web object is made only when none was given and webServices asks for one. It gets a raw
  // presenter pointer; setup_ keeps the presenter alive for as long as the window exists.
  if (!setup_.web && setup_.webServices) setup_.web = std::make_shared<QtWebCommands>(setup_.presenter.get(), this);
  // Fixed single border with only the system menu (close box).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The order matters. FixWindowSize measures the central widget's size hint and the menu bar, so
  // controls and menus must exist first.
  BuildControls();
  BuildMenus();
  BuildTimers();
  FixWindowSize();
  // This must follow BuildControls, because it is handed statusText_, statusBar_ and lblConnect_,
  // which are null before then.
  ui_ = std::make_unique<QtOperatorUi>(this, statusText_, statusBar_, lblConnect_, setup_.presenter.get());
  // Long device waits keep the window alive by processing its events.
  SetEventPump([](uint32_t) { QCoreApplication::processEvents(); });
  // The newest window takes over the pump. An older window destroyed later then leaves the pump
  // alone.
  gPumpOwner = this;
}

TfrmMain::~TfrmMain() {
  // Only the owner clears the pump. Otherwise destroying an older window would remove the pump a
  // newer window installed.
  if (gPumpOwner != this) return;
  SetEventPump(nullptr);
  gPumpOwner = nullptr;
}

OperatorUi& TfrmMain::Ui() { return *ui_; }

bool TfrmMain::IsUpdating() const { return updateRunning_ || state_.updating; }

bool TfrmMain::WaitForIdle(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // An active start timer means an update is queued but not yet running, so the window is not
  // idle. A timeoutMs of 0 returns false at once when busy and true when idle.
  while (timerStart_->isActive() || IsUpdating()) {
    if (clock.elapsed() >= timeoutMs) return false;
    // Events are processed for at most 20 ms, then the loop sleeps 5 ms. The timeout is therefore
    // checked roughly every 25 ms or less.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void TfrmMain::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("client");
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(4);

  userText1_ = MakeLabel(client, "userText1", false);
  userText2_ = MakeLabel(client, "userText2", true);
  userText2_->setWordWrap(true);
  // Image titles run up to 64 characters: room for two lines.
  userText2_->setMinimumHeight(2 * userText2_->fontMetrics().lineSpacing());
  lblConnect_ = MakeLabel(client, "lblConnect", true);
  commLabel_ = MakeLabel(client, "commLabel", false);
  layout->addWidget(userText1_);
  layout->addWidget(userText2_);
  layout->addSpacing(4);
  layout->addWidget(lblConnect_);
  layout->addWidget(commLabel_);

  cbCommPort_ = new PortComboBox(client);
  cbCommPort_->setObjectName("cbCommPort");
  QFont bold = cbCommPort_->font();
  bold.setBold(true);
  cbCommPort_->setFont(bold);
  cbCommPort_->setToolTip("Pick your comm port from this list.");
  // Width comes from 20 characters rather than from the longest port description, so a long
  // description cannot widen the fixed window.
  cbCommPort_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbCommPort_->setMinimumContentsLength(20);
  layout->addWidget(cbCommPort_);

  auto* statusRow = new QHBoxLayout;
  QLabel* statusCaption = MakeLabel(client, "lblStatus", true);
  statusCaption->setText("Status:");
  statusText_ = MakeLabel(client, "statusText", false);
  // Long status texts ("Successfully updated firmware in 123 seconds.") wrap
  // onto a second line instead of being cut by the fixed-width window.
  statusText_->setWordWrap(true);
  statusText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  statusText_->setMinimumHeight(2 * statusText_->fontMetrics().lineSpacing());
  // The status text starts hidden, and its space stays reserved by the next call.
  statusText_->setVisible(false);
  KeepPlaceWhenHidden(statusText_);
  statusRow->addWidget(statusCaption, 0, Qt::AlignTop);
  statusRow->addWidget(statusText_, 1);
  layout->addLayout(statusRow);

  statusBar_ = new QProgressBar(client);
  statusBar_->setObjectName("statusBar");
  statusBar_->setRange(0, 100);
  statusBar_->setValue(0);
  statusBar_->setTextVisible(false);
  layout->addWidget(statusBar_);

  auto* serialRow = new QHBoxLayout;
  newSN_ = MakeLabel(client, "newSN", false);
  newSN_->setText("New Serial Number");
  newSN_->setVisible(false);
  KeepPlaceWhenHidden(newSN_);
  newSNstr_ = new QLineEdit(client);
  newSNstr_->setObjectName("newSNstr");
  // Typing stops at 15 characters, so the serial number mirrored into state_ below never exceeds
  // 15.
  newSNstr_->setMaxLength(15);
  newSNstr_->setVisible(false);
  KeepPlaceWhenHidden(newSNstr_);
  serialRow->addWidget(newSN_);
  serialRow->addWidget(newSNstr_, 1);
  layout->addLayout(serialRow);
  layout->addStretch(1);

  auto* buttonRow = new QHBoxLayout;
  btnStart_ = new QPushButton("Start", client);
  btnStart_->setObjectName("btnStart");
  // keyPressEvent uses isDefault to decide which button Enter presses; this makes Start that
  // button.
  btnStart_->setDefault(true);
  btnClose_ = new QPushButton("Close", client);
  btnClose_->setObjectName("btnClose");
  buttonRow->addStretch(1);
  buttonRow->addWidget(btnStart_);
  buttonRow->addWidget(btnClose_);
  layout->addLayout(buttonRow);

  setCentralWidget(client);

  // The port list is rebuilt just before the popup opens. activated fires only on a user's choice,
  // so the setCurrentIndex calls during start-up and refresh do not reach cbCommPortChange.
  connect(cbCommPort_, &PortComboBox::aboutToShowPopup, this, &TfrmMain::cbCommPortDropDown);
  connect(cbCommPort_, &QComboBox::activated, this, &TfrmMain::cbCommPortChange);
  connect(btnStart_, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
  connect(btnClose_, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
  // Every edit is copied into the state at once, so the state always matches the field without
  // reading it when the update starts.
  connect(newSNstr_, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_.newSerialNumber = text.toStdString(); });
}

void TfrmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("File1");
  OpenFirmwareFile1_ = MakeAction(this, "OpenFirmwareFile1", "&Open Firmware File...", QKeySequence("Ctrl+O"));
  // FormShow later enables this item according to the start-up switches.
  OpenFirmwareFile1_->setEnabled(false);
  UpdateFirmware1_ = MakeAction(this, "UpdateFirmware1", "&Update Firmware", QKeySequence("Ctrl+F"));
  DumpFirmwareImage1_ = MakeAction(this, "DumpFirmwareImage1", "&Dump Firmware Image...", QKeySequence("Ctrl+Alt+D"));
  DumpFirmwareImage1_->setVisible(false);
  Exit1_ = MakeAction(this, "Exit1", "&Exit", QKeySequence("Ctrl+Q"));
  file->addAction(OpenFirmwareFile1_);
  file->addAction(UpdateFirmware1_);
  file->addAction(DumpFirmwareImage1_);
  file->addSeparator();
  file->addAction(Exit1_);

  // Qt ignores the shortcut of an invisible action; this action of the
  // window itself, never shown in a menu, carries it instead.
  dumpShortcut_ = MakeAction(this, "DumpFirmwareImageKey", "Dump Firmware Image", QKeySequence("Ctrl+Alt+D"));
  // With window context, the shortcut fires whenever this window is active, whichever child has
  // focus.
  dumpShortcut_->setShortcutContext(Qt::WindowShortcut);
  addAction(dumpShortcut_);

  QMenu* settings = menuBar()->addMenu("&Settings");
  settings->setObjectName("Settings1");
  VerboseErrorFile1_ = MakeAction(this, "VerboseErrorFile1", "&Verbose Error File");
  VerboseErrorFile1_->setCheckable(true);
  // The item is checked and locked; FormShow also sets state_.verbose to true, so the operator
  // cannot turn verbose logging off.
  VerboseErrorFile1_->setChecked(true);
  VerboseErrorFile1_->setEnabled(false);
  ForceFindAllCommPorts1_ = MakeAction(this, "ForceFindAllCommPorts1", "Force Find All &Comm Ports");
  ForceFindAllCommPorts1_->setCheckable(true);
  DontEraseData1_ = MakeAction(this, "DontEraseData1", "&Don't Erase Data");
  DontEraseData1_->setCheckable(true);
  // This item and the next stay hidden until FormShow shows them for factory use.
  DontEraseData1_->setVisible(false);
  PromptforSerialNumber1_ = MakeAction(this, "PromptforSerialNumber1", "&Replace Serial Number");
  PromptforSerialNumber1_->setCheckable(true);
  PromptforSerialNumber1_->setVisible(false);
  settings->addAction(VerboseErrorFile1_);
  settings->addAction(ForceFindAllCommPorts1_);
  settings->addAction(DontEraseData1_);
  settings->addAction(PromptforSerialNumber1_);
  settings->addSeparator();
  SharedStore1_ = MakeAction(this, "SharedStore1", "Shared &Store...");
  settings->addAction(SharedStore1_);
  // The store in use shows as the item's tool tip.
  settings->setToolTipsVisible(true);

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  Help2_ = MakeAction(this, "Help2", "&Help", QKeySequence(Qt::Key_F1));
  SendFeedback1_ = MakeAction(this, "SendFeedback1", "Send Feedback to NOVRA...");
  CheckforUpdates1_ = MakeAction(this, "CheckforUpdates1", "Check for Newer Firmware Version");
  About1_ = MakeAction(this, "About1", "&About...");
  help->addAction(Help2_);
  help->addAction(SendFeedback1_);
  help->addAction(CheckforUpdates1_);
  help->addSeparator();
  help->addAction(About1_);

  connect(OpenFirmwareFile1_, &QAction::triggered, this, &TfrmMain::OpenFirmwareFile1Click);
  connect(UpdateFirmware1_, &QAction::triggered, this, &TfrmMain::UpdateFirmware1Click);
  connect(DumpFirmwareImage1_, &QAction::triggered, this, &TfrmMain::DumpFirmwareImage1Click);
  // The menu item and the hidden key action run the same handler.
  connect(dumpShortcut_, &QAction::triggered, this, &TfrmMain::DumpFirmwareImage1Click);
  connect(Exit1_, &QAction::triggered, this, &TfrmMain::Exit1Click);
  connect(VerboseErrorFile1_, &QAction::triggered, this, &TfrmMain::VerboseErrorFile1Click);
  connect(ForceFindAllCommPorts1_, &QAction::triggered, this, &TfrmMain::ForceFindAllCommPorts1Click);
  connect(DontEraseData1_, &QAction::triggered, this, &TfrmMain::DontEraseData1Click);
  connect(PromptforSerialNumber1_, &QAction::triggered, this, &TfrmMain::PromptforSerialNumber1Click);
  connect(SharedStore1_, &QAction::triggered, this, &TfrmMain::SharedStore1Click);
  connect(Help2_, &QAction::triggered, this, &TfrmMain::Help2Click);
  connect(SendFeedback1_, &QAction::triggered, this, &TfrmMain::SendFeedback1Click);
  connect(CheckforUpdates1_, &QAction::triggered, this, &TfrmMain::CheckforUpdates1Click);
  connect(About1_, &QAction::triggered, this, &TfrmMain::About1Click);
}

void TfrmMain::BuildTimers() {
  // The erase warning and the web check wait 500 ms, and the start and construction-error timers
  // wait 100 ms, after start() is called.
  timerEraseWarn_ = MakeTimer(this, "timerEraseWarn", 500);
  timerStart_ = MakeTimer(this, "timerStart", 100);
  timerConstructorErrors_ = MakeTimer(this, "timerConstructorErrors", 100);
  tWebCheck_ = MakeTimer(this, "tWebCheck", 500);
  connect(timerEraseWarn_, &QTimer::timeout, this, &TfrmMain::timerEraseWarnTimer);
  connect(timerStart_, &QTimer::timeout, this, &TfrmMain::timerStartTimer);
  connect(timerConstructorErrors_, &QTimer::timeout, this, &TfrmMain::timerConstructorErrorsTimer);
  connect(tWebCheck_, &QTimer::timeout, this, &TfrmMain::tWebCheckTimer);
}

void TfrmMain::FixWindowSize() {
  QWidget* client = centralWidget();
  // expandedTo takes the larger value in each dimension: a hint of 330x280 becomes 346x280.
  QSize needed = client->sizeHint().expandedTo(QSize(kClientWidth, kClientHeight));
  client->setFixedSize(needed);
  // The window is the client size plus the menu bar's height. With fixed sizes, the operator
  // cannot resize it.
  setFixedSize(needed.width(), needed.height() + menuBar()->sizeHint().height());
  if (QScreen* screen = QApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // rect() is the window's own rectangle in local coordinates. Subtracting its centre from the
    // screen's centre gives the top-left point that centres the window in the available area.
    move(area.center() - rect().center());
  }
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, such as restoring a minimized window.
  // Start-up runs on the first show the program itself asks for, and startedUp_ keeps it from ever
  // running twice.
  if (!startedUp_ && !event->spontaneous()) {
    startedUp_ = true;
    FormShow();
  }
}

// A main window has no dialog default button handling: Enter presses the
// default button, Escape the Close button (the cancel button).
void TfrmMain::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The keypad modifier is accepted so that the keypad's Enter key counts like Return.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Start is checked before Close. Enter presses the first button that is both default and
      // enabled.
      for (QPushButton* button : {btnStart_, btnClose_}) {
        if (button->isDefault() && button->isEnabled()) {
          button->click();
          return;
        }
      }
    } else if (key == Qt::Key_Escape && btnClose_->isEnabled()) {
      btnClose_->click();
      return;
    }
  }
  // Other keys, and Enter when no default button is enabled, go to the base class.
  QMainWindow::keyPressEvent(event);
}

}  // namespace orlo
