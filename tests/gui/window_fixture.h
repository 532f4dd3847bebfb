// A main window under test: a private folder for its log, its preferences
// and the simulated-instrument registry (so the port list holds only the
// pseudo-terminals the test registers), a recording presenter and a fake web
// layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "gui/web_commands.h"
#include "recording_presenter.h"
#include "support/pty_pair.h"

namespace orlo::test {

struct WebCall {
  uint32_t imageVersion = 0;
  std::string urlPath;
  bool quiet = false;
  std::string title;
};

class FakeWeb : public WebCommands {
 public:
  std::vector<WebCall> checks;
  int feedbacks = 0;
  void CheckForNewerFirmware(uint32_t imageVersion, const std::string& urlPath, bool quiet,
                             const std::string& title) override {
    checks.push_back({imageVersion, urlPath, quiet, title});
  }
  void SendFeedback(const FeedbackLaunch& launch) override {
    ++feedbacks;
    lastLaunch = launch;
  }
  FeedbackLaunch lastLaunch;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A pseudo-terminal announced in the registry as a simulated instrument
  // answering replyCode; returns its path.
  std::string AddListedPort(const std::string& replyCode);
  // A pseudo-terminal nobody announces; returns its path.
  std::string AddUnlistedPort();

  // Builds and shows a window started with these arguments (after the
  // program name). useWeb false leaves the web layer out. Its port list
  // holds only the simulated instruments of this test, whatever serial
  // ports the machine has.
  std::unique_ptr<TfrmMain> Open(const QStringList& arguments = {}, const CarriedImage* image = nullptr,
                                 bool useWeb = true);

  // Runs window events for ms milliseconds / until done() or timeoutMs.
  static void RunEvents(int ms);
  static bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);

  // Types a key sequence ("Ctrl+Alt+D") into the active window.
  static void PressKeys(TfrmMain& window, const char* keys);

  // The preference store as the window sees it, and its file's text.
  void WritePreference(const char* key, const QVariant& value);
  std::string PreferencesText() const;
  std::string ErrorFileText(TfrmMain& window) const;

  // The port list of the window: the real listing, without the machine's
  // own ports.
  static int32_t ListTestPorts(UpdaterState* state);

  template <typename T>
  static T* Child(TfrmMain& window, const char* name) {
    T* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  std::filesystem::path dir_;
  std::filesystem::path logDir_;
  std::filesystem::path simDir_;
  std::filesystem::path prefsFile_;
  std::shared_ptr<RecordingPresenter> presenter_;
  std::shared_ptr<FakeWeb> web_;

 private:
  std::vector<std::unique_ptr<PtyPair>> ptys_;
  std::optional<std::string> savedSimDir_;
};

}  // namespace orlo::test
