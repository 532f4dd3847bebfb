#include "web/feedback_post.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QMimeDatabase>
#include <QNetworkRequest>

#include "link/diag_log.h"

namespace orlo {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A value inside the quotes of a Content-Disposition header: quotes and line
// ends would end the header, so they are percent-encoded as browsers do.
QByteArray Quoted(const std::string& value) {
  QByteArray out;
  for (char c : value) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

QHttpPart TextPart(const std::string& name, const std::string& value) {
  QHttpPart part;
  part.setRawHeader("Content-Disposition", "form-data; name=\"" + Quoted(name) + "\"");
  part.setBody(QByteArray::fromStdString(value));
  return part;
}

// Opens a file for a file part; on failure returns null and the reason in
// the words the "Error Reading File" dialog looks for.
std::unique_ptr<QFile> OpenForPart(const std::string& path, std::string* message) {
  auto file = std::make_unique<QFile>(Q(path));
  if (!QFileInfo::exists(Q(path)) || QFileInfo(Q(path)).isDir()) {
    *message = "The system cannot find the file \"" + path + "\".";
    return nullptr;
  }
  errno = 0;
  if (!file->open(QIODevice::ReadOnly)) {
    const int error = errno;
    if (error == EBUSY || error == ETXTBSY) {
      *message = "The file \"" + path + "\" is being used by another process.";
    } else {
      *message = file->errorString().toStdString();
    }
    return nullptr;
  }
  return file;
}

// A file part: the field name is the file's name without its folder, the
// file name its path, the content type the one its extension stands for.
bool AddFilePart(QHttpMultiPart* body, const std::string& path, std::string* message) {
  std::unique_ptr<QFile> file = OpenForPart(path, message);
  if (!file) return false;
  const QFileInfo info(Q(path));
  static const QMimeDatabase mimeTypes;
  const QString type = mimeTypes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
  QHttpPart part;
  part.setRawHeader("Content-Disposition", "form-data; name=\"" + Quoted(info.fileName().toStdString()) +
                                               "\"; filename=\"" + Quoted(path) + "\"");
  part.setHeader(QNetworkRequest::ContentTypeHeader, type);
  part.setBodyDevice(file.get());
  file.release()->setParent(body);
  body->append(part);
  return true;
}

std::string MegabytesText(int64_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(size) / 1048576.0);
  return text;
}

}  // namespace

const std::vector<std::string>& RespondViaItems() {
  static const std::vector<std::string> items = {
      "No response necessary",         "Email", "Telephone (morning is best)", "Telephone (mid day is best)",
      "Telephone (afternoon is best)",
  };
  return items;
}

const std::vector<std::string>& FeedbackTypeItems() {
  static const std::vector<std::string> items = {"General Feedback", "Feature Suggestion", "Bug Report", "Other"};
  return items;
}

std::string FeedbackTypeName(int index) {
  switch (index) {
    case 1: return "Feature Suggestion";
    case 2: return "Bug Report";
    case 3: return "Other Feedback";
    default: return "General Feedback";
  }
}

std::string FeedbackDescriptionLabel(int index) {
  switch (index) {
    case 1: return "Please describe the feature suggestion below";
    case 2: return "Please describe the bug or issue below";
    case 3: return "Please describe the other feedback below";
    default: return "Please describe the feedback below";
  }
}

FeedbackProblem ValidateFeedback(const FeedbackForm& form) {
  if (form.name.empty()) {
    return {FeedbackField::kName, "Please enter your name in the name field", "Missing Information"};
  }
  if (form.email.empty() && form.telephone.empty() && form.respondVia != kRespondViaNone) {
    return {FeedbackField::kTelephone,
            "Please enter your phone number or email address so NOVRA Group "
            "can respond to your feedback.",
            "Missing Information"};
  }
  if (!form.emailTo.empty() && !Contains(form.emailTo, "@")) {
    return {FeedbackField::kEmailTo,
            "The email address you entered for your NOVRA Group\n"
            "Representative isn't complete.\n\n"
            "Please enter a complete email address including\n"
            "the '@' symbol and domain name.",
            "Bad Email Address"};
  }
  const bool blank = Contains(form.email, " ");
  if (!form.email.empty() && (!Contains(form.email, "@") || blank)) {
    std::string text =
        "The email address you entered doesn't seem to be correct.\n\n"
        "Please enter a complete email address including\n"
        "the '@' symbol and domain name.";
    if (blank) text += "\n\nPlease remove any space characters in the email address.";
    return {FeedbackField::kEmail, text, "Bad Email Address"};
  }
  return {};
}

bool FeedbackFileSizeAccepted(int64_t size) { return size <= kFeedbackFileLimit; }

std::string FileSizeErrorText(const std::string& name, int64_t size) {
  return "The file \"" + name + "\" is too big.\n\n" + "The maximum file size you can send with your feedback\n" +
         "is 6 megabytes (this file is " + MegabytesText(size) + " MB)." +
         "\n\nPlease choose a different file to send.";
}

