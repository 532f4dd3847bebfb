// "check-version [--yes | --no]": the window's "Check for Newer Firmware
// Version" from a terminal. Asks the maker's web service (ORLOBSL_WEB_URL
// or the preferences name it) for the newest updater of the product,
// prints the verdict and the link, and opens the link in the browser when
// the question is answered yes.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "cli/commands.h"
#include "cli/dialog_text.h"
#include "app/exit_status.h"
#include "cli/terminal_ui.h"
#include "cli/version_text.h"
#include "web/version_check.h"
#include "web/web_client.h"
#include "web/web_settings.h"

namespace orlo::cli {
namespace {

// The check's dialogs on the terminal; yes/no questions go through the
// terminal operator (--yes, --no or asked).
class TerminalWebDialogs : public WebDialogs {
 public:
  TerminalWebDialogs(const CliIo& io, TerminalUi* ui) : io_(io), ui_(ui) {}

  bool ShowWebDialog(const std::string& text, const std::string& title, bool yesNo, int kind) override {
    if (yesNo) return ui_->AskYesNo(text, title);
    PrintDialog(kind == 1 ? io_.err : io_.out, text, title, WebDialogKind(kind));
    return false;
  }
  bool OpenInBrowser(const std::string& link) override {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(link)});
  }

 private:
  CliIo io_;
  TerminalUi* ui_;
};

Answer AnswerFrom(const CommandArgs& args) {
  if (args.Has("--yes")) return Answer::kYes;
  if (args.Has("--no")) return Answer::kNo;
  return Answer::kAsk;
}

}  // namespace

int CheckVersionCommand(const CliContext& context, const Arguments& args) {
  CommandArgs parsed;
  const OptionSpec accepted{{"--yes", "--no"}, {}, 0, 0, "operand", {}};
  if (int status = ParseOrFail(context, args, accepted, &parsed); status >= 0) return status;
  if (parsed.Has("--yes") && parsed.Has("--no")) return UsageError(context, "choose one of --yes and --no");

  const WebSettings settings = LoadWebSettings();
  if (!settings.problem.isEmpty()) return WebSettingsError(context, settings);

  UpdaterState state;
  if (!OpenUpdaterState(context, parsed, StartupOptions{}, &state)) return kExitFailure;
  // The network layer needs an application object while it runs.
  int argc = 1;
  char name[] = "orlobsl-cli";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

  const CliIo& io = context.io;
  TerminalUi ui(io, AnswerFrom(parsed));
  TerminalWebDialogs dialogs(io, &ui);
  WebClient client;
  const std::string product = state.productName + " Firmware Updater";
  const VersionCheckOutcome outcome =
      WebVersionCheck(&client, settings, &dialogs, state.imageVersion, state.versionUrlPath, false, product);

  if (outcome.code < 0 || !outcome.version) {
    std::fprintf(io.err, "Result code %d: the version check service could not be read (exit status %d)\n",
                 static_cast<int>(outcome.code), kExitWebUnavailable);
    return kExitWebUnavailable;
  }
  std::fprintf(io.out, "this version:   %s\nnewest version: %s\nlink:           %s\n",
               VersionText(state.imageVersion).c_str(), VersionText(*outcome.version).c_str(), outcome.link.c_str());
  return state.imageVersion < *outcome.version ? kExitNewerVersion : kExitOk;
}

}  // namespace orlo::cli
