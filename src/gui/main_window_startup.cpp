// Start-up of the window (when it is first shown), the port list and the
// start-up warnings.
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>

#include <string>
#include <vector>

#include "app/help_about.h"
#include "app/product_profile.h"
#include "app/startup.h"
#include "app/update_sequence.h"
#include "bsl/device_table.h"
#include "gui/main_window.h"
#include "gui/port_combo_box.h"
#include "gui/qt_operator_ui.h"
#include "link/diag_log.h"

namespace orlo {
namespace {

constexpr char kNoPortsItem[] = "No Comm Ports Found";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::FormShow() {
  // The switches and a port path follow the program name.
  std::vector<std::string> arguments;
  for (qsizetype i = 1; i < setup_.arguments.size(); ++i) arguments.push_back(setup_.arguments[i].toStdString());
  const StartupOptions options = ParseCommandLine(arguments);

  Preferences prefs;
  if (std::unique_ptr<QSettings> store = setup_.preferences()) prefs = ReadPreferences(*store);

  std::string logFolder = setup_.logFolder;
  if (logFolder.empty()) logFolder = ResolveLogFolder(QCoreApplication::applicationDirPath().toStdString());
  InitUpdaterState(&state_, options, logFolder, setup_.image);
  storePreference_ = prefs.storeUri;
  UseStore();

  setWindowTitle(Q(state_.caption));
  About1_->setText(Q(AboutTitle(state_)));
  OpenFirmwareFile1_->setEnabled(state_.repFlag);
  PromptforSerialNumber1_->setVisible(state_.factoryFlag);
  DontEraseData1_->setVisible(state_.factoryFlag);

  state_.findAllPorts = prefs.findAllPorts;
  ForceFindAllCommPorts1_->setChecked(state_.findAllPorts);
  state_.verbose = true;
  VerboseErrorFile1_->setChecked(true);

  commandLinePort_ = options.port;
  FillPortListAtStartup(prefs.hasSavedPort ? prefs.commPort : std::string());
  ShowProductLabels();

  if (ProductProfileFor(kTargetDeviceType).eraseWarning && !state_.repFlag && !state_.factoryFlag) {
    timerEraseWarn_->start();
  } else {
    tWebCheck_->start();
  }
  if (state_.loader && state_.loader->constructionError < 0) timerConstructorErrors_->start();
}

void TfrmMain::ShowProductLabels() {
  userText2_->setText(Q(state_.loader ? state_.loader->imageTitle : std::string()));
  userText1_->setText(Q(ProductLineText(state_)));
  commLabel_->setText(Q(CommLabelText(state_)));
  lblConnect_->setText(Q(ConnectLabelIdle(state_)));
}

// A port named on the command line is used even when the system does not
// list it (a simulated instrument started by hand). Returns its index in the
// port table, adding it (in place of the last entry when the table is full);
// -1 when no port was named.
int32_t TfrmMain::ListCommandLinePort() {
  if (commandLinePort_.empty()) return -1;
  for (uint32_t i = 0; i < state_.portCount; ++i) {
    if (state_.portTable[i].name == commandLinePort_) return static_cast<int32_t>(i);
  }
  if (state_.portCount >= static_cast<uint32_t>(kCommPortCapacity)) state_.portCount = kCommPortCapacity - 1;
  CommPortEntry& entry = state_.portTable[state_.portCount];
  entry = CommPortEntry{};
  entry.name = commandLinePort_;
  entry.description = commandLinePort_;
  return static_cast<int32_t>(state_.portCount++);
}

void TfrmMain::FillPortItems() {
  for (uint32_t i = 0; i < state_.portCount; ++i) cbCommPort_->addItem(Q(state_.portTable[i].description));
  if (state_.portCount == 0) cbCommPort_->addItem(kNoPortsItem);
}

void TfrmMain::FillPortListAtStartup(const std::string& savedPort) {
  const QSignalBlocker quiet(cbCommPort_);
  cbCommPort_->clear();
  setup_.refreshPorts(&state_);
  const int32_t named = ListCommandLinePort();
  FillPortItems();
  if (state_.portCount == 0) {
    SelectStartupPort(&state_, savedPort);  // empties the port name
    state_.selectedPortIndex = 0;
    cbCommPort_->setCurrentIndex(0);
    btnStart_->setEnabled(false);
    return;
  }
  if (named >= 0) {
    TakePort(&state_, named);
  } else {
    SelectStartupPort(&state_, savedPort);
  }
  cbCommPort_->setCurrentIndex(state_.selectedPortIndex);
}

void TfrmMain::cbCommPortDropDown() {
  const QSignalBlocker quiet(cbCommPort_);
  cbCommPort_->clear();
  setup_.refreshPorts(&state_);
  ListCommandLinePort();
  FillPortItems();
  // The list may have changed order (a port plugged in meanwhile): show the
  // port the update will use, not whatever now sits at its old index.
  for (uint32_t i = 0; i < state_.portCount; ++i) {
    if (!state_.portName.empty() && state_.portTable[i].name == state_.portName) {
      state_.selectedPortIndex = static_cast<int32_t>(i);
      cbCommPort_->setCurrentIndex(state_.selectedPortIndex);
      return;
    }
  }
  if (state_.selectedPortIndex >= 0 && state_.selectedPortIndex < cbCommPort_->count()) {
    cbCommPort_->setCurrentIndex(state_.selectedPortIndex);
  } else if (cbCommPort_->count() > 0) {
    cbCommPort_->setCurrentIndex(0);
  }
}

void TfrmMain::cbCommPortChange(int index) {
  // "No Comm Ports Found" is not a port.
  if (index < 0 || static_cast<uint32_t>(index) >= state_.portCount) return;
  TakePort(&state_, index);
  if (!state_.portName.empty()) btnStart_->setEnabled(true);
}

void TfrmMain::timerEraseWarnTimer() {
  timerEraseWarn_->stop();
  ShowErrorDialog(&state_, ui_.get(), DataEraseWarningText(state_), "Data Erase Warning", DialogKind::kWarning);
  if (!closed_) tWebCheck_->start();
}

void TfrmMain::timerConstructorErrorsTimer() {
  timerConstructorErrors_->stop();
  const int32_t code = state_.loader ? state_.loader->constructionError : 0;
  ShowErrorDialog(&state_, ui_.get(), LaunchErrorText(state_, code), "Application Launch Error", DialogKind::kError);
  LogMessage(state_.log.get(), kLogError, "OrloBSL frmMain", "HostBSL class got an constructor error (%d)", code);
  close();
}

}  // namespace orlo
