// One download with progress milestones: the body is gathered in memory,
// the progress block runs each time the whole-percent value has grown by at
// least the threshold, and the completion block runs once at the end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "morvane/Http.h"

namespace zuzara {

// A failed download: a transport error, or a status other than 200 with
// the domain "world", the status as the code and the body as the text.
struct ConnectionError {
  QString domain;
  int code = 0;
  QString localizedDescription;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using ProgressBlock = std::function<void(Connection&)>;
  using CompletionBlock = std::function<void(Connection&, const std::optional<ConnectionError>&)>;

  static std::shared_ptr<Connection> connectionWithURL(const QUrl& url, ProgressBlock progress,
                                                       CompletionBlock completion);
  static std::shared_ptr<Connection> connectionWithRequest(const morvane::HttpRequest& request,
                                                           ProgressBlock progress, CompletionBlock completion);
  ~Connection();

  // Starts the exchange; the connection stays alive until it ends.
  void start();
  // Forgets the blocks and the data and abandons the exchange.
  void stop();

  QUrl url;
  morvane::HttpRequest urlRequest;
  qint64 contentLength = 0;
  QByteArray downloadData;
  quint64 progressThreshold = 1;  // whole percent between progress calls
  float previousMilestone = 0;
  int statusCode = 0;
  ProgressBlock progressBlock;
  CompletionBlock completionBlock;

  bool isRunning() const { return static_cast<bool>(handle_); }
  // Bytes received against "Content-Length", in percent (0 when unknown;
  // above 100 when more arrives than announced).
  float percentComplete() const;

  // The steps of an exchange, as the transport reports them.
  void didReceiveResponse(int status, qint64 length);
  void didReceiveData(const QByteArray& chunk);
  void didFailWithError(const ConnectionError& error);
  void didFinishLoading();

 private:
  Connection() = default;
  morvane::StreamHandle handle_;
};

}  // namespace zuzara
