// The version check against a real web service on loopback: the documents
// it reads, the dialogs it shows, the browser it opens (only for http and
// https links), the client's headers, redirects and a service that is down.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtGlobal>

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "web/version_check.h"
#include "web/web_client.h"
#include "web/web_settings.h"

namespace orlo {
namespace {

// Path of the version document; the table test serves every document here.
constexpr char kPath[] = "/versionfinder/QHI-Firmware.txt";
// Product name handed to every check; the browser-error test builds its expected text from it.
constexpr char kProduct[] = "TALVEN Firmware Updater";

// One recorded ShowWebDialog call.
struct Shown {
  std::string title;
  std::string text;
  bool yesNo;
  int kind;
};

// Records every dialog and browser request instead of showing them, answering from answerYes and
// browserStarts, so a test can check what the operator would have seen.
class RecordingWebDialogs : public WebDialogs {
 public:
  bool ShowWebDialog(const std::string& text, const std::string& title, bool yesNo, int kind) override {
    shown.push_back({title, text, yesNo, kind});
    // A dialog that is not a yes/no question always answers false, so answerYes only matters for
    // questions.
    return yesNo && answerYes;
  }
  bool OpenInBrowser(const std::string& link) override {
    opened.push_back(link);
    // Setting browserStarts false lets a test reach the browser launch error.
    return browserStarts;
  }
  std::vector<Shown> shown;
  std::vector<std::string> opened;
  bool answerYes = true;
  bool browserStarts = true;
};

class VersionCheckTest : public ::testing::Test {
 protected:
  // Every fixture test needs the loopback service running.
  void SetUp() override { ASSERT_TRUE(service.ok()) << "python3 could not start the loopback service"; }
  // Only baseUrl is set, so a test can aim a check at the service or at an address with nothing
  // behind it.
  WebSettings Settings(const std::string& url) {
    WebSettings s;
    s.baseUrl = QUrl(QString::fromStdString(url));
    return s;
  }
  // A fresh service per test, so Requests() holds only this test's requests.
  test::LoopbackWebService service;
  WebClient client;
};

// The numbers of the C library in a locale whose decimal separator is a
// comma, as a German desktop has them once Qt has taken the locale from the
// environment. A system without such a locale gets one made with localedef
// in a scratch folder; without localedef there is none (ok() false).
class CommaLocale {
 public:
  // setlocale with nullptr returns the current locale's name, copied here because later setlocale
  // calls may overwrite that string; the destructor restores it.
  CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    // The system's own locale is tried first; one is only built when it is missing.
    if (Use()) return;
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/orlo-locale-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    folder_ = pattern;
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + folder_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    // Whether localedef worked is judged by the second Use() below, which checks the decimal point
    // itself.
    if (std::system(make.c_str()) == -1) return;
    // LOCPATH makes the C library look for locales in the scratch folder.
    qputenv("LOCPATH", folder_.c_str());
    Use();
  }
  ~CommaLocale() {
    // The locale is restored whether or not the comma locale was reached.
    std::setlocale(LC_NUMERIC, previous_.c_str());
    // folder_ is set only once a scratch folder was made, so LOCPATH is only unset then.
    if (!folder_.empty()) {
      qunsetenv("LOCPATH");
      std::error_code ec;
      // The error_code form keeps a failed cleanup from throwing in the destructor.
      std::filesystem::remove_all(folder_, ec);
    }
  }
  bool ok() const { return ok_; }

