// The feedback form's checks, texts and post, the post against a loopback
// web service whose own multipart parser reads the body back.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "link/diag_log.h"
#include "support/http_server.h"
#include "web/feedback_post.h"
#include "web/web_settings.h"

namespace orlo {
namespace {

namespace fs = std::filesystem;

// One multipart part as the loopback service reports it back in its JSON.
struct Part {
  std::string name, filename, type, value;
};

// Returns the parts in the order the service read them. Keys that are missing read as empty
// strings, and a body that is not JSON gives no parts.
std::vector<Part> PartsOf(const std::string& json) {
  std::vector<Part> parts;
  const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["parts"].toArray();
  for (const QJsonValue& v : array) {
    const QJsonObject o = v.toObject();
    parts.push_back({o["name"].toString().toStdString(), o["filename"].toString().toStdString(),
                     o["type"].toString().toStdString(), o["value"].toString().toStdString()});
  }
  return parts;
}

// Creates a unique folder with mkdtemp and removes it, with its contents, on destruction. The
// error_code overload keeps the destructor from throwing.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/orlo-feedback-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Creates or overwrites the named file with the given bytes and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // Only builds the path; no file is created.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A form that passes validation. typeIndex 2 is "Bug Report", and respondVia 3 posts as "Telephone
// (mid day is best)".
FeedbackForm FilledForm() {
  FeedbackForm form;
  form.name = "Ada Field";
  form.company = "Hydro Survey Ltd";
  form.email = "ada@hydro.example";
  form.telephone = "555 0100";
  form.typeIndex = 2;
  form.respondVia = 3;
  form.description = "The logger stops after\nthe second day.";
  return form;
}

// attachment1 carries the error file; an empty path means no attachment, as the 12-part posts
// below show.
FeedbackLaunch Launch(const std::string& errorFile) {
  FeedbackLaunch launch;
  launch.programName = "TALVEN Firmware Updater";
  launch.programVersion = "TALVEN 1.08";
  launch.defaultRecipient = "support@quorvel-devices.example";
  launch.attachment1 = errorFile;
  return launch;
}

TEST(FeedbackValidation, ChecksInOrderWithTheirTextsAndFocus) {
  const std::string missingContact =
      "Please enter your phone number or email address so NOVRA Group can respond to your feedback.";
  const std::string badRepresentative =
      "The email address you entered for your NOVRA Group\nRepresentative isn't complete.\n\n"
      "Please enter a complete email address including\nthe '@' symbol and domain name.";
  const std::string badEmail =
      "The email address you entered doesn't seem to be correct.\n\n"
      "Please enter a complete email address including\nthe '@' symbol and domain name.";
  struct Case {
    const char* what;
    std::string name, email, telephone, emailTo;
    int respondVia;
    FeedbackField field;
    std::string title, text;
  };
  // Case order shows precedence. A missing name is reported even when the addresses are bad too.
  // Missing contact is an error only when respondVia is not kRespondViaNone, and a telephone
  // number alone is enough. An e-mail address with a blank gets one extra sentence.
  const std::vector<Case> cases = {
      {"no name, and a bad address too: the name comes first", "", "no-at", "", "rep", 1, FeedbackField::kName,
       "Missing Information", "Please enter your name in the name field"},
      {"no way to answer", "Ada", "", "", "", 1, FeedbackField::kTelephone, "Missing Information", missingContact},
      {"no way to answer, none wanted", "Ada", "", "", "", kRespondViaNone, FeedbackField::kNone, "", ""},
      {"a telephone number is enough", "Ada", "", "555", "", 4, FeedbackField::kNone, "", ""},
      {"representative without @", "Ada", "ada@x.example", "", "rep.example", 1, FeedbackField::kEmailTo,
       "Bad Email Address", badRepresentative},
      {"e-mail without @", "Ada", "ada.example", "", "", 1, FeedbackField::kEmail, "Bad Email Address", badEmail},
      {"e-mail with @ and a blank", "Ada", "ada @x.example", "", "", 1, FeedbackField::kEmail, "Bad Email Address",
       badEmail + "\n\nPlease remove any space characters in the email address."},
      {"complete", "Ada", "ada@x.example", "", "rep@x.example", 1, FeedbackField::kNone, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FeedbackForm form;
    form.name = c.name;
    form.email = c.email;
    form.telephone = c.telephone;
    form.emailTo = c.emailTo;
    form.respondVia = c.respondVia;
    // ValidateFeedback reports a single problem. A kNone field with an empty title and text means
    // the form is accepted.
    const FeedbackProblem problem = ValidateFeedback(form);
    EXPECT_EQ(problem.field, c.field);
    EXPECT_EQ(problem.title, c.title);
    EXPECT_EQ(problem.text, c.text);
  }
}

TEST(FeedbackFile, LimitIsSixMegabytesExactly) {
  // The limit is inclusive: 6291456 is 6 × 1048576 bytes, and one more byte is refused.
  EXPECT_TRUE(FeedbackFileSizeAccepted(6291456));
  EXPECT_FALSE(FeedbackFileSizeAccepted(6291457));
  // Sizes are shown in units of 1048576 bytes with one decimal: 6291457 shows as 6.0, and 7969178
  // shows as 7.6.
  EXPECT_EQ(FileSizeErrorText("scan.bin", 6291457),
            "The file \"scan.bin\" is too big.\n\nThe maximum file size you can send with your feedback\n"
            "is 6 megabytes (this file is 6.0 MB).\n\nPlease choose a different file to send.");
  EXPECT_NE(FileSizeErrorText("big.bin", 7969178).find("(this file is 7.6 MB)"), std::string::npos);
}

TEST(FeedbackTexts, TypesLabelsAndReadErrors) {
  const std::vector<std::vector<std::string>> types = {
      {"General Feedback", "Please describe the feedback below"},
      {"Feature Suggestion", "Please describe the feature suggestion below"},
      {"Bug Report", "Please describe the bug or issue below"},
      {"Other Feedback", "Please describe the other feedback below"},
      {"General Feedback", "Please describe the feedback below"},  // out of range
  };
  // Indexes 0 to 3 have their own names and labels; index 4, like -1 below, falls back to the
  // general feedback texts.
  for (int i = 0; i < static_cast<int>(types.size()); ++i) {
    EXPECT_EQ(FeedbackTypeName(i), types[i][0]);
    EXPECT_EQ(FeedbackDescriptionLabel(i), types[i][1]);
  }
  EXPECT_EQ(FeedbackTypeName(-1), "General Feedback");

  const std::string head = "Error sending the file \"a.txt\". ";
  // The system message chooses the sentence. A message about not finding the file maps to "empty
  // or can't be found", and one about another process maps to "in use". Any other message is
  // appended after "Error: ". An empty message leaves only "Please try again."
  EXPECT_EQ(ReadFileErrorText("a.txt", "The system cannot find the file \"/x/a.txt\"."),
            head + "\nThe file is empty or can't be found on the system.\n\nPlease check your file name and try again.");
  EXPECT_EQ(ReadFileErrorText("a.txt", "The file is being used by another process."),
            head + "\nThe file is open and in use with another application.\n\nPlease close the file and try again.");
  EXPECT_EQ(ReadFileErrorText("a.txt", "Permission denied"), head + "\n\nPlease try again.\n\nError: Permission denied");
  EXPECT_EQ(ReadFileErrorText("a.txt", ""), head + "\n\nPlease try again.");
}

TEST(FeedbackErrorFile, CutToItsLastPartOrNotedWhenEmpty) {
  ScratchFolder folder;
  std::string content;
  // Builds at least 50000 bytes of CRLF lines, well over the limit checked below.
  for (int i = 0; content.size() < 50000; ++i) content += "line " + std::to_string(i) + " of the trace\r\n";
  const std::string path = folder.Write("errors.txt", content);
  DiagLog log(path.c_str(), kLogEvent);
  PrepareErrorFile(&log, "TALVEN Firmware Updater");
  // PrepareErrorFile keeps at most 32768 bytes. Each line here is short, so a cut on a line start
  // lands within 40 bytes of the limit.
  const int64_t size = log.FileSize();
  EXPECT_LE(size, 32768);
  EXPECT_GT(size, 32768 - 40);  // cut on a whole line, not far below the limit
  std::ifstream in(path, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // What is kept is the tail of the original, and it begins at the start of a line.
  EXPECT_EQ(kept, content.substr(content.size() - kept.size()));
  EXPECT_EQ(kept.rfind("line ", 0), 0u);

  const std::string emptyPath = folder.Write("empty.txt", "");
  DiagLog empty(emptyPath.c_str(), kLogEvent);
  // An empty error file gets a note naming the program instead.
  PrepareErrorFile(&empty, "TALVEN Firmware Updater");
  std::ifstream again(emptyPath, std::ios::binary);
  const std::string noted((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_NE(noted.find("TALVEN Firmware Updater: Launching web feedback with an empty error file."),
            std::string::npos);
}

// Each test gets a running loopback service, a scratch folder and one client that is shared by
// every post in the test. Url joins the service's base URL with a script path through ServiceUrl.
class FeedbackPostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.ok()); }
  QUrl Url(const char* path = kFeedbackScriptPath) const {
    WebSettings settings;
    settings.baseUrl = QUrl(QString::fromStdString(service.Url()));
    return ServiceUrl(settings, QString::fromLatin1(path));
  }

  test::LoopbackWebService service;
  ScratchFolder folder;
  WebClient client;
};

TEST_F(FeedbackPostTest, EveryFieldInOrderThenTheFiles) {
  const std::string errorFile = folder.Write("TALVEN Firmware Updater.errors.txt", "8 Dec 2026 - OrloBSL: trace\r\n");
  // The chosen file holds a NUL byte, which must arrive in the post unchanged.
  const std::string chosen = folder.Write("settings dump.csv", std::string("a,b\n1,\0\n", 8));
  FeedbackForm form = FilledForm();
  form.chosenFile = chosen;
  FeedbackLaunch launch = Launch(errorFile);
  launch.registeredName = "R. Name";
  launch.registeredCompany = "R. Company";
  // Not created, so this attachment path points to nothing.
  launch.attachment2 = folder.File("missing.txt");  // left out without a word

  // A code of 1 means the service took the post.
  const FeedbackPostResult result = PostFeedback(&client, Url(), form, launch, "/opt/orlobsl/orlobsl");
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.lastError, "");

  const std::vector<Part> parts = PartsOf(service.LastPost());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"EmailTo", "support@quorvel-devices.example"},
      {"EmailSubject", "TALVEN Firmware Updater Bug Report"},
      {"Name", "Ada Field"},
      {"Company Name", "Hydro Survey Ltd"},
      {"Email", "ada@hydro.example"},
      {"Telephone", "555 0100"},
      {"Respond Via", "Telephone (mid day is best)"},
      {"Registered Name", "R. Name"},
      {"Registered Company", "R. Company"},
      {"Software Version", "TALVEN Firmware Updater version TALVEN 1.08"},
      {"Installation Path", "/opt/orlobsl/orlobsl"},
      {"Feedback", "The logger stops after\nthe second day."},
  };
  // Twelve fields in a fixed order, then the error file, then the chosen file. The subject joins
  // the program name and the type name.
  ASSERT_EQ(parts.size(), expected.size() + 2);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(parts[i].name, expected[i].first);
    EXPECT_EQ(parts[i].value, expected[i].second);
    EXPECT_EQ(parts[i].filename, "");
  }
  // A file part is named after the file's base name, carries the full path as its filename and has
  // a content type; the .csv file posts as text/csv.
  const Part& log = parts[expected.size()];
  EXPECT_EQ(log.name, "TALVEN Firmware Updater.errors.txt");
  EXPECT_EQ(log.filename, errorFile);
  EXPECT_EQ(log.type, "text/plain");
  EXPECT_EQ(log.value, "8 Dec 2026 - OrloBSL: trace\r\n");
  const Part& file = parts[expected.size() + 1];
  EXPECT_EQ(file.name, "settings dump.csv");
  EXPECT_EQ(file.filename, chosen);
  EXPECT_EQ(file.type, "text/csv");
  EXPECT_EQ(file.value, std::string("a,b\n1,\0\n", 8));
}

