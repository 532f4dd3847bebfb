// "send-feedback --name N --message TEXT [...]": the window's feedback form
// from a terminal. The same checks and dialogs as the form, the same post
// (the error file cut to its tail goes along, and the file of --file), and
// success only when the maker's script answers "Script Completed".
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include "bsl/host_bsl.h"
#include "cli/commands.h"
#include "cli/dialog_text.h"
#include "app/exit_status.h"
#include "link/diag_log.h"
#include "web/feedback_post.h"
#include "web/web_client.h"
#include "web/web_settings.h"

namespace orlo::cli {
namespace {

// --type and --respond-via words and the form's items they choose.
const std::map<std::string, int>& TypeWords() {
  static const std::map<std::string, int> words = {{"general", 0}, {"feature", 1}, {"bug", 2}, {"other", 3}};
  return words;
}
// The respond-via items by word: "phone-morning" (or "phone"),
// "phone-midday" and "phone-afternoon" are the three telephone times.
const std::map<std::string, int>& RespondWords() {
  static const std::map<std::string, int> words = {
      {"none", kRespondViaNone}, {"email", kRespondViaEmail}, {"phone-morning", 2}, {"phone", 2},
      {"phone-midday", 3},       {"phone-afternoon", 4}};
  return words;
}

// The program's own file, sent as the installation path.
std::string ProgramPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

}  // namespace

int SendFeedbackCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{
      {},
      {"--name", "--message", "--company", "--email", "--phone", "--to", "--type", "--respond-via", "--file"},
      0,
      0,
      "operand", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  if (!parsed.Has("--message")) return UsageError(context, "--message is required");
  const WebSettings settings = LoadWebSettings();
  if (!settings.problem.isEmpty()) return WebSettingsError(context, settings);

  FeedbackForm form;
  form.name = parsed.Value("--name");
  form.company = parsed.Value("--company");
  form.email = parsed.Value("--email");
  form.telephone = parsed.Value("--phone");
  form.emailTo = parsed.Value("--to");
  form.description = parsed.Value("--message");
  if (QString::fromStdString(form.description).size() > kFeedbackDescriptionLimit) {
    return UsageError(context, "--message is longer than " + std::to_string(kFeedbackDescriptionLimit) +
                                   " characters");
  }
  if (parsed.Has("--type")) {
    auto it = TypeWords().find(parsed.Value("--type"));
    if (it == TypeWords().end()) return UsageError(context, "--type must be general, feature, bug or other");
    form.typeIndex = it->second;
  }
  if (parsed.Has("--respond-via")) {
    auto it = RespondWords().find(parsed.Value("--respond-via"));
    if (it == RespondWords().end()) {
      return UsageError(context,
                        "--respond-via must be none, email, phone-morning (or phone), phone-midday or phone-afternoon");
    }
    form.respondVia = it->second;
  }
  const CliIo& io = context.io;

  // The file the form's browse button would take: too big is refused there.
  if (parsed.Has("--file")) {
    const std::string path = parsed.Value("--file");
    const QFileInfo info(QString::fromStdString(path));
    if (info.isFile() && !FeedbackFileSizeAccepted(info.size())) {
      PrintDialog(io.err, FileSizeErrorText(info.fileName().toStdString(), info.size()), kFileSizeErrorTitle,
                  DialogKind::kError);
      return kExitUsage;
    }
    // Sent with its full path, as the form's file dialog gives it.
    form.chosenFile = path.empty() ? path : info.absoluteFilePath().toStdString();
  }

  const FeedbackProblem problem = ValidateFeedback(form);
  if (problem.field != FeedbackField::kNone) {
    PrintDialog(io.err, problem.text, problem.title, DialogKind::kWarning);
    return kExitUsage;
  }

  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  PrepareErrorFile(state.log.get(), state.caption);

  // The network layer needs an application object while it runs.
  int argc = 1;
  char name[] = "orlobsl-cli";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

  FeedbackLaunch launch;
  launch.programName = state.caption;
  launch.programVersion = state.loader ? state.loader->imageTitle : std::string();
  launch.defaultRecipient = settings.supportEmail.toStdString();
  launch.attachment1 = state.errorFilePath;
  launch.browseFolder = io.programFolder;

  WebClient client;
  const WebResult test = client.Get(ServiceUrl(settings, QStringLiteral("/")));
  if (test.code != 1) {
    PrintDialog(io.err, InternetAccessErrorText(settings.baseUrl.toString().toStdString(), test.error.toStdString()),
                kInternetAccessErrorTitle, DialogKind::kError);
    return kExitWebUnavailable;
  }

  const FeedbackPostResult result =
      PostFeedback(&client, ServiceUrl(settings, QString::fromLatin1(kFeedbackScriptPath)), form, launch,
                   ProgramPath());
  const std::string typeName = FeedbackTypeName(form.typeIndex);
  if (result.code == 1) {
    PrintDialog(io.out, SentText(typeName), kSentTitle, DialogKind::kInformation);
    return kExitOk;
  }
  if (result.code == 0) {
    PrintDialog(io.err, result.readErrorText, kReadFileErrorTitle, DialogKind::kError);
    return kExitFailure;
  }
  PrintDialog(io.err, SendErrorText(typeName, result.lastError), kSendErrorTitle, DialogKind::kWarning);
  return result.unreachable ? kExitWebUnavailable : kExitFeedbackNotAccepted;
}

}  // namespace orlo::cli