 private:
  bool Use() {
    // ok_ is true only when the switch succeeds and numbers really use a comma as decimal point.
    ok_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && std::string(std::localeconv()->decimal_point) == ",";
    return ok_;
  }
  std::string previous_;
  std::string folder_;
  bool ok_ = false;
};

// The documents are read alike in the C locale and in a comma locale.
class VersionDocumentLocaleTest : public VersionCheckTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The false case forces the "C" locale so both instances start from a known locale.
  void SetUp() override {
    VersionCheckTest::SetUp();
    if (GetParam()) {
      comma_ = std::make_unique<CommaLocale>();
      // Skipping in SetUp skips the body; comma_ is still destroyed with the fixture, restoring
      // the locale.
      if (!comma_->ok()) GTEST_SKIP() << "no comma-decimal locale here, and localedef could not make one";
    } else {
      std::setlocale(LC_NUMERIC, "C");
    }
  }
  std::unique_ptr<CommaLocale> comma_;
};

// Every case runs twice, named C and CommaDecimal.
INSTANTIATE_TEST_SUITE_P(Locales, VersionDocumentLocaleTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "CommaDecimal" : "C");
                         });

TEST_P(VersionDocumentLocaleTest, DocumentsAndWhatTheOperatorIsShown) {
  struct Case {
    const char* name;
    std::string document;  // "" serves nothing at the path
    const char* path;      // what is asked for
    bool quiet;
    // Expected outcome code: 1 for a read document, -1001 for a missing one and -1002 for one that
    // cannot be read.
    int32_t code;
    // Versions are in hundredths against the installed 108: "1.08" is 108 (latest), "109" and
    // "1.09" are 109 (newer), "3" is 300 and "12" is 12 (older).
    std::optional<uint32_t> version;
    const char* title;      // of the one dialog shown, "" for none
    const char* textPart;
    const char* opened;     // the link opened, "" for none
  };
  // Cases run in order against one service; each one's Serve replaces the document at kPath.
  const std::vector<Case> cases = {
      {"latest, information link", "1.08\nhttps://www.quorvel.example/news/talven.html", kPath, false, 1, 108u,
       "Version Finder", "You are using the latest version of TALVEN Firmware Updater.", ""},
      {"newer download even when quiet", "109\r\nhttp://www.quorvel.example/dl/OrloBSL-1.09.exe", kPath, true, 1, 109u,
       "New Version Available", "available for download.\n\nWould you like to download", "http://www.quorvel.example/dl/OrloBSL-1.09.exe"},
      {"whole number below 10 is a decimal", "3\nhttp://www.quorvel.example/info", kPath, false, 1, 300u,
       "New Version Available", "\navailable at http://www.quorvel.example/info\n\n", "http://www.quorvel.example/info"},
      {"whole hundredths", "12\nhttp://www.quorvel.example/info", kPath, false, 1, 12u, "Version Finder",
       "You are running a newer version of TALVEN Firmware Updater\nthan is available", ""},
      {"a link that is not a web address is never opened", "1.09\nhttpx://run.me/now", kPath, false, -1002,
       std::nullopt, "Version Check Error", "[error -1002]", ""},
      {"no link", "1.09\nftp://files.quorvel.example/x", kPath, false, -1002, std::nullopt, "Version Check Error",
       "Error parsing the version information", ""},
      {"no link, quiet", "1.09\n", kPath, true, -1002, std::nullopt, "", "", ""},
      {"missing document", "", "/versionfinder/NONE.txt", false, -1001, std::nullopt, "Version Check Error",
       "Error connecting to NOVRA Group's version check service.", ""},
      {"redirect on the service followed", "1.08\nhttps://www.quorvel.example/",
       "/redirect/versionfinder/QHI-Firmware.txt", false, 1, 108u, "Version Finder", "latest version", ""},
      {"newer decimal", "1.09\nhttp://www.quorvel.example/info", kPath, true, 1, 109u, "New Version Available",
       "\navailable at http://www.quorvel.example/info\n\n", "http://www.quorvel.example/info"},
      {"a comma is no decimal point", "1,09\nhttp://www.quorvel.example/info", kPath, false, -1002, std::nullopt,
       "Version Check Error", "[error -1002]", ""},
      {"a document past the size bound is not read", "1.09" + std::string(70000, ' ') + "\nhttp://www.quorvel.example/",
       kPath, false, -1002, std::nullopt, "Version Check Error", "[error -1002]", ""},
      {"an endless document is not read on", "", "/endless", false, -1002, std::nullopt, "Version Check Error",
       "[error -1002]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Served at kPath even when the case asks elsewhere: the missing case asks another path, the
    // endless case asks /endless, and the redirect case reaches kPath through the service's
    // /redirect prefix.
    service.Serve(kPath, c.document);
    RecordingWebDialogs dialogs;
    // A quiet check still asks about a newer version but shows no error for a document without a
    // link.
    const VersionCheckOutcome outcome =
        WebVersionCheck(&client, Settings(service.Url()), &dialogs, 108, c.path, c.quiet, kProduct);
    EXPECT_EQ(outcome.code, c.code) << outcome.error;
    EXPECT_EQ(outcome.version, c.version);
    if (c.title[0] == '\0') {
      EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().title;
    } else {
      ASSERT_EQ(dialogs.shown.size(), 1u);
      EXPECT_EQ(dialogs.shown[0].title, c.title);
      // Only a part of the text is checked, so wording around it may change.
      EXPECT_NE(dialogs.shown[0].text.find(c.textPart), std::string::npos) << dialogs.shown[0].text;
    }
    // Since answerYes is true, every newer-version question is answered yes and its link opened.
    if (c.opened[0] == '\0') {
      EXPECT_TRUE(dialogs.opened.empty());
    } else {
      ASSERT_EQ(dialogs.opened.size(), 1u);
      EXPECT_EQ(dialogs.opened[0], c.opened);
    }
  }
  // Every request carried the client's headers.
  const std::string requests = service.Requests();
  // Only the request for kPath is checked for the client's headers.
  EXPECT_NE(requests.find("GET /versionfinder/QHI-Firmware.txt | Mozilla/3.0 (compatible; Indy Library) | text/html, */*"),
            std::string::npos)
      << requests;
}

TEST_F(VersionCheckTest, AServiceThatIsDownIsToldWithItsMessage) {
  RecordingWebDialogs dialogs;
  const VersionCheckOutcome outcome =
      WebVersionCheck(&client, Settings("http://127.0.0.1:1"), &dialogs, 108, kPath, false, kProduct);
  // Port 1 on loopback serves as an address with no service behind it.
  EXPECT_EQ(outcome.code, kErrWebConnection);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, 1);
  // The dialog text must carry the connection advice followed by the client's error.
  EXPECT_NE(dialogs.shown[0].text.find("\n\nPlease make a connection to the internet and try again.\n\nError: "),
            std::string::npos)
      << dialogs.shown[0].text;

  // Quiet: nothing is said.
  RecordingWebDialogs quiet;
  // Only the silence is checked, not the outcome.
  WebVersionCheck(&client, Settings("http://127.0.0.1:1"), &quiet, 108, kPath, true, kProduct);
  EXPECT_TRUE(quiet.shown.empty());
}

