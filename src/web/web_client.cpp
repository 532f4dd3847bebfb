#include "web/web_client.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace orlo {
namespace {

QNetworkRequest MakeRequest(const QUrl& url, int timeoutMs) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
  request.setTransferTimeout(timeoutMs);
  return request;
}

}  // namespace

WebClient::WebClient(QObject* parent) : QObject(parent) {
  manager_.setProxy(QNetworkProxy::NoProxy);
}

WebResult WebClient::Get(const QUrl& url, int timeoutMs) {
  return Wait(manager_.get(MakeRequest(url, timeoutMs)), timeoutMs);
}

WebResult WebClient::Post(const QUrl& url, QHttpMultiPart* body, const UploadProgress& progress, int timeoutMs) {
  QNetworkReply* reply = manager_.post(MakeRequest(url, timeoutMs), body);
  body->setParent(reply);
  if (progress) {
    connect(reply, &QNetworkReply::uploadProgress, this,
            [progress](qint64 sent, qint64 total) { progress(sent, total < 0 ? 0 : total); });
  }
  return Wait(reply, timeoutMs);
}

void WebClient::Disconnect() {
  if (running_) running_->abort();
}

WebResult WebClient::Wait(QNetworkReply* reply, int timeoutMs) {
  running_ = reply;
  QEventLoop loop;
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The transfer time-out ends a stalled transfer; this one is only a
  // last guard for a reply that never finishes.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
  guard.start(timeoutMs * 4);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  WebResult result;
  result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.body = reply->readAll();
  if (reply->error() == QNetworkReply::NoError) {
    result.code = 1;
  } else {
    result.code = kErrWebConnection;
    result.error = reply->errorString();
    if (reply->error() == QNetworkReply::OperationCanceledError && result.error.isEmpty()) {
      result.error = QStringLiteral("The transfer was cancelled.");
    }
  }
  running_ = nullptr;
  reply->deleteLater();
  return result;
}

}  // namespace orlo
