#include "web/web_settings.h"

#include <QSettings>
#include <QtGlobal>

namespace orlo {
namespace {

bool Usable(const QUrl& url) {
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

}  // namespace

WebSettings LoadWebSettings() {
  WebSettings settings;
  settings.baseUrl = QUrl(QString::fromLatin1(kDefaultWebServiceUrl));
  settings.supportEmail = QString::fromLatin1(kDefaultSupportEmail);

  QSettings store(QStringLiteral("Quorvel Devices, Inc"), QStringLiteral("OrloBSL"));
  const QUrl stored(store.value(QStringLiteral("WebServiceUrl")).toString());
  if (Usable(stored)) settings.baseUrl = stored;
  const QString email = store.value(QStringLiteral("SupportEmail")).toString();
  if (email.contains('@')) settings.supportEmail = email;

  const QUrl fromEnvironment(qEnvironmentVariable(kWebUrlVariable));
  if (Usable(fromEnvironment)) settings.baseUrl = fromEnvironment;
  return settings;
}

QUrl ServiceUrl(const WebSettings& settings, const QString& path) {
  QUrl url = settings.baseUrl;
  url.setPath(path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

}  // namespace orlo