// A representative address replaces the default recipient in EmailTo. An unselected respondVia
// posts "Unknown RespondVia" as the seventh part.
TEST_F(FeedbackPostTest, RepresentativeAndUnselectedRespondVia) {
  FeedbackForm form = FilledForm();
  form.emailTo = "rep@dealer.example";
  form.respondVia = -1;
  ASSERT_EQ(PostFeedback(&client, Url(), form, Launch(""), "/x").code, 1);
  const std::vector<Part> parts = PartsOf(service.LastPost());
  ASSERT_EQ(parts.size(), 12u);  // no files at all
  EXPECT_EQ(parts[0].value, "rep@dealer.example");
  EXPECT_EQ(parts[6].value, "Unknown RespondVia");
}

TEST_F(FeedbackPostTest, AnswerWithoutScriptCompletedIsAFailureWithoutErrorLine) {
  // The reply below is the whole answer body for the next post.
  service.PostReply("<html><body>500 - mail server unavailable</body></html>");
  const FeedbackPostResult result = PostFeedback(&client, Url(), FilledForm(), Launch(""), "/x");
  // Such an answer counts as kErrWebPost, not as unreachable. With no error line, SendErrorText
  // ends at "Please try again."
  EXPECT_EQ(result.code, kErrWebPost);
  EXPECT_FALSE(result.unreachable);
  EXPECT_EQ(result.lastError, "");
  EXPECT_EQ(SendErrorText("Bug Report", result.lastError),
            "There was an error trying to send your Bug Report to NOVRA Group.\n\nPlease try again.");
}

