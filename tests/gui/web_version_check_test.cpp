// The window's "Check for Newer Firmware Version" on the real web layer,
// against a web service on loopback.
#include <stdlib.h>

#include <QAction>
#include <QSettings>

#include "gui/main_window.h"
#include "support/http_server.h"
#include "window_fixture.h"

namespace orlo::test {
namespace {

class WebWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(service.ok());
    ::setenv("ORLOBSL_WEB_URL", service.Url().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ORLOBSL_WEB_URL");
    WindowTest::TearDown();
  }
  // The window with the maker's web service (here: the loopback one).
  std::unique_ptr<TfrmMain> OpenWithWeb() {
    MainWindowSetup setup;
    setup.arguments = QStringList{"orlobsl", "-rep"};  // no data-erase warning first
    setup.presenter = presenter_;
    setup.webServices = true;
    setup.logFolder = logDir_.string();
    const QString prefs = QString::fromStdString(prefsFile_.string());
    setup.preferences = [prefs] { return std::make_unique<QSettings>(prefs, QSettings::IniFormat); };
    setup.refreshPorts = ListTestPorts;
    auto window = std::make_unique<TfrmMain>(std::move(setup));
    window->show();
    return window;
  }
  LoopbackWebService service;
};

TEST_F(WebWindowTest, CheckForNewerFirmwareAsksTheService) {
  service.Serve("/versionfinder/QHI-Firmware.txt", "1.09\nhttp://www.quorvel.example/talven.html\n");
  auto window = OpenWithWeb();
  // The quiet check after start-up already finds the newer version.
  ASSERT_TRUE(RunEventsUntil([&] { return !presenter_->WithTitle("New Version Available").empty(); }, 10000));
  presenter_->dialogs.clear();

  presenter_->answers = {false};  // do not open the browser
  Child<QAction>(*window, "CheckforUpdates1")->trigger();
  ASSERT_EQ(presenter_->dialogs.size(), 1u);
  EXPECT_EQ(presenter_->dialogs[0].form, DialogRecord::kYesNo);
  EXPECT_NE(presenter_->dialogs[0].text.find("\navailable at http://www.quorvel.example/talven.html\n"),
            std::string::npos)
      << presenter_->dialogs[0].text;

  service.Serve("/versionfinder/QHI-Firmware.txt", "1.08\nhttp://www.quorvel.example/talven.html\n");
  presenter_->dialogs.clear();
  presenter_->beeps.clear();
  Child<QAction>(*window, "CheckforUpdates1")->trigger();
  ASSERT_EQ(presenter_->dialogs.size(), 1u);
  EXPECT_EQ(presenter_->dialogs[0].title, "Version Finder");
  EXPECT_EQ(presenter_->dialogs[0].text, "You are using the latest version of TALVEN Firmware Updater.");
  // An OK-only web dialog sounds its kind's beep as the questions do.
  EXPECT_EQ(presenter_->beeps, std::vector<DialogKind>{DialogKind::kInformation});

  service.Serve("/versionfinder/QHI-Firmware.txt", "no link\n");
  presenter_->beeps.clear();
  Child<QAction>(*window, "CheckforUpdates1")->trigger();
  ASSERT_EQ(presenter_->WithTitle("Version Check Error").size(), 1u);
  EXPECT_EQ(presenter_->beeps, std::vector<DialogKind>{DialogKind::kError});
}

}  // namespace
}  // namespace orlo::test
