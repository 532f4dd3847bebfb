/*
 * Turns the feedback form into dialog texts and a multipart/form-data post for the maker's
 * feedback script. ValidateFeedback checks the form first. PostFeedback takes the text fields from
 * FeedbackFields and adds the launch attachments and the chosen file through AddFilePart and
 * ReadFileToSend. FormBody::Finish then seals the body and WebClient::Post sends it. FormBody
 * holds every part in memory until Finish, so the boundary can be picked to appear in no part's
 * content. A chosen file that cannot be read stops the post before anything is sent, and the
 * result already carries its "Error Reading File" text.
 */
#include "web/feedback_post.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "link/diag_log.h"

namespace orlo {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A value inside the quotes of a Content-Disposition header: quotes and line
// ends would end the header, so they are percent-encoded as browsers do.
QByteArray Quoted(const std::string& value) {
  QByteArray out;
  // As an example, a name of say "hi" becomes say %22hi%22; every other byte, non-ASCII ones
  // included, passes through unchanged.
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

// A multipart/form-data body put together in memory, so that it can be
// posted exactly once and its size is known before anything is sent.
class FormBody {
 public:
  // Only the name is escaped. The value is content, not header, and the boundary chosen in Finish
  // keeps it from ending the part.
  void AddText(const std::string& name, const std::string& value) {
    parts_.push_back({"Content-Disposition: form-data; name=\"" + Quoted(name) + "\"\r\n",
                      QByteArray::fromStdString(value)});
  }
  // The type is written after Content-Type: as it is, without quotes or escaping; bytes is taken
  // by value and moved into the part.
  void AddFile(const std::string& name, const std::string& fileName, const QString& type, QByteArray bytes) {
    parts_.push_back({"Content-Disposition: form-data; name=\"" + Quoted(name) + "\"; filename=\"" +
                          Quoted(fileName) + "\"\r\nContent-Type: " + type.toUtf8() + "\r\n",
                      std::move(bytes)});
  }
  // The finished body; contentType gets its type with the boundary, one
  // that stands in none of the parts.
  QByteArray Finish(QByteArray* contentType) const {
    // Draws boundaries until one occurs in no part's content. Only the contents are searched, and
    // with 24 random bytes a second draw is very unlikely.
    QByteArray boundary;
    do {
      boundary = "boundary_.oOo._" + RandomText();
    } while (InSomePart(boundary));
    *contentType = "multipart/form-data; boundary=\"" + boundary + "\"";
    QByteArray body;
    // Each part is --boundary and CRLF, then its headers (each ending in CRLF), a blank line, the
    // content and CRLF; the closing delimiter adds -- after the boundary.
    for (const auto& [headers, content] : parts_) body += "--" + boundary + "\r\n" + headers + "\r\n" + content + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
  }

 private:
  static QByteArray RandomText() {
    // Six 32-bit words are 24 bytes, which base64url without padding turns into exactly 32
    // characters of letters, digits, - and _.
    quint32 words[6];
    QRandomGenerator::global()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  }
  bool InSomePart(const QByteArray& boundary) const {
    for (const auto& part : parts_) {
      if (part.second.contains(boundary)) return true;
    }
    return false;
  }
  std::vector<std::pair<QByteArray, QByteArray>> parts_;  // (headers, content)
};

// Reads a file to send along: only a regular file, and at most limit bytes.
// The type and size are those of the opened file, not of a look at its name
// beforehand, and the read stops past the limit, so a device, a named pipe
// or a file that grows never blocks or fills the post. On failure the
// reason is given in the words the "Error Reading File" dialog looks for.
bool ReadFileToSend(const std::string& path, int64_t limit, QByteArray* bytes, std::string* message) {
  const std::string notRegular = "\"" + path + "\" is not a regular file; only files can be sent.";
  const std::string tooBig = "\"" + path + "\" is larger than " + std::to_string(limit) + " bytes.";
  QFile file;
#ifdef Q_OS_UNIX
  // Without O_NONBLOCK the open of a named pipe waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // ENOENT and ENOTDIR get the "cannot find the file" wording and EBUSY or ETXTBSY the "used by
  // another process" wording, the phrases ReadFileErrorText looks for; any other errno gives the
  // system's own text.
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      *message = "The system cannot find the file \"" + path + "\".";
    } else if (error == EBUSY || error == ETXTBSY) {
      *message = "The file \"" + path + "\" is being used by another process.";
    } else {
      *message = std::strerror(error);
    }
    return false;
  }
  struct stat info {};
  // If fstat fails, info stays zeroed, so folder is false and the message is notRegular. A
  // directory gets the not-found wording, as in the other platform branch.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    *message = folder ? "The system cannot find the file \"" + path + "\"." : notRegular;
    return false;
  }
  // QFile takes the descriptor over and closes it with the file; the close here covers an open
  // that fails.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    *message = file.errorString().toStdString();
    return false;
  }