TEST_F(FeedbackPostTest, StalledServiceEndsInAClearTimeOut) {
  // The /stall path makes the service hold the request; the final argument sets a 1500 ms limit,
  // reported in whole seconds as 2.
  const FeedbackPostResult result =
      PostFeedback(&client, Url("/stall/php-bin/app_feedback.php"), FilledForm(), Launch(""), "/x", {}, 1500);
  EXPECT_EQ(result.code, kErrWebPost);
  EXPECT_TRUE(result.unreachable);
  EXPECT_NE(result.lastError.find("did not answer within 2 seconds"), std::string::npos) << result.lastError;
  EXPECT_NE(SendErrorText("Bug Report", result.lastError).find("\n\nError: The web service did not answer"),
            std::string::npos);
  // The client is free for the next request.
  EXPECT_EQ(PostFeedback(&client, Url(), FilledForm(), Launch(""), "/x").code, 1);
}

TEST_F(FeedbackPostTest, ServiceDownIsUnreachableWithItsMessage) {
  WebSettings settings;
  // Nothing listens on port 9, so the connection is refused and the failure carries the system's
  // message.
  settings.baseUrl = QUrl("http://127.0.0.1:9");  // discard port: nothing listens
  const FeedbackPostResult result = PostFeedback(
      &client, ServiceUrl(settings, kFeedbackScriptPath), FilledForm(), Launch(""), "/x");
  EXPECT_EQ(result.code, kErrWebPost);
  EXPECT_TRUE(result.unreachable);
  EXPECT_FALSE(result.lastError.empty());
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Searching again from at + 1 counts overlapping occurrences too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A service that reads the whole post and closes without a word may have
// sent the mail: the post is reported as failed and never sent again, on a
// fresh connection or on one the client had used before.
TEST_F(FeedbackPostTest, APostTheServiceTookWithoutAnswerIsNotResent) {
  const QUrl closing = Url("/close-after-read/php-bin/app_feedback.php");
  // The reused case first makes one successful post on the shared client, so the failing post may
  // go out on a connection used before. In both cases the request count rises by exactly one.
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "reused connection" : "fresh connection");
    WebClient fresh;
    WebClient* used = reused ? &client : &fresh;
    if (reused) {
      ASSERT_EQ(PostFeedback(used, Url(), FilledForm(), Launch(""), "/x").code, 1);
    }
    const size_t before = Count(service.Requests(), "POST /close-after-read");
    const FeedbackPostResult result = PostFeedback(used, closing, FilledForm(), Launch(""), "/x");
    EXPECT_EQ(result.code, kErrWebPost);
    EXPECT_EQ(result.lastError,
              "The web service closed the connection without answering. The request was not sent again, as the "
              "service may have received it.");
    EXPECT_EQ(Count(service.Requests(), "POST /close-after-read"), before + 1) << service.Requests();
  }
}

