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

  const QString fromEnvironment = qEnvironmentVariable(kWebUrlVariable).trimmed();
  if (fromEnvironment.isEmpty()) return settings;
  const QUrl url(fromEnvironment, QUrl::StrictMode);
  if (Usable(url)) {
    settings.baseUrl = url;
  } else {
    settings.baseUrl = QUrl();
    settings.problem = QStringLiteral("%1 is not a web address: \"%2\". Give the service's address with its "
                                      "scheme, for example http://127.0.0.1:8080.")
                           .arg(QLatin1String(kWebUrlVariable), fromEnvironment);
  }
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