#else
  const QFileInfo info(Q(path));
  if (!info.exists() || info.isDir()) {
    *message = "The system cannot find the file \"" + path + "\".";
    return false;
  }
  if (!info.isFile()) {
    *message = notRegular;
    return false;
  }
  file.setFileName(Q(path));
  if (!file.open(QIODevice::ReadOnly)) {
    *message = file.errorString().toStdString();  // the system's words, "used by another process" among them
    return false;
  }
  // A device can pass the name checks above; only the opened file shows that it is sequential.
  if (file.isSequential()) {
    *message = notRegular;
    return false;
  }
#endif
  // The size check comes first, so a file already too big is refused without reading. The read
  // then asks for limit + 1 bytes, so a file that grew since is still caught: with the 6291456
  // limit, reading 6291457 bytes means too big.
  if (file.size() > limit) {
    *message = tooBig;
    return false;
  }
  *bytes = file.read(limit + 1);
  if (file.error() != QFileDevice::NoError) {
    *message = file.errorString().toStdString();
    return false;
  }
  if (bytes->size() > limit) {
    *message = tooBig;
    return false;
  }
  return true;
}

// A file part: the field name is the file's name without its folder, the
// file name its path, the content type the one its extension stands for.
bool AddFilePart(FormBody* body, const std::string& path, std::string* message) {
  QByteArray bytes;
  if (!ReadFileToSend(path, kFeedbackFileLimit, &bytes, message)) return false;
  const QFileInfo info(Q(path));
  // Built once and shared by every call. MatchExtension looks only at the name, never at the bytes
  // already read.
  static const QMimeDatabase mimeTypes;
  const QString type = mimeTypes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
  // For /home/a/log.txt the part has name="log.txt" and filename="/home/a/log.txt".
  body->AddFile(info.fileName().toStdString(), path, type, std::move(bytes));
  return true;
}

std::string MegabytesText(int64_t size) {
  char text[32];
  // 1048576 bytes to the megabyte, with one decimal: 7340032 bytes gives 7.0.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(size) / 1048576.0);
  return text;
}

}  // namespace

// The positions line up with kRespondViaNone (0) and kRespondViaEmail (1); FeedbackFields indexes
// this list with form.respondVia.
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
  // The type box says Other at index 3, while the post and the dialogs say Other Feedback. Any
  // other index, negatives included, gives General Feedback.
  switch (index) {
    case 1: return "Feature Suggestion";
    case 2: return "Bug Report";
    case 3: return "Other Feedback";
    default: return "General Feedback";
  }
}

std::string FeedbackDescriptionLabel(int index) {
  // Follows the same index rule as FeedbackTypeName: anything but 1 to 3 gives the general label.
  switch (index) {
    case 1: return "Please describe the feature suggestion below";
    case 2: return "Please describe the bug or issue below";
    case 3: return "Please describe the other feedback below";
    default: return "Please describe the feedback below";
  }
}