// A feedback post follows no redirect: another host gets nothing, and the
// operator is told where the service wanted it sent.
TEST_F(FeedbackPostTest, RedirectsAreNotFollowed) {
  test::LoopbackWebService other;
  ASSERT_TRUE(other.ok());
  // The redirect target is a second loopback service, so any request that followed the redirect
  // would show up in its log.
  const std::string target = "http://localhost:" + std::to_string(other.port()) + kFeedbackScriptPath;
  for (const char* status : {"301", "302", "303", "307", "308"}) {
    SCOPED_TRACE(status);
    // The /moved/ path makes the first service answer with the given status, pointing at target.
    const std::string path = std::string("/moved/") + status + "/" + target;
    const FeedbackPostResult result = PostFeedback(&client, Url(path.c_str()), FilledForm(), Launch(""), "/x");
    EXPECT_EQ(result.code, kErrWebPost);
    EXPECT_FALSE(result.unreachable);
    EXPECT_EQ(result.lastError, "The web service redirected the request to " + target + "; it was not followed.");
    EXPECT_NE(SendErrorText("Bug Report", result.lastError).find("\n\nError: The web service redirected"),
              std::string::npos);
  }
  // The second service never received a request for any of the five statuses.
  EXPECT_EQ(other.Requests(), "");
}