TEST_F(VersionCheckTest, ABrowserThatDoesNotStartIsTold) {
  // 1.10 is 110, newer than 108, so the question is asked and the browser tried.
  service.Serve(kPath, "1.10\nhttp://www.quorvel.example/info");
  RecordingWebDialogs dialogs;
  dialogs.browserStarts = false;
  WebVersionCheck(&client, Settings(service.Url()), &dialogs, 108, kPath, false, kProduct);
  // The first dialog is the question, the second the launch error.
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[1].title, "Web Browser Launch Error");
  EXPECT_EQ(dialogs.shown[1].text, std::string(kProduct) +
                                       " had trouble launching your web browser.\nPlease try manually going to:\n" +
                                       "http://www.quorvel.example/info");

  // No: nothing is opened.
  RecordingWebDialogs no;
  // The question is answered no, so no link is handed to the browser.
  no.answerYes = false;
  WebVersionCheck(&client, Settings(service.Url()), &no, 108, kPath, false, kProduct);
  EXPECT_TRUE(no.opened.empty());
}

// An https service whose certificate nobody vouches for is a failure with
// its reason, never a document.
TEST(HttpsTest, ACertificateErrorIsAClearFailure) {
  const std::string dir = ::testing::TempDir() + "orlo-tls";
  std::filesystem::create_directories(dir);
  const std::string cert = dir + "/cert.pem";
  const std::string key = dir + "/key.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
                           "' -out '" + cert + "' >/dev/null 2>&1";
  // Without openssl the test is skipped, not failed.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl could not make a certificate";
  test::LoopbackWebService service(cert, key);
  ASSERT_TRUE(service.ok());
  service.Serve(kPath, "1.09\nhttp://www.quorvel.example/\n");
  WebClient client;
  WebSettings settings;
  // Url("https") gives the service's address with the https scheme.
  settings.baseUrl = QUrl(QString::fromStdString(service.Url("https")));
  RecordingWebDialogs dialogs;
  const VersionCheckOutcome outcome = WebVersionCheck(&client, settings, &dialogs, 108, kPath, false, kProduct);
  // The certificate failure is reported like a connection failure.
  EXPECT_EQ(outcome.code, kErrWebConnection);
  EXPECT_FALSE(outcome.version.has_value());
  EXPECT_FALSE(outcome.error.empty());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].text.find("\n\nError: "), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST_F(VersionCheckTest, NothingIsAskedWithoutAPathOrAVersion) {
  RecordingWebDialogs dialogs;
  // An empty path or an installed version of 0 ends the check with code 0 before anything is
  // asked.
  EXPECT_EQ(WebVersionCheck(&client, Settings(service.Url()), &dialogs, 108, "", false, kProduct).code, 0);
  EXPECT_EQ(WebVersionCheck(&client, Settings(service.Url()), &dialogs, 0, kPath, false, kProduct).code, 0);
  EXPECT_TRUE(dialogs.shown.empty());
  // No request reached the service at all.
  EXPECT_EQ(service.Requests(), "");
}

