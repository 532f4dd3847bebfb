// Where the maker's web service is: one base address (scheme, host and
// port) for the version check and the feedback form, and the support
// address the feedback goes to when the operator names no representative.
// Defaults of our own, overridden by the preferences file ("WebServiceUrl",
// "SupportEmail" of organisation "Quorvel Devices, Inc", application
// "OrloBSL") and by the environment variable ORLOBSL_WEB_URL.
#pragma once

#include <QString>
#include <QUrl>

namespace orlo {

inline constexpr char kDefaultWebServiceUrl[] = "https://service.quorvel-devices.example";
inline constexpr char kDefaultSupportEmail[] = "support@quorvel-devices.example";
inline constexpr char kWebUrlVariable[] = "ORLOBSL_WEB_URL";

struct WebSettings {
  QUrl baseUrl;          // scheme, host and port; path ignored
  QString supportEmail;  // the default feedback recipient
  // Why the service cannot be used (a malformed ORLOBSL_WEB_URL), naming
  // the variable; empty when it can. baseUrl is then empty: nothing is
  // ever sent to another host in its place.
  QString problem;
};

// The settings in force: the environment over the preferences file over
// the defaults. A malformed address in the preferences (not http or https,
// no host) is passed over for the default; one in the environment is a
// problem, since whoever set it meant that service and no other.
WebSettings LoadWebSettings();

// The address of a path on the service ("/versionfinder/QHI-Firmware.txt").
QUrl ServiceUrl(const WebSettings& settings, const QString& path);

}  // namespace orlo