// Only regular files go along: a device, a named pipe or a folder is
// refused at once, before anything is sent, instead of blocking the post.
TEST_F(FeedbackPostTest, SpecialFilesAreRefusedAtOnce) {
  const std::string fifo = folder.File("pipe");
  // A named pipe with no writer would block whoever opens it for reading, which is the stall that
  // refusing special files avoids.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = folder.File("folder");
  fs::create_directory(dir);
  const struct {
    std::string path, name, textPart;
  } cases[] = {
      {"/dev/zero", "zero", "\" is not a regular file; only files can be sent."},
      {fifo, "pipe", "\" is not a regular file; only files can be sent."},
      {dir, "folder", "\nThe file is empty or can't be found on the system."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FeedbackForm form = FilledForm();
    form.chosenFile = c.path;
    const FeedbackPostResult result = PostFeedback(&client, Url(), form, Launch(""), "/x");
    // A code of 0 means the post was refused before sending; readErrorText names the file by its
    // base name.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.readErrorText.rfind("Error sending the file \"" + c.name + "\". ", 0), 0u) << result.readErrorText;
    EXPECT_NE(result.readErrorText.find(c.textPart), std::string::npos) << result.readErrorText;
  }
  // The same files as attachments are left out without a word.
  FeedbackLaunch launch = Launch("/dev/zero");
  launch.attachment2 = fifo;
  launch.attachment3 = dir;
  EXPECT_EQ(PostFeedback(&client, Url(), FilledForm(), launch, "/x").code, 1);
  EXPECT_EQ(PartsOf(service.LastPost()).size(), 12u);
  EXPECT_EQ(Count(service.Requests(), "POST"), 1u);
}

TEST_F(FeedbackPostTest, ChosenFileThatIsGoneIsNotSent) {
  FeedbackForm form = FilledForm();
  form.chosenFile = folder.File("gone.log");
  const FeedbackPostResult result = PostFeedback(&client, Url(), form, Launch(""), "/x");
  EXPECT_EQ(result.code, 0);
  // A chosen file that is gone gives the same text as a not-found system message, and code 0.
  EXPECT_EQ(result.readErrorText, ReadFileErrorText("gone.log", "cannot find the file"));
  EXPECT_EQ(service.Requests(), "");  // nothing reached the service
}

}  // namespace
}  // namespace orlo
