// The feedback window under the offscreen platform against a loopback web
// service: remembered details, the checks and their focus, Send with its
// dialogs, the progress bar, and closing the form during a transfer.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "gui/recording_presenter.h"
#include "gui/web_window.h"
#include "support/http_server.h"

namespace orlo {
namespace {

// Substring check used on recorded post bodies and dialog texts; an empty part always counts as
// held.
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh recording presenter (dialogs, beeps, queued paths and answers), a
// loopback web service, its own temporary folder and a form wired to all three.
class FeedbackWindowTest : public ::testing::Test {
 protected:
  // The service must be up before MakeForm copies its URL into the form's settings, so the ok()
  // check comes first and stops SetUp when it fails.
  void SetUp() override {
    ASSERT_TRUE(service.ok());
    char pattern[] = "/tmp/orlo-feedback-gui-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX of pattern in place, which is why dir is taken from
    // pattern only after the call succeeds.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    form = MakeForm();
  }
  void TearDown() override {
    // The form is destroyed before the folder is removed, so the form is gone before its INI file
    // is deleted; the error_code overload keeps remove_all from throwing when removal fails.
    form.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // detailsStore is a factory rather than one QSettings, so each use opens the INI file in the
  // test folder afresh; a second form made later, and Store(), therefore see what an earlier form
  // wrote.
  std::unique_ptr<TfrmWeb> MakeForm() {
    auto made = std::make_unique<TfrmWeb>(&presenter, nullptr);
    WebSettings settings;
    settings.baseUrl = QUrl(QString::fromStdString(service.Url()));
    settings.supportEmail = "support@quorvel-devices.example";
    made->SetSettings(settings);
    const QString file = QString::fromStdString(dir + "/FeedbackForm.ini");
    made->detailsStore = [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
    return made;
  }
  // Separate handle on the same INI file the form uses, for reading what was remembered or seeding
  // values from outside the form.
  std::unique_ptr<QSettings> Store() const {
    return std::make_unique<QSettings>(QString::fromStdString(dir + "/FeedbackForm.ini"), QSettings::IniFormat);
  }
  // Launch data shared by the tests; browseFolder sends the file dialog to the test folder, where
  // Write puts its files.
  FeedbackLaunch Launch() const {
    FeedbackLaunch launch;
    launch.programName = "TALVEN Firmware Updater";
    launch.programVersion = "TALVEN 1.08";
    launch.defaultRecipient = "support@quorvel-devices.example";
    launch.browseFolder = dir;
    return launch;
  }
  // Fills a file with size bytes of 'x'; the temporary ofstream is flushed and closed at the end
  // of the statement, so the file is complete when the path is returned.
  std::string Write(const std::string& name, size_t size) const {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  // Name and email are the two values the checks below need, so with these set Send gets past
  // validation.
  void FillValid() {
    form->edName()->setText("Ada Field");
    form->edEmail()->setText("ada@hydro.example");
  }

  // form is declared last, so it is destroyed before the presenter and service it was built
  // against, even if TearDown did not reset it first.
  test::RecordingPresenter presenter;
  test::LoopbackWebService service;
  std::string dir;
  std::unique_ptr<TfrmWeb> form;
};

TEST_F(FeedbackWindowTest, ControlsCarryTheirNamesLabelsAndItems) {
  form->OpenFeedback(Launch());
  ASSERT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Send Feedback to NOVRA");
  // Widgets are found by objectName, so renaming any of these in the form fails this test.
  for (const char* name : {"edName", "edCompany", "edEmail", "edTelephone", "cbFeedbackType", "cbRespondVia",
                           "reDescription", "lblDescription", "btnSendFile", "edSendFile", "edEmailTo", "btnSend",
                           "pbWeb"}) {
    EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
  }
  QStringList labels;
  for (QLabel* label : form->findChildren<QLabel*>()) labels << label->text();
  for (const char* text : {"Name (required)", "Company Name", "Email Address", "Telephone (include area code)",
                           "Type of feedback", "Please respond via",
                           "Send the feedback to my NOVRA Representative's email address:"}) {
    EXPECT_TRUE(labels.contains(text)) << text;
  }
  QStringList types, respond;
  for (int i = 0; i < form->cbFeedbackType()->count(); ++i) types << form->cbFeedbackType()->itemText(i);
  for (int i = 0; i < form->cbRespondVia()->count(); ++i) respond << form->cbRespondVia()->itemText(i);
  EXPECT_EQ(types, QStringList({"General Feedback", "Feature Suggestion", "Bug Report", "Other"}));
  EXPECT_EQ(respond, QStringList({"No response necessary", "Email", "Telephone (morning is best)",
                                  "Telephone (mid day is best)", "Telephone (afternoon is best)"}));
  EXPECT_EQ(form->cbRespondVia()->currentText(), "Email");
  EXPECT_FALSE(form->edSendFile()->isVisible());
  EXPECT_FALSE(form->pbWeb()->isVisible());
  EXPECT_TRUE(form->btnSend()->isDefault());

  // Index 3 is the last type, "Other"; the description label and TypeName follow the chosen type.
  form->cbFeedbackType()->setCurrentIndex(3);
  EXPECT_EQ(form->lblDescription()->text(), "Please describe the other feedback below");
  EXPECT_EQ(form->TypeName(), "Other Feedback");
  // 3000 characters go in and 2048 are expected back, so the description box cuts longer text at
  // 2048.
  form->reDescription()->setPlainText(QString(3000, 'a'));
  EXPECT_EQ(form->reDescription()->toPlainText().size(), 2048);
}

TEST_F(FeedbackWindowTest, DetailsRememberedAcrossRunsAndSendSucceeds) {
  form->OpenFeedback(Launch());
  form->edName()->setText("Ada Field");
  form->edCompany()->setText("Hydro Survey Ltd");
  form->edTelephone()->setText("555 0100");
  form->edEmail()->setText("ada@hydro.example");
  form->cbFeedbackType()->setCurrentIndex(1);
  form->reDescription()->setPlainText("Please add a clock sync.");
  // btnSendClick returns only after the post has finished, so the result, the dialog and the
  // stored details can be checked right after it.
  form->btnSendClick();

  EXPECT_EQ(form->LastPost().code, 1);
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(presenter.dialogs.size(), 1u);
  EXPECT_EQ(presenter.dialogs[0].title, "Feedback Successfully Sent");
  EXPECT_EQ(presenter.dialogs[0].text, "Thank you for submitting your Feature Suggestion.");
  EXPECT_EQ(presenter.dialogs[0].kind, DialogKind::kInformation);
  const std::string post = service.LastPost();
  // edEmailTo was left empty, so the post is expected to carry the launch's defaultRecipient.
  EXPECT_TRUE(Holds(post, "\"support@quorvel-devices.example\"")) << post;  // empty box: the default recipient
  EXPECT_TRUE(Holds(post, "TALVEN Firmware Updater Feature Suggestion"));

  auto store = Store();
  EXPECT_EQ(store->value("Name").toString(), "Ada Field");
  EXPECT_EQ(store->value("Company").toString(), "Hydro Survey Ltd");
  EXPECT_EQ(store->value("Phone").toString(), "555 0100");
  EXPECT_EQ(store->value("Email").toString(), "ada@hydro.example");
  // EmailTo is seeded directly in the store, and sync writes it to disk before the next form reads
  // the file.
  store->setValue("EmailTo", "rep@dealer.example");
  store->sync();

  // The next run's form starts from what was remembered; a registered name
  // given at launch replaces the stored one.
  form = MakeForm();
  FeedbackLaunch launch = Launch();
  launch.registeredName = "Registered Ada";
  form->OpenFeedback(launch);
  EXPECT_EQ(form->edName()->text(), "Registered Ada");
  EXPECT_EQ(form->edCompany()->text(), "Hydro Survey Ltd");
  EXPECT_EQ(form->edTelephone()->text(), "555 0100");
  EXPECT_EQ(form->edEmail()->text(), "ada@hydro.example");
  EXPECT_EQ(form->edEmailTo()->text(), "rep@dealer.example");
  // Feedback type and description are not remembered: the second form starts at index 0 with an
  // empty description.
  EXPECT_EQ(form->cbFeedbackType()->currentIndex(), 0);
  EXPECT_EQ(form->reDescription()->toPlainText(), "");
}

TEST_F(FeedbackWindowTest, FailedCheckFocusesTheBoxAndSendsNothing) {
  struct Case {
    const char* name;
    const char* email;
    const char* emailTo;
    const char* title;
    const char* focused;
  };
  // Each case leaves one check failing and names the box that must get focus; with email empty and
  // the telephone cleared, focus is expected on edTelephone.
  const Case cases[] = {
      {"", "ada@hydro.example", "", "Missing Information", "edName"},
      {"Ada", "", "", "Missing Information", "edTelephone"},
      {"Ada", "ada@hydro.example", "dealer", "Bad Email Address", "edEmailTo"},
      {"Ada", "ada @hydro.example", "", "Bad Email Address", "edEmail"},
  };
  form->OpenFeedback(Launch());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focused);
    // Dialogs are cleared per case so that each case sees exactly one warning.
    presenter.dialogs.clear();
    form->edName()->setText(c.name);
    form->edEmail()->setText(c.email);
    form->edTelephone()->clear();
    form->edEmailTo()->setText(c.emailTo);
    form->btnSendClick();
    ASSERT_EQ(presenter.dialogs.size(), 1u);
    EXPECT_EQ(presenter.dialogs[0].title, c.title);
    EXPECT_EQ(presenter.dialogs[0].kind, DialogKind::kWarning);
    ASSERT_NE(form->focusWidget(), nullptr);
    EXPECT_EQ(form->focusWidget()->objectName(), c.focused);
    EXPECT_TRUE(form->isVisible());
  }
  // Across all four failed cases the service must not have received a single POST.
  EXPECT_FALSE(Holds(service.Requests(), "POST"));
  EXPECT_FALSE(Store()->contains("Name"));  // stored only once the checks pass
}

TEST_F(FeedbackWindowTest, ErrorPageLeavesTheFormOpenWithoutErrorLine) {
  // The service answers the post with an HTML page; the form must report the chosen type (index 2,
  // "Bug Report"), stay open and enable Send again.
  service.PostReply("<html>Internal error</html>");
  form->OpenFeedback(Launch());
  FillValid();
  form->cbFeedbackType()->setCurrentIndex(2);
  form->btnSendClick();
  ASSERT_EQ(presenter.dialogs.size(), 1u);
  EXPECT_EQ(presenter.dialogs[0].title, "Error Sending Feedback");
  EXPECT_EQ(presenter.dialogs[0].text,
            "There was an error trying to send your Bug Report to NOVRA Group.\n\nPlease try again.");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->btnSend()->isEnabled());
}

TEST_F(FeedbackWindowTest, ServiceOutOfReachKeepsTheFormClosed) {
  WebSettings settings = form->Settings();
  // The test expects no answer at this address, so opening fails before the form is shown.
  settings.baseUrl = QUrl("http://127.0.0.1:9");
  form->SetSettings(settings);
  form->OpenFeedback(Launch());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(presenter.dialogs.size(), 1u);
  EXPECT_EQ(presenter.dialogs[0].title, "Internet Access Error");
  EXPECT_EQ(presenter.dialogs[0].kind, DialogKind::kError);
  // rfind with position 0 returns 0 only when the text starts with the given prefix.
  EXPECT_EQ(presenter.dialogs[0].text.rfind("Error connecting to NOVRA Group's customer feedback internet service.\n\n"
                                            "This feature requires your computer to be connected to the internet\n",
                                            0),
            0u);
  EXPECT_TRUE(Holds(presenter.dialogs[0].text, "\n\nPlease make a connection to the internet and try again.\n\nError: "));
  ASSERT_EQ(presenter.beeps.size(), 1u);
  EXPECT_EQ(presenter.beeps[0], DialogKind::kError);

  // A malformed service address is named, and no host is tried instead.
  presenter.dialogs.clear();
  // An empty URL together with a problem text: the dialog must quote the problem after "Error: "
  // and the form must stay closed.
  settings.baseUrl = QUrl();
  settings.problem = "ORLOBSL_WEB_URL is not a web address: \"127.0.0.1:18081\".";
  form->SetSettings(settings);
  form->OpenFeedback(Launch());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(presenter.dialogs.size(), 1u);
  EXPECT_TRUE(Holds(presenter.dialogs[0].text, "\n\nError: ORLOBSL_WEB_URL is not a web address")) << presenter.dialogs[0].text;
}

TEST_F(FeedbackWindowTest, ChosenFileLimitAndLargeUploadOnTheBar) {
  // The timeout is raised to 5000 ms so the multi-megabyte upload below is not cut off.
  form->SetTransferTimeoutMs(5000);
  form->OpenFeedback(Launch());
  FillValid();
  // Paths are handed out one per file dialog, in order: the first pick is 6291457 bytes (6 * 1024
  // * 1024 + 1), shown as 6.0 MB and refused, and the second is 3 MiB.
  presenter.paths = {Write("too big.bin", 6291457), Write("scan.bin", 3 * 1024 * 1024)};
  form->btnSendFileClick();
  EXPECT_EQ(form->edSendFile()->text(), "");
  ASSERT_EQ(presenter.WithTitle("File Size Error").size(), 1u);
  EXPECT_TRUE(Holds(presenter.WithTitle("File Size Error")[0].text, "(this file is 6.0 MB)"));
  ASSERT_EQ(presenter.WithTitle("Send File with Feedback").size(), 1u);
  // The filter shows every file of the folder, those without a dot too.
  const QString filter = QString::fromStdString(presenter.WithTitle("Send File with Feedback")[0].text);
  // Takes the text between the last '(' and the following ')' of the filter and splits it on
  // spaces into glob patterns, which QDir then applies to the folder.
  const QStringList patterns =
      filter.section('(', -1).section(')', 0, 0).split(' ', Qt::SkipEmptyParts);
  Write("README", 10);
  const QStringList shown = QDir(QString::fromStdString(dir)).entryList(patterns, QDir::Files);
  EXPECT_TRUE(shown.contains("README")) << filter.toStdString();
  EXPECT_TRUE(shown.contains("scan.bin"));

  // The second click takes the second queued path; only the file name is expected in the box.
  form->btnSendFileClick();
  EXPECT_EQ(form->edSendFile()->text(), "scan.bin");
  form->btnSendClick();
  EXPECT_EQ(form->LastPost().code, 1) << form->LastPost().lastError;
  EXPECT_TRUE(form->ProgressShownInLastPost());
  // The bar's maximum must be larger than the 3 MiB of file data alone, and the bar must be hidden
  // again after the post.
  EXPECT_GT(form->pbWeb()->maximum(), 3 * 1024 * 1024);
  EXPECT_FALSE(form->pbWeb()->isVisible());
  EXPECT_TRUE(Holds(service.LastPost(), "\"name\": \"scan.bin\""));

  // A small post leaves the bar alone.
  ASSERT_FALSE(form->isVisible());
  form->OpenFeedback(Launch());
  FillValid();
  form->btnSendClick();
  EXPECT_EQ(form->LastPost().code, 1);
  EXPECT_FALSE(form->ProgressShownInLastPost());
}

TEST_F(FeedbackWindowTest, ClosingDuringTransferDisconnects) {
  // The test expects a post to this path to still be running 300 ms after Send.
  form->SetFeedbackPath("/stall/php-bin/app_feedback.php");
  form->OpenFeedback(Launch());
  FillValid();
  // The timer can fire only while btnSendClick is still waiting, so this relies on the send
  // processing events during the transfer.
  QTimer::singleShot(300, form.get(), [this] {
    EXPECT_TRUE(form->TransferRunning());
    form->close();
  });
  QElapsedTimer clock;
  clock.start();
  form->btnSendClick();
  // Closing must end the transfer well within 10 s, with a kErrWebPost result and no further
  // dialog.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(form->LastPost().code, kErrWebPost);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->TransferRunning());
  EXPECT_TRUE(presenter.dialogs.empty());  // a closed form says nothing more
  EXPECT_TRUE(form->btnSend()->isEnabled());
}

}  // namespace
}  // namespace orlo
