// The feedback form without its window: the values the operator fills in,
// their checks and dialog texts, the feedback types and respond-via items,
// and the post of the form to the maker's feedback script as a multipart
// body. The web window and the command line both use it, so both say and
// send exactly the same.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QUrl>

#include "web/web_client.h"

namespace orlo {

class DiagLog;

// The script on the maker's web service that takes the feedback.
inline constexpr char kFeedbackScriptPath[] = "/php-bin/app_feedback.php";
// The answer of the script when it accepted the feedback.
inline constexpr char kFeedbackAccepted[] = "Script Completed";
// The largest file the operator may send along (6 MB).
inline constexpr int64_t kFeedbackFileLimit = 6291456;
// Bodies larger than this show their upload on the progress bar.
inline constexpr int64_t kFeedbackProgressThreshold = 2097152;
// The error file goes with the feedback cut down to its last part.
inline constexpr uint64_t kFeedbackErrorFileTail = 32768;
// The description box holds at most this many characters.
inline constexpr int kFeedbackDescriptionLimit = 2048;

// The values the main window hands to the form each time it opens it.
struct FeedbackLaunch {
  std::string programName;        // the window caption
  std::string programVersion;     // the image title
  std::string registeredName;
  std::string registeredCompany;
  std::string defaultRecipient;   // the support address
  std::string attachment1;        // the error file
  std::string attachment2;
  std::string attachment3;
  std::string browseFolder;       // the program's folder
};

// The respond-via items; "No response necessary" is index 0.
constexpr int kRespondViaNone = 0;
constexpr int kRespondViaEmail = 1;
const std::vector<std::string>& RespondViaItems();
// The items of the feedback type box.
const std::vector<std::string>& FeedbackTypeItems();
// The type's name in the post and the dialogs ("Other Feedback" for
// "Other"); any index out of range is general feedback.
std::string FeedbackTypeName(int index);
// The label above the description for the type.
std::string FeedbackDescriptionLabel(int index);

// What the operator filled in.
struct FeedbackForm {
  std::string name;
  std::string company;
  std::string email;
  std::string telephone;
  std::string emailTo;      // the representative's address; empty: the default recipient
  int typeIndex = 0;
  int respondVia = kRespondViaEmail;  // -1: none selected
  std::string description;
  std::string chosenFile;   // full path of the file to send along, empty for none
};

// The box a failed check puts the focus in.
enum class FeedbackField { kNone, kName, kTelephone, kEmailTo, kEmail };

struct FeedbackProblem {
  FeedbackField field = FeedbackField::kNone;  // kNone: the form may be sent
  std::string text;
  std::string title;
};

// The checks of Send, in their order; the first that fails is returned.
FeedbackProblem ValidateFeedback(const FeedbackForm& form);

// The file chosen to go along: accepted up to kFeedbackFileLimit bytes.
bool FeedbackFileSizeAccepted(int64_t size);
// "File Size Error" for a file that is too big (name without its folder).
inline constexpr char kFileSizeErrorTitle[] = "File Size Error";
std::string FileSizeErrorText(const std::string& name, int64_t size);

// "Error Reading File" for the chosen file that could not be added; the
// system's message decides which text (name without its folder).
inline constexpr char kReadFileErrorTitle[] = "Error Reading File";
std::string ReadFileErrorText(const std::string& name, const std::string& message);

// The text fields of the post, in their order: (field name, value).
std::vector<std::pair<std::string, std::string>> FeedbackFields(const FeedbackForm& form,
                                                                const FeedbackLaunch& launch,
                                                                const std::string& installationPath);

struct FeedbackPostResult {
  // 1 accepted; 0 the chosen file could not be added (nothing was sent,
  // readErrorText says why); kErrWebPost (-1000) not accepted or not sent.
  int32_t code = 0;
  std::string lastError;      // the client's message of a failed transfer, empty otherwise
  bool unreachable = false;   // the transfer itself failed (no answer, refused, time-out)
  std::string readErrorText;  // the "Error Reading File" text for code 0
  std::string response;       // what the script answered
};

// Builds the body (text fields, then attachments 1 to 3 when they can be
// read, then the chosen file) and posts it to url. progress gets the
// upload's (sent, total).
FeedbackPostResult PostFeedback(WebClient* client, const QUrl& url, const FeedbackForm& form,
                                const FeedbackLaunch& launch, const std::string& installationPath,
                                const WebClient::UploadProgress& progress = {},
                                int timeoutMs = kWebTransferTimeoutMs);

// "Error Sending Feedback" after a failed post.
inline constexpr char kSendErrorTitle[] = "Error Sending Feedback";
std::string SendErrorText(const std::string& typeName, const std::string& lastError);
// "Feedback Successfully Sent".
inline constexpr char kSentTitle[] = "Feedback Successfully Sent";
std::string SentText(const std::string& typeName);

// The error file goes along cut to its last kFeedbackErrorFileTail bytes;
// an empty or missing one is noted in the log (tag: the program's caption).
void PrepareErrorFile(DiagLog* log, const std::string& tag);

// The text of "Internet Access Error" when the service cannot be reached
// before the form opens; site is the service's address.
inline constexpr char kInternetAccessErrorTitle[] = "Internet Access Error";
std::string InternetAccessErrorText(const std::string& site, const std::string& error);

}  // namespace orlo