// Redirects of the version document to another host are not followed, and
// the operator is told where it was sent.
TEST_F(VersionCheckTest, RedirectsToAnotherHostAreRefused) {
  // A second service acts as the redirect target.
  test::LoopbackWebService other;
  ASSERT_TRUE(other.ok());
  other.Serve(kPath, "1.09\nhttp://www.quorvel.example/elsewhere.exe");
  // The target names localhost and the second service's port, another host than the first
  // service's address.
  const std::string target = "http://localhost:" + std::to_string(other.port()) + kPath;
  for (const char* status : {"301", "302", "303", "307", "308"}) {
    SCOPED_TRACE(status);
    RecordingWebDialogs dialogs;
    // The path asks the first service to answer with that status and send the client on to target.
    const std::string path = std::string("/moved/") + status + "/" + target;
    const VersionCheckOutcome outcome =
        WebVersionCheck(&client, Settings(service.Url()), &dialogs, 108, path, false, kProduct);
    EXPECT_EQ(outcome.code, kErrWebConnection);
    // The error names where the request was sent.
    EXPECT_NE(outcome.error.find("redirected the request to " + target), std::string::npos) << outcome.error;
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Version Check Error");
    EXPECT_TRUE(dialogs.opened.empty());
  }
  // No status led to a request on the second service.
  EXPECT_EQ(other.Requests(), "");
}

// The Qt warnings (and worse) printed while a test runs.
class QtWarnings {
 public:
  // seen_ is static because the handler is a captureless lambda turned into a function pointer;
  // only one QtWarnings may be alive at a time.
  QtWarnings() {
    seen_ = &text_;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      // Debug and info messages are dropped; warnings and worse are collected.
      if (type != QtDebugMsg && type != QtInfoMsg) *seen_ += message.toStdString() + "\n";
    });
  }
  ~QtWarnings() {
    // The earlier handler is put back before seen_ is cleared.
    qInstallMessageHandler(previous_);
    seen_ = nullptr;
  }
  const std::string& Text() const { return text_; }

 private:
  static inline std::string* seen_ = nullptr;
  std::string text_;
  QtMessageHandler previous_;
};

