// The one HTTP client of the web window: GET and multipart POST that block
// their caller in a local event loop (so the window keeps painting), with
// the client settings of the maker's service: redirects followed, the
// Accept header "text/html, */*", the user agent
// "Mozilla/3.0 (compatible; Indy Library)", no proxy. TLS is Qt's; a
// certificate error is a failure like any other, never ignored.
//
// Every failure (name not resolved, refused, time-out, TLS, an HTTP error
// status) is one result, kErrWebConnection (-1001), with the message the
// operator is shown.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "web/web_codes.h"

class QHttpMultiPart;
class QNetworkReply;

namespace orlo {

// No answer within this time (no bytes moving) is a failure.
constexpr int kWebTransferTimeoutMs = 30000;

struct WebResult {
  int32_t code = 0;  // 1, or kErrWebConnection
  QByteArray body;
  QString error;     // the message for the operator, empty on success
  int httpStatus = 0;
};

class WebClient : public QObject {
  Q_OBJECT
 public:
  explicit WebClient(QObject* parent = nullptr);

  // Sending progress of a POST: (sent, total); total 0 when unknown.
  using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

  WebResult Get(const QUrl& url, int timeoutMs = kWebTransferTimeoutMs);
  // Takes the body (its parent becomes the reply).
  WebResult Post(const QUrl& url, QHttpMultiPart* body, const UploadProgress& progress = {},
                 int timeoutMs = kWebTransferTimeoutMs);
  // Ends a running transfer (the caller's wait returns with a failure).
  void Disconnect();
  bool Busy() const { return !running_.isNull(); }

 private:
  WebResult Wait(QNetworkReply* reply, int timeoutMs);

  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> running_;
};

}  // namespace orlo
