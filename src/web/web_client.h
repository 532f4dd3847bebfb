// The one HTTP client of the web window: GET and POST that block their
// caller in a local event loop (so the window keeps painting), with the
// client settings of the maker's service: the Accept header
// "text/html, */*", the user agent "Mozilla/3.0 (compatible; Indy Library)",
// no proxy. TLS is Qt's; a certificate error is a failure like any other,
// never ignored.
//
// A GET follows redirects only on the service it asked (same scheme, host
// and port); a POST follows none, so a form never reaches a host it was not
// meant for. A POST is sent once: when the connection ends after the body
// went out and before an answer came, the failure is reported, never
// resent by the network layer (the service may have acted on it).
//
// Every failure (name not resolved, refused, time-out, TLS, an HTTP error
// status, a redirect not followed, an answer over its size bound) is one
// result, kErrWebConnection (-1001), with the message the operator is shown.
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

class QNetworkReply;

namespace orlo {

// No answer within this time (no bytes moving) is a failure.
constexpr int kWebTransferTimeoutMs = 30000;
// A transfer that keeps moving but has not finished after this many times
// the transfer time-out is ended too.
constexpr int kWebTransferGuardFactor = 4;

struct WebResult {
  int32_t code = 0;  // 1, or kErrWebConnection
  QByteArray body;   // empty when the transfer was ended
  QString error;     // the message for the operator, empty on success
  int httpStatus = 0;
  bool tooLarge = false;  // the answer passed its size bound and was dropped
};

class WebClient : public QObject {
  Q_OBJECT
 public:
  explicit WebClient(QObject* parent = nullptr);

  // Sending progress of a POST: (sent, total); total 0 when unknown.
  using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

  // maxBytes: the largest answer taken (-1: any size); a larger one ends
  // the transfer as soon as it is seen.
  WebResult Get(const QUrl& url, int timeoutMs = kWebTransferTimeoutMs, qint64 maxBytes = -1);
  // Posts body with its content type ("multipart/form-data; boundary=...").
  WebResult Post(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
                 const UploadProgress& progress = {}, int timeoutMs = kWebTransferTimeoutMs);
  // Ends a running transfer (the caller's wait returns with a failure).
  void Disconnect();
  bool Busy() const { return !running_.isNull(); }

 private:
  // Why the client itself ended the running transfer.
  enum class Ended { kNot, kDisconnected, kGuard, kTooLarge, kRedirect };

  WebResult Wait(QNetworkReply* reply, int timeoutMs, qint64 maxBytes);
  void End(Ended why);

  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> running_;
  Ended ended_ = Ended::kNot;
  QUrl refusedRedirect_;
};

}  // namespace orlo