// A transfer that stops moving and one that never finishes each say which
// limit ended them, and neither leaves a Qt warning behind.
TEST_F(VersionCheckTest, TimeOutsSayWhichLimitWasHit) {
  QtWarnings warnings;
  // /stall never answers; the 1500 ms limit is reported as 2 seconds.
  const WebResult stalled = client.Get(QUrl(QString::fromStdString(service.Url() + "/stall")), 1500);
  EXPECT_EQ(stalled.code, kErrWebConnection);
  EXPECT_EQ(stalled.error.toStdString(), "The web service did not answer within 2 seconds.");

  // /drip keeps sending, so the 2000 ms limit does not end it; the message names an 8 second limit
  // on the whole answer, and the partial body is dropped.
  const WebResult trickle = client.Get(QUrl(QString::fromStdString(service.Url() + "/drip")), 2000);
  EXPECT_EQ(trickle.code, kErrWebConnection);
  EXPECT_EQ(trickle.error.toStdString(), "The web service did not finish its answer within 8 seconds.");
  EXPECT_TRUE(trickle.body.isEmpty());

  // The third argument bounds the answer's size; /endless never ends, so the bound is hit.
  const WebResult endless =
      client.Get(QUrl(QString::fromStdString(service.Url() + "/endless")), kWebTransferTimeoutMs, 4096);
  EXPECT_TRUE(endless.tooLarge);
  EXPECT_EQ(endless.error.toStdString(), "The answer of the web service is larger than 4096 bytes.");
  // None of the three transfers printed a Qt warning.
  EXPECT_EQ(warnings.Text(), "");
}

TEST(WebSettingsTest, TheEnvironmentNamesTheService) {
  // LoadWebSettings reads the variable anew on each call.
  qputenv(kWebUrlVariable, "http://127.0.0.1:8080");
  EXPECT_EQ(LoadWebSettings().baseUrl.toString(), "http://127.0.0.1:8080");
  EXPECT_TRUE(LoadWebSettings().problem.isEmpty());
  EXPECT_EQ(ServiceUrl(LoadWebSettings(), "/versionfinder/QHI-Firmware.txt").toString(),
            "http://127.0.0.1:8080/versionfinder/QHI-Firmware.txt");

  // An address that is not one is refused by name, never replaced by the
  // built-in service.
  for (const char* malformed : {"127.0.0.1:18081", "http//127.0.0.1:18081", "file:///etc/passwd", "http://"}) {
    SCOPED_TRACE(malformed);
    qputenv(kWebUrlVariable, malformed);
    const WebSettings settings = LoadWebSettings();
    // A refused address leaves baseUrl empty, and the check shows the problem as its error.
    EXPECT_TRUE(settings.baseUrl.isEmpty());
    EXPECT_EQ(settings.problem.toStdString(), std::string("ORLOBSL_WEB_URL is not a web address: \"") + malformed +
                                                  "\". Give the service's address with its scheme, for example "
                                                  "http://127.0.0.1:8080.");
    RecordingWebDialogs dialogs;
    WebClient client;
    const VersionCheckOutcome outcome = WebVersionCheck(&client, settings, &dialogs, 108, kPath, false, kProduct);
    EXPECT_EQ(outcome.code, kErrWebConnection);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("\n\nError: ORLOBSL_WEB_URL is not a web address"), std::string::npos);
  }
  // Unset so later tests do not see the last malformed value.
  qunsetenv(kWebUrlVariable);
}

}  // namespace
}  // namespace orlo