std::string ReadFileErrorText(const std::string& name, const std::string& message) {
  const std::string head = "Error sending the file \"" + name + "\". ";
  if (Contains(message, "cannot find the file")) {
    return head + "\nThe file is empty or can't be found on the system." +
           "\n\nPlease check your file name and try again.";
  }
  if (Contains(message, "used by another process")) {
    return head + "\nThe file is open and in use with another application." +
           "\n\nPlease close the file and try again.";
  }
  std::string text = head + "\n\nPlease try again.";
  if (!message.empty()) text += "\n\nError: " + message;
  return text;
}

std::vector<std::pair<std::string, std::string>> FeedbackFields(const FeedbackForm& form,
                                                                const FeedbackLaunch& launch,
                                                                const std::string& installationPath) {
  const std::vector<std::string>& respondItems = RespondViaItems();
  const bool respondKnown = form.respondVia >= 0 && form.respondVia < static_cast<int>(respondItems.size());
  const std::string typeName = FeedbackTypeName(form.typeIndex);
  return {
      {"EmailTo", form.emailTo.empty() ? launch.defaultRecipient : form.emailTo},
      {"EmailSubject", launch.programName + " " + typeName},
      {"Name", form.name},
      {"Company Name", form.company},
      {"Email", form.email},
      {"Telephone", form.telephone},
      {"Respond Via", respondKnown ? respondItems[form.respondVia] : "Unknown RespondVia"},
      {"Registered Name", launch.registeredName},
      {"Registered Company", launch.registeredCompany},
      {"Software Version", launch.programName + " version " + launch.programVersion},
      {"Installation Path", installationPath},
      {"Feedback", form.description},
  };
}

FeedbackPostResult PostFeedback(WebClient* client, const QUrl& url, const FeedbackForm& form,
                                const FeedbackLaunch& launch, const std::string& installationPath,
                                const WebClient::UploadProgress& progress, int timeoutMs) {
  FeedbackPostResult result;
  auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
  for (const auto& [name, value] : FeedbackFields(form, launch, installationPath)) {
    body->append(TextPart(name, value));
  }
  // A missing or locked attachment is left out without a word.
  for (const std::string* attachment : {&launch.attachment1, &launch.attachment2, &launch.attachment3}) {
    std::string ignored;
    if (!attachment->empty()) AddFilePart(body.get(), *attachment, &ignored);
  }
  if (!form.chosenFile.empty()) {
    std::string message;
    if (!AddFilePart(body.get(), form.chosenFile, &message)) {
      result.code = 0;
      result.readErrorText = ReadFileErrorText(QFileInfo(Q(form.chosenFile)).fileName().toStdString(), message);
      return result;
    }
  }

  QElapsedTimer clock;
  clock.start();
  const WebResult answer = client->Post(url, body.release(), progress, timeoutMs);
  result.response = answer.body.toStdString();
  if (answer.code != 1) {
    result.code = kErrWebPost;
    result.unreachable = answer.httpStatus == 0;
    result.lastError = answer.error.toStdString();
    // A service that takes the body and never answers ends in the transfer
    // time-out; say so plainly (the time-out's timer is coarse: it may fire
    // a little early).
    if (result.unreachable && clock.elapsed() >= timeoutMs - timeoutMs / 10) {
      result.lastError = "The web service did not answer within " + std::to_string((timeoutMs + 999) / 1000) +
                         " seconds" + (result.lastError.empty() ? "." : " (" + result.lastError + ").");
    }
    return result;
  }
  result.code = Contains(result.response, kFeedbackAccepted) ? 1 : kErrWebPost;
  return result;
}

std::string SendErrorText(const std::string& typeName, const std::string& lastError) {
  std::string text = "There was an error trying to send your " + typeName + " to NOVRA Group.\n\nPlease try again.";
  if (!lastError.empty()) text += "\n\nError: " + lastError;
  return text;
}

std::string SentText(const std::string& typeName) { return "Thank you for submitting your " + typeName + "."; }

void PrepareErrorFile(DiagLog* log, const std::string& tag) {
  if (!log) return;
  if (log->FileSize() > 0) {
    log->KeepTail(kFeedbackErrorFileTail);
  } else {
    LogMessage(log, kLogEvent, tag.c_str(), "Launching web feedback with an empty error file.");
  }
}

std::string InternetAccessErrorText(const std::string& site, const std::string& error) {
  std::string text = "Error connecting to NOVRA Group's customer feedback internet service.\n\n";
  text += "This feature requires your computer to be connected to the internet\n";
  text += "and able to reach NOVRA Group's web site (" + site + ").";
  text += "\n\nPlease make a connection to the internet and try again.";
  if (!error.empty()) text += "\n\nError: " + error;
  return text;
}

}  // namespace orlo