// The checks run in the order name, contact, representative address, own address. A default
// FeedbackProblem (field kNone) means the form may be sent.
FeedbackProblem ValidateFeedback(const FeedbackForm& form) {
  if (form.name.empty()) {
    return {FeedbackField::kName, "Please enter your name in the name field", "Missing Information"};
  }
  // A contact is asked for whenever a response is wanted. respondVia -1 (none selected) also
  // counts, because it is not kRespondViaNone.
  if (form.email.empty() && form.telephone.empty() && form.respondVia != kRespondViaNone) {
    return {FeedbackField::kTelephone,
            "Please enter your phone number or email address so NOVRA Group "
            "can respond to your feedback.",
            "Missing Information"};
  }
  // Only an @ is required, so x@ passes; an empty field means the default recipient and is not
  // checked.
  if (!form.emailTo.empty() && !Contains(form.emailTo, "@")) {
    return {FeedbackField::kEmailTo,
            "The email address you entered for your NOVRA Group\n"
            "Representative isn't complete.\n\n"
            "Please enter a complete email address including\n"
            "the '@' symbol and domain name.",
            "Bad Email Address"};
  }
  const bool blank = Contains(form.email, " ");
  // An empty email skips this check, since the telephone may be the contact. A space adds a line
  // of its own to the text.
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

// A size exactly at the limit is accepted: 6291456 passes, 6291457 does not.
bool FeedbackFileSizeAccepted(int64_t size) { return size <= kFeedbackFileLimit; }

std::string FileSizeErrorText(const std::string& name, int64_t size) {
  // The 6 megabytes in the text agrees with kFeedbackFileLimit (6 × 1048576 = 6291456).
  return "The file \"" + name + "\" is too big.\n\n" + "The maximum file size you can send with your feedback\n" +
         "is 6 megabytes (this file is " + MegabytesText(size) + " MB)." +
         "\n\nPlease choose a different file to send.";
}

std::string ReadFileErrorText(const std::string& name, const std::string& message) {
  const std::string head = "Error sending the file \"" + name + "\". ";
  // The text depends on the exact phrases of ReadFileToSend or the system; an empty message adds
  // no Error line.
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
  // An index outside the list, such as -1 for none selected, sends the words Unknown RespondVia
  // rather than reading past the list.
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
  FormBody body;
  // Text fields go first, in FeedbackFields' order, then the attachments, then the chosen file.
  for (const auto& [name, value] : FeedbackFields(form, launch, installationPath)) body.AddText(name, value);
  // A missing or unreadable attachment is left out without a word.
  for (const std::string* attachment : {&launch.attachment1, &launch.attachment2, &launch.attachment3}) {
    std::string ignored;
    // Each attachment's failure message is dropped; only the chosen file below can stop the post.
    if (!attachment->empty()) AddFilePart(&body, *attachment, &ignored);
  }
  if (!form.chosenFile.empty()) {
    std::string message;
    // Nothing has been sent yet. Code 0 comes with readErrorText built from the bare file name,
    // such as log.txt for /tmp/log.txt.
    if (!AddFilePart(&body, form.chosenFile, &message)) {
      result.code = 0;
      result.readErrorText = ReadFileErrorText(QFileInfo(Q(form.chosenFile)).fileName().toStdString(), message);
      return result;
    }
  }

  QByteArray contentType;
  // Finish runs only after every part is in, since the boundary must avoid all of their contents.
  const QByteArray bytes = body.Finish(&contentType);
  const WebResult answer = client->Post(url, contentType, bytes, progress, timeoutMs);
  result.response = answer.body.toStdString();
  // Only a finished transfer without a redirect gives code 1. An httpStatus of 0 means no HTTP
  // answer came at all, which marks the post unreachable.
  if (answer.code != 1) {
    result.code = kErrWebPost;
    result.unreachable = answer.httpStatus == 0;
    result.lastError = answer.error.toStdString();
    return result;
  }
  // Even a completed transfer counts as failed unless the answer contains "Script Completed"
  // somewhere; lastError then stays empty.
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
  // A null log does nothing. A log file with content is cut to its last 32768 bytes; an empty one
  // is left as it is and a line is logged instead.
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
