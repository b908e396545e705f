/*
 * Turns an HttpRequest into a Qt network exchange and reports the result through callbacks. Both
 * ways of sending refuse an unusable URL first, then move to the main thread, start the request
 * there and connect the handlers before the event loop can deliver a signal. The plain one gathers
 * the body into a single reply, while the streaming one passes it on in pieces and gives back a
 * handle that can cut the exchange short. The shared manager is made on demand, and its creation
 * also registers the routine that takes it down at exit.
 */
#include "morvane/Http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <memory>

#include "morvane/ServiceSettings.h"

namespace morvane {
namespace {

bool isHttpUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QNetworkReply* start(const HttpRequest& request) {
  QNetworkRequest r(request.url);
  for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  // A positive time-out in the request wins; zero or less falls back to the setting in force.
  r.setTransferTimeout(request.timeoutMs > 0 ? request.timeoutMs : serviceSettings().timeoutMs);
  // An empty but present body still goes out as a body; only an absent one takes the call without
  // data.
  if (request.body) return network().sendCustomRequest(r, request.method, *request.body);
  return network().sendCustomRequest(r, request.method);
}

// An aborted reply is already closed, and reading a closed device would only raise a Qt warning.
QByteArray readRest(QNetworkReply* reply) { return reply->isOpen() ? reply->readAll() : QByteArray(); }

HttpReply replyOf(QNetworkReply* reply, bool withBody) {
  HttpReply out;
  // The status attribute decides whether a response arrived: a 404 gives status 404 and no
  // errorText, a refused connection gives status 0 and the transport's text.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid()) {
    out.status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) out.headers.append({name, value});
    if (withBody) out.body = readRest(reply);
  } else {
    out.errorText = reply->errorString();
  }
  return out;
}

// Runs f on the main thread (at once when already there).
void onMainThread(std::function<void()> f) {
  // The wait lets callers capture their locals by reference. The direct call is needed because a
  // blocking queued call to the current thread would deadlock.
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread())
    f();
  else
    QMetaObject::invokeMethod(app, std::move(f), Qt::BlockingQueuedConnection);
}

}  // namespace

namespace {
QPointer<QNetworkAccessManager> the_manager;

// At the end of the application: requests still under way are abandoned
// and the manager goes while the event loop can still end its connections
// (left to the application's destructor, its network thread's objects stay
// behind).
void close_network() {
  if (!the_manager) return;
  // Aborting makes a pending reply emit finished, so its completion still runs before the manager
  // goes.
  for (QNetworkReply* reply : the_manager->findChildren<QNetworkReply*>()) reply->abort();
  delete the_manager.data();
  // Replies marked with deleteLater are freed here, since no event loop will come round to do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}
}  // namespace

QNetworkAccessManager& network() {
  QPointer<QNetworkAccessManager>& manager = the_manager;
  if (!manager) {
    manager = new QNetworkAccessManager(QCoreApplication::instance());
    if (QCoreApplication::instance()) qAddPostRoutine(close_network);
    // Requests made by others on this manager (the sign-in's token
    // exchange) end too.
    manager->setTransferTimeout(serviceSettings().timeoutMs);
  }
  return *manager;
}

bool send(const HttpRequest& request, HttpCompletion completion) {
  if (!isHttpUrl(request.url)) return false;
  onMainThread([&] {
    QNetworkReply* reply = start(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
      reply->deleteLater();
      const HttpReply out = replyOf(reply, true);
      if (completion) completion(out);
    });
  });
  return true;
}

StreamHandle sendStreaming(const HttpRequest& request, HttpStreamHandlers handlers) {
  if (!isHttpUrl(request.url)) return {};
  QPointer<QNetworkReply> handle;
  QPointer<QObject> ours;  // receiver of our connections only
  onMainThread([&] {
    QNetworkReply* reply = start(request);
    auto* context = new QObject(reply);
    handle = reply;
    ours = context;
    // The three connections below share one set of handlers, which lives until the last of them is
    // dropped.
    auto h = std::make_shared<HttpStreamHandlers>(std::move(handlers));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [reply, h] {
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (!status.isValid() || !h->response) return;
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      h->response(status.toInt(), length.isValid() ? length.toLongLong() : 0);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, h] {
      const QByteArray chunk = readRest(reply);
      if (h->data && !chunk.isEmpty()) h->data(chunk);
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, h] {
      reply->deleteLater();
      // Bytes that came after the last readyRead are delivered first, so finished comes after all
      // data.
      const QByteArray rest = readRest(reply);
      if (h->data && !rest.isEmpty()) h->data(rest);
      if (h->finished) h->finished(replyOf(reply, false));
    });
  });
  return StreamHandle([handle, ours] {
    if (!handle) return;
    // Must come before the abort, which emits finished and would otherwise call the caller's
    // handler.
    delete ours.data();  // drops our handlers, not Qt's own connections
    handle->abort();
    // The deleted context also held the deleteLater of the finished handler, so the reply is
    // released here.
    handle->deleteLater();
  });
}

}  // namespace morvane
