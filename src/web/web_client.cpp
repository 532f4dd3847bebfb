#include "web/web_client.h"

#include <cstring>

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace orlo {
namespace {

QNetworkRequest MakeRequest(const QUrl& url, int timeoutMs) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
  request.setTransferTimeout(timeoutMs);
  return request;
}

// Same scheme, host and port: a redirect that stays on the service.
bool SameService(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}

QString Seconds(int ms) { return QString::number((ms + 999) / 1000); }

// The body of a POST, readable once. Rewinding it is allowed until its
// first byte has been read (a connection that could not be made may be
// tried again) and refused after that: the network layer then reports the
// failure instead of sending the same request a second time by itself.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(const QByteArray& data, QObject* parent) : QIODevice(parent), data_(data) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return data_.size(); }
  bool seek(qint64 position) override {
    if (started_ && position < pos()) return false;
    return QIODevice::seek(position);
  }
  bool reset() override { return seek(0); }

 protected:
  qint64 readData(char* out, qint64 maxSize) override {
    const qint64 count = qMin(maxSize, data_.size() - pos());
    if (count <= 0) return count < 0 ? -1 : 0;
    std::memcpy(out, data_.constData() + pos(), static_cast<size_t>(count));
    started_ = true;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  bool started_ = false;
};

}  // namespace

WebClient::WebClient(QObject* parent) : QObject(parent) {
  manager_.setProxy(QNetworkProxy::NoProxy);
}

WebResult WebClient::Get(const QUrl& url, int timeoutMs, qint64 maxBytes) {
  QNetworkRequest request = MakeRequest(url, timeoutMs);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = manager_.get(request);
  connect(reply, &QNetworkReply::redirected, this, [this, reply, url](const QUrl& target) {
    const QUrl next = reply->url().resolved(target);
    if (SameService(url, next)) {
      emit reply->redirectAllowed();
      return;
    }
    refusedRedirect_ = next;
    End(Ended::kRedirect);
  });
  return Wait(reply, timeoutMs, maxBytes);
}

WebResult WebClient::Post(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
                          const UploadProgress& progress, int timeoutMs) {
  QNetworkRequest request = MakeRequest(url, timeoutMs);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  // With its length given and buffering off, the network layer reads the
  // body from OneShotBody itself rather than from a copy it could rewind.
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  // HTTP/1.1, where a connection lost after the body is what the body's
  // refusal to rewind turns into a reported failure.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  auto* device = new OneShotBody(body, nullptr);
  QNetworkReply* reply = manager_.post(request, device);
  device->setParent(reply);
  if (progress) {
    connect(reply, &QNetworkReply::uploadProgress, this,
            [progress](qint64 sent, qint64 total) { progress(sent, total < 0 ? 0 : total); });
  }
  return Wait(reply, timeoutMs, -1);
}

void WebClient::Disconnect() { End(Ended::kDisconnected); }

void WebClient::End(Ended why) {
  if (!running_) return;
  if (ended_ == Ended::kNot) ended_ = why;
  running_->abort();
}

WebResult WebClient::Wait(QNetworkReply* reply, int timeoutMs, qint64 maxBytes) {
  running_ = reply;
  ended_ = Ended::kNot;
  refusedRedirect_.clear();
  QEventLoop loop;
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (maxBytes >= 0) {
    connect(reply, &QNetworkReply::downloadProgress, this, [this, maxBytes](qint64 received, qint64 total) {
      if (received > maxBytes || total > maxBytes) End(Ended::kTooLarge);
    });
  }
  // The transfer time-out ends a stalled transfer; this one ends a transfer
  // that keeps trickling without ever finishing.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, this, [this] { End(Ended::kGuard); });
  guard.start(timeoutMs * kWebTransferGuardFactor);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  WebResult result;
  result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An ended reply is closed: there is nothing to read.
  if (reply->isOpen()) result.body = reply->readAll();
  // The whole answer may have come in one piece with the progress that
  // passed the bound: the reply then finished before it could be ended.
  if (maxBytes >= 0 && result.body.size() > maxBytes) ended_ = Ended::kTooLarge;
  const QNetworkReply::NetworkError error = reply->error();
  const bool redirect = result.httpStatus >= 300 && result.httpStatus < 400;
  if (error == QNetworkReply::NoError && !redirect && ended_ == Ended::kNot) {
    result.code = 1;
  } else {
    result.code = kErrWebConnection;
    result.error = reply->errorString();
    if (ended_ == Ended::kTooLarge) {
      result.tooLarge = true;
      result.error = QStringLiteral("The answer of the web service is larger than %1 bytes.").arg(maxBytes);
    } else if (ended_ == Ended::kGuard) {
      result.error = QStringLiteral("The web service did not finish its answer within %1 seconds.")
                         .arg(Seconds(timeoutMs * kWebTransferGuardFactor));
    } else if (ended_ == Ended::kDisconnected) {
      result.error = QStringLiteral("The transfer was cancelled.");
    } else if (ended_ == Ended::kRedirect || redirect) {
      // A redirect not followed: off the service (GET) or any (POST).
      QUrl target = refusedRedirect_;
      const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
      if (target.isEmpty() && !location.isEmpty()) target = reply->url().resolved(location);
      result.error = target.isEmpty()
                         ? QStringLiteral("The web service answered with a redirect (HTTP %1) without an address.")
                               .arg(result.httpStatus)
                         : QStringLiteral("The web service redirected the request to %1; it was not followed.")
                               .arg(target.toString());
    } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
      // Ended by nothing of ours: the transfer time-out.
      result.error = QStringLiteral("The web service did not answer within %1 seconds.").arg(Seconds(timeoutMs));
    } else if (error == QNetworkReply::ContentReSendError) {
      result.error = QStringLiteral(
          "The web service closed the connection without answering. The request was not sent again, as the "
          "service may have received it.");
    }
    if (ended_ != Ended::kNot || redirect) result.body.clear();
  }
  running_ = nullptr;
  reply->deleteLater();
  return result;
}

}  // namespace orlo
