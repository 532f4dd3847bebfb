// The version check: asks the maker's web service for the newest firmware
// updater of the product and offers to open its download or information
// page in the browser.
// The document it reads is described in version_document.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/operator_ui.h"
#include "web/version_document.h"

namespace orlo {

class WebClient;
struct WebSettings;

// The version document is two short lines; an answer larger than this is
// not one and is not read on (-1002).
inline constexpr int64_t kVersionDocumentLimit = 65536;

// The dialogs and the browser of the version check, given by the window or
// the command line.
class WebDialogs {
 public:
  virtual ~WebDialogs() = default;
  // kind: 0 warning, 1 error, 2 information, 3 confirmation. With yesNo the
  // buttons are Yes and No (true for Yes), else one OK.
  virtual bool ShowWebDialog(const std::string& text, const std::string& title, bool yesNo, int kind) = 0;
  // Opens an http or https address in the user's browser; false when the
  // browser could not be started.
  virtual bool OpenInBrowser(const std::string& link) = 0;
};

// The dialog kind of a web dialog's kind number (0 warning, 1 error, 2
// information, 3 confirmation; others warning).
DialogKind WebDialogKind(int kind);

struct VersionCheckOutcome {
  int32_t code = 0;                    // 1; -1001 the service could not be reached; -1002 unreadable; 0 not asked
  std::optional<uint32_t> version;     // the version found
  std::string error;                   // the client's message for -1001
  std::string link;
};

// The check of the window's menu command (quiet false) and of its start-up
// timer (quiet true: nothing is said unless a newer version exists). An
// empty path or a current version of 0 asks nothing; settings with a
// problem ask nothing either and fail with the problem as the message.
VersionCheckOutcome WebVersionCheck(WebClient* client, const WebSettings& settings, WebDialogs* dialogs,
                                    uint32_t currentVersion, const std::string& documentPath, bool quiet,
                                    const std::string& productText);

}  // namespace orlo
