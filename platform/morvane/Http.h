// The least HTTP client the cloud code needs, over Qt Network. One
// QNetworkAccessManager lives on the main thread; every completion runs
// there, exactly once, whatever the outcome.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace morvane {

// Header fields in the order they are set.
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
  HttpRequest() = default;
  HttpRequest(QByteArray m, QUrl u, HeaderList h = {}, std::optional<QByteArray> b = std::nullopt)
      : method(std::move(m)), url(std::move(u)), headers(std::move(h)), body(std::move(b)) {}
  QByteArray method = "GET";
  QUrl url;
  HeaderList headers;
  std::optional<QByteArray> body;  // none: no body is set
  int timeoutMs = 0;               // 0: the setting in force
};

struct HttpReply {
  int status = 0;          // HTTP status; 0 when no response arrived
  HeaderList headers;      // response header fields
  QByteArray body;         // response body (also for error statuses)
  QString errorText;       // transport error, empty when a response arrived
};

using HttpCompletion = std::function<void(const HttpReply&)>;

// The manager of the main thread (created on first use, owned by the
// application object).
QNetworkAccessManager& network();

// Sends the request. False when the URL is not a valid http(s) address:
// nothing is sent and the completion is never called. Otherwise the
// completion runs once, later, on the main thread. Redirects are followed
// only within the same origin. Called from another thread, it waits until
// the main thread has started the request (so that thread must not be
// waiting for the caller).
bool send(const HttpRequest& request, HttpCompletion completion);

// Progress of a running exchange, for downloads that report milestones.
struct HttpStreamHandlers {
  std::function<void(int status, qint64 contentLength)> response;  // header arrived
  std::function<void(const QByteArray& chunk)> data;               // body bytes arrived
  HttpCompletion finished;                                          // once, at the end
};
// Like send, with the body delivered in chunks; the reply's body is empty.
// The returned handle aborts the exchange (its finished handler is then
// not called).
class StreamHandle {
 public:
  StreamHandle() = default;
  explicit StreamHandle(std::function<void()> abort) : abort_(std::move(abort)) {}
  void abort() {
    if (abort_) std::exchange(abort_, nullptr)();
  }
  explicit operator bool() const { return static_cast<bool>(abort_); }

 private:
  std::function<void()> abort_;
};
StreamHandle sendStreaming(const HttpRequest& request, HttpStreamHandlers handlers);

}  // namespace morvane
