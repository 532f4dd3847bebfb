#include "web/version_check.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <QUrl>

#include "web/web_client.h"
#include "web/web_settings.h"

namespace orlo {
namespace {

constexpr size_t kMaxLinkChars = 999;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string TrimEnd(std::string text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

// The whole number the text is, or 0 when it is not one.
long WholeNumber(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return (end && *end == '\0') ? v : 0;
}

bool IsWebAddress(const std::string& link) {
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

DialogKind WebDialogKind(int kind) {
  switch (kind) {
    case 1: return DialogKind::kError;
    case 2: return DialogKind::kInformation;
    case 3: return DialogKind::kConfirmation;
    default: return DialogKind::kWarning;
  }
}

VersionDocument ParseVersionDocument(const std::string& text) {
  VersionDocument doc;
  doc.code = kErrWebDocument;
  const size_t at = text.find("http");
  if (at == std::string::npos) return doc;
  const std::string link = TrimEnd(text.substr(at, kMaxLinkChars));
  const std::string versionText = TrimEnd(text.substr(0, at == 0 ? 0 : at - 1));

  double value = static_cast<double>(WholeNumber(versionText));
  if (value < 10) {
    // A decimal such as 1.08, read with the point whatever the locale.
    char* end = nullptr;
    const double decimal = versionText.empty() ? 0 : std::strtod(versionText.c_str(), &end);
    if (versionText.empty() || !end || *end != '\0' || !std::isfinite(decimal)) return doc;
    value = decimal < 100 ? decimal * 100 : decimal;
  }
  if (value < 0 || value > 4294967295.0) return doc;
  if (!IsWebAddress(link)) return doc;
  doc.version = static_cast<uint32_t>(std::floor(value + 0.5));
  doc.link = link;
  doc.download = link.find(".exe") != std::string::npos;
  doc.code = 1;
  return doc;
}

VersionCheckOutcome WebVersionCheck(WebClient* client, const WebSettings& settings, WebDialogs* dialogs,
                                    uint32_t currentVersion, const std::string& documentPath, bool quiet,
                                    const std::string& productText) {
  VersionCheckOutcome outcome;
  if (documentPath.empty() || currentVersion == 0) return outcome;

  const WebResult got = client->Get(ServiceUrl(settings, QString::fromStdString(documentPath)));
  VersionDocument doc;
  if (got.code < 0) {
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
    dialogs->ShowWebDialog(text, "Version Check Error", false, 1);
    return outcome;
  }

  outcome.version = doc.version;
  outcome.link = doc.link;
  if (currentVersion < doc.version) {
    const std::string text =
        doc.download ? "There is newer version of " + productText + " available for download." +
                           "\n\nWould you like to download this new version with your web browser now?"
                     : "There is information about a newer version of " + productText + "\navailable at " + doc.link +
                           "\n\nWould you like to visit this page with your web browser now?";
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
