// The window's web commands: the version check (quietly after start-up and
// from the Help menu) and the feedback form. The web layer plugs in here;
// without it the window tells the operator that the web service is not
// available.
#pragma once

#include <cstdint>
#include <string>

#include "gui/web_window.h"

namespace orlo {

class WebCommands {
 public:
  virtual ~WebCommands() = default;

  // Asks the maker's web service for the newest firmware of the product.
  // quiet: the start-up check, which says nothing unless a newer version
  // exists. title is the window caption for the check's own dialogs.
  virtual void CheckForNewerFirmware(uint32_t imageVersion, const std::string& versionUrlPath, bool quiet,
                                     const std::string& title) = 0;
  // Opens the feedback form with the values the main window hands it.
  virtual void SendFeedback(const FeedbackLaunch& launch) = 0;
};

}  // namespace orlo
