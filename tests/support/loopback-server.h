// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a port the
// system chooses. It plays every cloud service from a per-test table
// {method, path -> status, headers, body, delay} and records each request
// (method, path, query, header fields, body). Nothing leaves the machine.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zuzara::testing {

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

struct LoopbackReply {
  LoopbackReply(int s = 200, HeaderPairs h = {}, QByteArray b = {}, int delay = 0, bool holdIt = false,
                bool hangUpNow = false)
      : status(s), headers(std::move(h)), body(std::move(b)), delayMs(delay), hold(holdIt), hangUp(hangUpNow) {}
  int status = 200;
  HeaderPairs headers;
  QByteArray body;
  int delayMs = 0;         // answer after this delay
  bool hold = false;       // never answer (the client times out)
  bool hangUp = false;     // close the connection without an answer
};

struct RecordedRequest {
  QByteArray method;
  QString path;   // as sent, percent-encoded
  QString query;  // after "?", as sent; empty when none
  HeaderPairs headers;
  QByteArray body;

  // The first field of this name (any letter case); empty when absent.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
  bool hasHeader(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
};

class LoopbackServer {
 public:
  using Handler = std::function<LoopbackReply(const RecordedRequest&)>;

  LoopbackServer() {
    server_ = std::make_unique<QTcpServer>();
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
  }
  ~LoopbackServer() {
    for (const QPointer<QTcpSocket>& s : sockets_)
      if (s) s->abort();
  }

  bool listening() const { return server_->isListening(); }
  quint16 port() const { return server_->serverPort(); }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  QString url(const QString& pathAndQuery) const { return origin() + pathAndQuery; }

  // Answers `method path` (path without the query) with a fixed reply or a
  // handler; a later route for the same pair replaces the earlier one.
  // Unknown routes get 404 with an empty body.
  void route(const QByteArray& method, const QString& path, LoopbackReply reply) {
    routes_[{method, path}] = [reply](const RecordedRequest&) { return reply; };
  }
  void route(const QByteArray& method, const QString& path, Handler handler) {
    routes_[{method, path}] = std::move(handler);
  }

  const std::vector<RecordedRequest>& requests() const { return requests_; }

  // A port on 127.0.0.1 where nobody listens (connections are refused).
  static quint16 refusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
  }

 private:
  void accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      sockets_.push_back(socket);
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        tryAnswer(socket, *buffer);
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void tryAnswer(QTcpSocket* socket, QByteArray& buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    request.path = QString::fromLatin1(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + length) return;  // body still arriving
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    requests_.push_back(request);
    const auto found = routes_.find({request.method, request.path});
    const LoopbackReply reply = found == routes_.end() ? LoopbackReply{404, {}, {}} : found->second(request);
    if (reply.hold) return;
    QPointer<QTcpSocket> guard(socket);
    auto answer = [guard, reply] {
      if (!guard) return;
      if (reply.hangUp) {
        guard->abort();
        return;
      }
      QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
      for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
      out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
      out += reply.body;
      guard->write(out);
      guard->disconnectFromHost();
    };
    if (reply.delayMs > 0)
      QTimer::singleShot(reply.delayMs, socket, answer);
    else
      answer();
  }

  static QByteArray reason(int status) {
    switch (status) {
      case 200: return "OK";
      case 201: return "Created";
      case 204: return "No Content";
      case 206: return "Partial Content";
      case 304: return "Not Modified";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 404: return "Not Found";
      case 500: return "Internal Server Error";
      default: return "Status";
    }
  }

  std::unique_ptr<QTcpServer> server_;
  std::map<std::pair<QByteArray, QString>, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<QPointer<QTcpSocket>> sockets_;
};

// Runs the event loop until the condition holds; false when it still does
// not after a generous limit (a guard against a hung test, not a timing).
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 30000) {
  QDeadlineTimer deadline(limitMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace zuzara::testing
