/*
 * Gives each GUI test a window wired to throwaway state. SetUp makes a per-test temp folder for
 * the log, the INI preferences and the simulated-instrument registry, points ORLOBSL_SIM_DIR at
 * that registry and creates the presenter and fake web layer that Open passes on. TearDown
 * restores the variable and deletes the folder. Open swaps the window's port refresh for
 * ListTestPorts, so only ports a test registers with AddListedPort are listed.
 */
#include "window_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QtTest/QTest>

#include "app/startup.h"

namespace orlo::test {

namespace fs = std::filesystem;

void WindowTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized test names contain '/', which would make nested folders, so each one becomes
  // '_'.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // The pid keeps parallel runs apart, and leftovers of an earlier run are removed so each test
  // starts empty.
  dir_ = fs::temp_directory_path() / ("orlobsl-gui-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(dir_);
  logDir_ = dir_ / "log";
  simDir_ = dir_ / "sim";
  prefsFile_ = dir_ / "OrloBSL.ini";
  fs::create_directories(logDir_);
  fs::create_directories(simDir_);
  // Owner-only access replaces all other bits, because the listing ignores a registry folder that
  // others can write to.
  fs::permissions(simDir_, fs::perms::owner_all, fs::perm_options::replace);
  if (const char* old = getenv("ORLOBSL_SIM_DIR")) savedSimDir_ = old;
  setenv("ORLOBSL_SIM_DIR", simDir_.c_str(), 1);
  presenter_ = std::make_shared<RecordingPresenter>();
  web_ = std::make_shared<FakeWeb>();
}

void WindowTest::TearDown() {
  ptys_.clear();
  if (savedSimDir_) {
    setenv("ORLOBSL_SIM_DIR", savedSimDir_->c_str(), 1);
  } else {
    unsetenv("ORLOBSL_SIM_DIR");
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string WindowTest::AddListedPort(const std::string& replyCode) {
  std::string path = AddUnlistedPort();
  // The link is named <replyCode>.<pid> with this live process's pid, a form the registry accepts
  // and keeps listed.
  fs::create_symlink(path, simDir_ / (replyCode + "." + std::to_string(getpid())));
  return path;
}

std::string WindowTest::AddUnlistedPort() {
  ptys_.push_back(std::make_unique<PtyPair>());
  EXPECT_TRUE(ptys_.back()->ok());
  return ptys_.back()->slavePath();
}

std::unique_ptr<TfrmMain> WindowTest::Open(const QStringList& arguments, const CarriedImage* image, bool useWeb) {
  MainWindowSetup setup;
  setup.arguments = QStringList{"orlobsl"} + arguments;
  setup.presenter = presenter_;
  if (useWeb) setup.web = web_;
  setup.logFolder = logDir_.string();
  const QString prefs = QString::fromStdString(prefsFile_.string());
  setup.preferences = [prefs] { return std::make_unique<QSettings>(prefs, QSettings::IniFormat); };
  setup.image = image;
  setup.refreshPorts = ListTestPorts;
  auto window = std::make_unique<TfrmMain>(std::move(setup));
  window->show();
  return window;
}

// Filters the refreshed table in place and keeps order: for [ttyS0, sim A, ttyUSB0, sim B], kept
// ends at 2, slots 2–3 are reset to empty entries and 2 is returned. A negative refresh result
// passes through unchanged.
int32_t WindowTest::ListTestPorts(UpdaterState* state) {
  int32_t result = RefreshPortList(state);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < state->portCount; ++i) {
    if (state->portTable[i].description.find(" Simulated instrument ") == std::string::npos) continue;
    if (kept != i) state->portTable[kept] = state->portTable[i];
    ++kept;
  }
  for (uint32_t i = kept; i < state->portCount; ++i) state->portTable[i] = CommPortEntry{};
  state->portCount = kept;
  return result < 0 ? result : static_cast<int32_t>(kept);
}

void WindowTest::RunEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

bool WindowTest::RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // done is tested before any waiting, so a condition that already holds returns true at once.
  while (!done()) {
    if (clock.elapsed() >= timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void WindowTest::PressKeys(TfrmMain& window, const char* keys) {
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
  QTest::keySequence(&window, QKeySequence(QString::fromUtf8(keys)));
}

void WindowTest::WritePreference(const char* key, const QVariant& value) {
  QSettings store(QString::fromStdString(prefsFile_.string()), QSettings::IniFormat);
  store.setValue(key, value);
  // sync writes the file now, so a window opened afterward reads the value.
  store.sync();
}

std::string WindowTest::PreferencesText() const {
  std::ifstream in(prefsFile_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WindowTest::ErrorFileText(TfrmMain& window) const {
  std::ifstream in(window.State().errorFilePath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orlo::test
