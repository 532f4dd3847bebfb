// The updater's main window, frmMain: one fixed-size window through which
// the operator picks the port and updates one instrument. It owns the
// application state, starts up the shared objects when it is first shown,
// keeps the preferences, and runs the update inside one event of its start
// timer, with the quit guard holding the window open meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QStringList>

#include "app/updater_state.h"
#include "gui/preferences.h"

class QAction;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

namespace orlo {

class MessagePresenter;
class OperatorUi;
class PortComboBox;
class QtOperatorUi;
class WebCommands;
struct CarriedImage;

// What the window is built from. Every member left empty takes the running
// program's default; the tests fill them to run the window without a desktop.
struct MainWindowSetup {
  QStringList arguments;                        // the command line, program name first
  std::shared_ptr<MessagePresenter> presenter;  // empty: Qt message boxes and file dialogs
  std::shared_ptr<WebCommands> web;             // empty: see webServices
  bool webServices = false;                     // no web given: the maker's service (true), or the
                                                // commands say they are not available (false)
  std::string logFolder;                        // empty: ResolveLogFolder(the program's folder)
  PreferenceStoreFactory preferences;           // empty: the user's preference store
  const CarriedImage* image = nullptr;          // null: the image the program carries
  // Fills the state's port table and returns CommPortEnum's result.
  std::function<int32_t(UpdaterState*)> refreshPorts;  // empty: RefreshPortList
};

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmMain(const QStringList& arguments, QWidget* parent = nullptr);
  explicit TfrmMain(MainWindowSetup setup, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The application state (filled when the window is first shown) and the
  // operator interface the engine is given.
  UpdaterState& State() { return state_; }
  OperatorUi& Ui();
  bool StartedUp() const { return startedUp_; }
  // An update is running (or the state says one is).
  bool IsUpdating() const;
  // RunUpdate's result of the last update; 0 before the first.
  int32_t LastUpdateResult() const { return lastUpdateResult_; }
  // Runs window events until no update is pending or running, or until
  // timeoutMs has passed. True when the window is idle.
  bool WaitForIdle(int timeoutMs);

  // Event handlers, named after their control and event.
  void FormShow();
  void FormClose();
  void cbCommPortDropDown();
  void cbCommPortChange(int index);
  void btnStartClick();
  void btnCloseClick();
  void UpdateFirmware1Click();
  void timerStartTimer();
  void timerEraseWarnTimer();
  void timerConstructorErrorsTimer();
  void tWebCheckTimer();
  void VerboseErrorFile1Click(bool checked);
  void ForceFindAllCommPorts1Click(bool checked);
  void PromptforSerialNumber1Click(bool checked);
  void DontEraseData1Click(bool checked);
  void SharedStore1Click();
  void Exit1Click();
  void OpenFirmwareFile1Click();
  void DumpFirmwareImage1Click();
  void Help2Click();
  void SendFeedback1Click();
  void CheckforUpdates1Click();
  void About1Click();

  // The quit guard: true when the window may close now.
  bool ConfirmQuit();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void BuildTimers();
  void FixWindowSize();
  void FillPortListAtStartup(const std::string& savedPort);
  void FillPortItems();
  int32_t ListCommandLinePort();
  void ShowProductLabels();
  void BackToIdle();
  void CheckForNewerFirmware(bool interactive);
  void TellWebUnavailable(const std::string& title);
  // The records of the next update: the data folder, and the shared store
  // when ORLOBSL_STORE or the preference names one.
  void UseStore();
  // Shows the store in use on its menu item, password masked.
  void ShowStore();

  MainWindowSetup setup_;
  UpdaterState state_;
  std::unique_ptr<QtOperatorUi> ui_;
  std::string commandLinePort_;
  bool startedUp_ = false;
  bool updateRunning_ = false;
  bool closed_ = false;
  int32_t lastUpdateResult_ = 0;
  std::string storePreference_;  // the "StoreUri" preference

  // Controls.
  QLabel* userText1_ = nullptr;
  QLabel* userText2_ = nullptr;
  QLabel* lblConnect_ = nullptr;
  QLabel* commLabel_ = nullptr;
  PortComboBox* cbCommPort_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* statusBar_ = nullptr;
  QLabel* newSN_ = nullptr;
  QLineEdit* newSNstr_ = nullptr;
  QPushButton* btnStart_ = nullptr;
  QPushButton* btnClose_ = nullptr;

  // Menu items.
  QAction* OpenFirmwareFile1_ = nullptr;
  QAction* UpdateFirmware1_ = nullptr;
  QAction* DumpFirmwareImage1_ = nullptr;
  QAction* dumpShortcut_ = nullptr;  // keeps Ctrl+Alt+D working while the item is hidden
  QAction* Exit1_ = nullptr;
  QAction* VerboseErrorFile1_ = nullptr;
  QAction* ForceFindAllCommPorts1_ = nullptr;
  QAction* DontEraseData1_ = nullptr;
  QAction* PromptforSerialNumber1_ = nullptr;
  QAction* SharedStore1_ = nullptr;
  QAction* Help2_ = nullptr;
  QAction* SendFeedback1_ = nullptr;
  QAction* CheckforUpdates1_ = nullptr;
  QAction* About1_ = nullptr;

  // One-shot timers.
  QTimer* timerEraseWarn_ = nullptr;
  QTimer* timerStart_ = nullptr;
  QTimer* timerConstructorErrors_ = nullptr;
  QTimer* tWebCheck_ = nullptr;
};

}  // namespace orlo
