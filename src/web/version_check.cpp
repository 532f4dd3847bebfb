/*
 * Runs the version check against the maker's web service and reports its outcome through the
 * WebDialogs the caller gives. WebVersionCheck fetches the version document with the WebClient and
 * hands its text to ParseVersionDocument. It then compares the version found with the current one
 * and shows the matching dialog; quiet mode shows only a newer version. WebDialogKind turns the
 * kind numbers those dialogs carry into DialogKind values.
 */
#include "web/version_check.h"

#include <string>

#include "web/web_client.h"
#include "web/web_settings.h"

namespace orlo {

DialogKind WebDialogKind(int kind) {
  switch (kind) {
    case 1: return DialogKind::kError;
    case 2: return DialogKind::kInformation;
    case 3: return DialogKind::kConfirmation;
    default: return DialogKind::kWarning;
  }
}

VersionCheckOutcome WebVersionCheck(WebClient* client, const WebSettings& settings, WebDialogs* dialogs,
                                    uint32_t currentVersion, const std::string& documentPath, bool quiet,
                                    const std::string& productText) {
  VersionCheckOutcome outcome;
  // Returns code 0 with no version before any request is made.
  if (documentPath.empty() || currentVersion == 0) return outcome;

  WebResult got;
  // A settings problem counts as a connection failure without any network use, so its text reaches
  // the dialog as the error.
  if (!settings.problem.isEmpty()) {
    got.code = kErrWebConnection;
    got.error = settings.problem;
  } else {
    got = client->Get(ServiceUrl(settings, QString::fromStdString(documentPath)), kWebTransferTimeoutMs,
                      kVersionDocumentLimit);
  }
  VersionDocument doc;
  // tooLarge is tested before the code, because an oversize answer also carries the connection
  // code. It is reported as unreadable (-1002), with no error text.
  if (got.tooLarge) {
    // Not the two short lines of a version document.
    outcome.code = kErrWebDocument;
  } else if (got.code < 0) {
    outcome.code = kErrWebConnection;
    outcome.error = got.error.toStdString();
  } else {
    doc = ParseVersionDocument(got.body.toStdString());
    outcome.code = doc.code;
  }
  if (outcome.code < 0) {
    if (quiet) return outcome;
    std::string text;
    if (outcome.code == kErrWebConnection) {
      text = std::string("Error connecting to NOVRA Group's version check service.\n") +
             "This feature requires your computer to be connected \n" + "to the internet.\n" +
             "\n\nPlease make a connection to the internet and try again.";
      if (!outcome.error.empty()) text += "\n\nError: " + outcome.error;
    } else {
      text = std::string("Error parsing the version information returned by \n") +
             "NOVRA Group's version check service.\n" + "[error " + std::to_string(outcome.code) + "]" +
             "\n\nPlease try again or contact NOVRA for help.";
    }
    // Kind 1 shows the failure as an error, with a single OK button.
    dialogs->ShowWebDialog(text, "Version Check Error", false, 1);
    return outcome;
  }

  outcome.version = doc.version;
  outcome.link = doc.link;
  // Versions are in hundredths, so a current 107 against the document's 108 offers the newer one.
  if (currentVersion < doc.version) {
    const std::string text =
        doc.download ? "There is newer version of " + productText + " available for download." +
                           "\n\nWould you like to download this new version with your web browser now?"
                     : "There is information about a newer version of " + productText + "\navailable at " + doc.link +
                           "\n\nWould you like to visit this page with your web browser now?";
    // The && opens the browser only after Yes; if the browser fails to start, the link is shown
    // for typing in by hand.
    if (dialogs->ShowWebDialog(text, "New Version Available", true, 2) && !dialogs->OpenInBrowser(doc.link)) {
      dialogs->ShowWebDialog(productText + " had trouble launching your web browser.\n" +
                                 "Please try manually going to:\n" + doc.link,
                             "Web Browser Launch Error", false, 0);
    }
  } else if (!quiet && currentVersion == doc.version) {
    dialogs->ShowWebDialog("You are using the latest version of " + productText + ".", "Version Finder", false, 2);
  } else if (!quiet) {
    dialogs->ShowWebDialog("You are running a newer version of " + productText +
                               "\nthan is available from NOVRA Group's web site.",
                           "Version Finder", false, 2);
  }
  return outcome;
}

}  // namespace orlo
