#include "app/cloud/Connection.h"

#include <QDebug>
#include <cmath>

namespace zuzara {

std::shared_ptr<Connection> Connection::connectionWithURL(const QUrl& url, ProgressBlock progress,
                                                          CompletionBlock completion) {
  return connectionWithRequest({"GET", url}, std::move(progress), std::move(completion));
}

std::shared_ptr<Connection> Connection::connectionWithRequest(const morvane::HttpRequest& request,
                                                              ProgressBlock progress, CompletionBlock completion) {
  std::shared_ptr<Connection> c(new Connection);
  c->urlRequest = request;
  c->url = request.url;
  c->progressBlock = std::move(progress);
  c->completionBlock = std::move(completion);
  return c;
}

Connection::~Connection() { handle_.abort(); }

void Connection::start() {
  if (handle_) return;
  // The exchange keeps the connection alive until its end.
  std::shared_ptr<Connection> self = shared_from_this();
  morvane::HttpStreamHandlers handlers;
  handlers.response = [self](int status, qint64 length) { self->didReceiveResponse(status, length); };
  handlers.data = [self](const QByteArray& chunk) { self->didReceiveData(chunk); };
  handlers.finished = [self](const morvane::HttpReply& reply) {
    if (reply.status == 0)
      self->didFailWithError({QStringLiteral("network"), -1, reply.errorText});
    else
      self->didFinishLoading();
  };
  handle_ = morvane::sendStreaming(urlRequest, std::move(handlers));
  if (!handle_) didFailWithError({QStringLiteral("network"), -1, QStringLiteral("Invalid address")});
}

void Connection::stop() {
  handle_.abort();
  downloadData.clear();
  statusCode = 0;
  progressBlock = nullptr;
  completionBlock = nullptr;
  contentLength = 0;
}

float Connection::percentComplete() const {
  if (contentLength <= 0) return 0;
  return static_cast<float>(downloadData.size()) / static_cast<float>(contentLength) * 100.0f;
}

void Connection::didReceiveResponse(int status, qint64 length) {
  statusCode = status;
  contentLength = length > 0 ? length : 0;
  downloadData = QByteArray();
  downloadData.reserve(contentLength);
}

void Connection::didReceiveData(const QByteArray& chunk) {
  downloadData.append(chunk);
  const float p = std::floor(percentComplete());
  if (p - previousMilestone >= static_cast<float>(progressThreshold)) {
    previousMilestone = p;
    if (progressBlock) progressBlock(*this);
  }
}

void Connection::didFailWithError(const ConnectionError& error) {
  qWarning().noquote() << "Connection has failed! Error -" << error.localizedDescription
                       << url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
  handle_ = {};
  if (CompletionBlock block = std::move(completionBlock)) block(*this, error);
}

void Connection::didFinishLoading() {
  handle_ = {};
  std::optional<ConnectionError> error;
  if (statusCode != 200)
    error = ConnectionError{QStringLiteral("world"), statusCode, QString::fromUtf8(downloadData)};
  if (CompletionBlock block = std::move(completionBlock)) block(*this, error);
}

}  // namespace zuzara
