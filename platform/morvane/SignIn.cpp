/*
 * Signs the user in through the browser with the OAuth 2 authorization code flow and PKCE, and
 * renews the session with refresh tokens. An attempt listens on a loopback port, opens the
 * browser, checks the redirect that comes back and lets Qt's flow trade the code for tokens. New
 * tokens from a sign-in or a refresh pass through adopt, which gives them to WebServicesManager
 * and sets the timer for the next refresh. Restoring a session enters the same refresh path with
 * the token kept in the secret store.
 */
#include "morvane/SignIn.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthOobReplyHandler>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <climits>

#include "morvane/Http.h"
#include "morvane/Keyring.h"
#include "morvane/ServiceSettings.h"
#include "morvane/WebServicesManager.h"

namespace morvane {
namespace {

// The path of the loopback redirect.
const QString redirectPath = QStringLiteral("/callback");
// Bytes of randomness in a PKCE verifier (43 characters once encoded) and
// in a state value.
constexpr int verifierBytes = 32;
// 24 bytes encode to exactly 32 characters, with no padding to drop.
constexpr int stateBytes = 24;
// A request on the redirect larger than this is not a browser's redirect.
constexpr qsizetype maxRedirectRequest = 16 * 1024;

QByteArray randomUrlSafe(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  // The system generator draws from the operating system's random source; a seeded generator would
  // make states and verifiers predictable.
  for (char& c : raw) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString page(const QString& text) {
  return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ZuzaraApp</title></head>"
                        "<body><p>%1</p></body></html>")
      .arg(text.toHtmlEscaped());
}

void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text) {
  // Encoded before the header is built, because Content-Length counts bytes and not characters.
  const QByteArray body = page(text).toUtf8();
  socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  // Closes only after the pending bytes are written; the disconnected signal then deletes the
  // socket.
  socket->disconnectFromHost();
}

// The tokens of a token-endpoint reply; the reason when there are none.
struct TokenReply {
  QString access, refresh;
  std::optional<qint64> expiresIn;
  QString error;
};

// The checks run from the least usable answer to the most. Status 0 means no response, and a 503
// with an HTML page is reported as unreadable. A JSON object with an error field is a refusal even
// under status 200, and a 503 with an empty object gives the status itself as the reason.
TokenReply parseTokenReply(int status, const QByteArray& body) {
  TokenReply out;
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  const QJsonObject object = doc.object();
  if (status == 0) {
    out.error = QStringLiteral("The sign-in service could not be reached.");
  } else if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    out.error = QStringLiteral("The sign-in service sent an answer that cannot be read (status %1).").arg(status);
  } else if (object.contains("error") || status != 200) {
    out.error = QStringLiteral("The sign-in service refused the request (%1).")
                    .arg(object.value("error").toString(QString::number(status)));
  } else if (object.value("access_token").toString().isEmpty()) {
    out.error = QStringLiteral("The sign-in service sent no access token.");
  } else {
    out.access = object.value("access_token").toString();
    out.refresh = object.value("refresh_token").toString();
    // A lifetime that is absent or not a number stays unset, and scheduleRefresh then sets no
    // timer.
    if (object.value("expires_in").isDouble()) out.expiresIn = object.value("expires_in").toInteger();
  }
  return out;
}

bool secure(const QString& address) { return isSecureServiceUrl(QUrl(address), serviceSettings()); }

// Proactive refresh a minute before the access token expires.
void scheduleRefresh(std::optional<qint64> expiresIn);

void adopt(const TokenReply& reply) {
  WebServicesManager::instance().adoptTokens(reply.access, reply.refresh, reply.expiresIn);
  scheduleRefresh(reply.expiresIn);
}

// The loopback redirect: a one-shot HTTP listener on 127.0.0.1 that takes
// exactly one GET of the redirect path carrying this attempt's state, and
// reads the token-endpoint reply itself (so nothing of it reaches a log).
class RedirectHandler : public QOAuthOobReplyHandler {
 public:
  std::function<QString()> expectedState;
  std::function<void(const TokenReply&)> tokenReply;

  bool listen() {
    // Port 0 lets the system pick a free port. It is remembered because serverPort gives 0 once
    // the listener has closed, while callback must still name it.
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    return server_.isListening();
  }
  // The same address after the listener has closed (the token request
  // names it again).
  QString callback() const override { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(redirectPath); }

 protected:
  void networkReplyFinished(QNetworkReply* reply) override {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const TokenReply parsed = parseTokenReply(status.isValid() ? status.toInt() : 0,
                                              reply->isOpen() ? reply->readAll() : QByteArray());
    if (parsed.error.isEmpty()) {
      // Keeps the flow's own state in step (it becomes "granted").
      Q_EMIT tokensReceived({{"access_token", parsed.access},
                             {"refresh_token", parsed.refresh},
                             {"expires_in", parsed.expiresIn ? QVariant(*parsed.expiresIn) : QVariant()}});
    }
    // Comes after tokensReceived, so the flow is already up to date when the attempt acts on the
    // tokens.
    if (tokenReply) tokenReply(parsed);
  }

 private:
  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
    }
  }

  void read(QTcpSocket* socket) {
    // A request may arrive in several pieces, so each socket collects its own bytes until the
    // blank line that ends the header.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (buffer.size() > maxRedirectRequest) {
      buffers_.remove(socket);
      socket->abort();
      return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    // Copied out before the removal below, which would leave the reference buffer dangling. The
    // carriage returns left at the line ends are trimmed in handle.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffers_.remove(socket);
    handle(socket, lines);
  }

  void handle(QTcpSocket* socket, const QList<QByteArray>& lines) {
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    QByteArray host;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      if (line.toLower().startsWith("host:")) host = line.mid(5).trimmed();
    }
    const QUrl target = QUrl::fromEncoded(first.value(1), QUrl::StrictMode);
    // Exact match: this listener is scheme http, host 127.0.0.1 and its
    // port; the browser names the same host and port, and the path is the
    // redirect path itself.
    const QByteArray expectedHost = "127.0.0.1:" + QByteArray::number(port_);
    if (first.value(0) != "GET" || !target.isValid() || !target.isRelative() || host != expectedHost) {
      answer(socket, 400, "Bad Request", QStringLiteral("This address only takes the sign-in redirect."));
      return;
    }
    if (target.path(QUrl::FullyEncoded) != redirectPath) {
      answer(socket, 404, "Not Found", QStringLiteral("Not found."));
      return;
    }
    const QUrlQuery query(target);
    const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
    if (done_ || state.isEmpty() || !expectedState || state != expectedState()) {
      answer(socket, 400, "Bad Request", QStringLiteral("This sign-in answer was refused."));
      return;
    }
    // Closing the listener stops new connections only. Sockets accepted earlier can still send a
    // request, and this flag refuses them.
    done_ = true;
    server_.close();
    // Reached only with the right state, so a forged error answer cannot end the attempt either.
    if (query.hasQueryItem("error")) {
      answer(socket, 200, "OK", QStringLiteral("Sign-in was not completed. You can close this window."));
      if (tokenReply) {
        TokenReply refused;
        refused.error = QStringLiteral("The sign-in was refused (%1).")
                            .arg(query.queryItemValue("error", QUrl::FullyDecoded));
        tokenReply(refused);
      }
      return;
    }
    answer(socket, 200, "OK", QStringLiteral("Sign-in complete. You can close this window and return to ZuzaraApp."));
    QVariantMap values;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) values.insert(key, value);
    // Starts the flow's token request, whose reply comes back to this object in
    // networkReplyFinished.
    Q_EMIT callbackReceived(values);
  }

  QTcpServer server_;
  quint16 port_ = 0;
  QHash<QTcpSocket*, QByteArray> buffers_;
  bool done_ = false;
};

// The pointer clears itself when the object goes, also when the network manager, its parent, takes
// it along.
QPointer<QObject>& refreshContext() {
  static QPointer<QObject> context;
  return context;
}

void scheduleRefresh(std::optional<qint64> expiresIn) {
  // Deleting the context cancels the timer still pending, so at most one refresh is scheduled.
  // This also happens when the new tokens carry no lifetime.
  delete refreshContext().data();
  if (!expiresIn || *expiresIn <= 0) return;
  // A minute early, and never sooner than half the lifetime.
  const qint64 lead = std::min<qint64>(60, *expiresIn / 2);
  refreshContext() = new QObject(&network());
  // The delay is clamped because the timer takes an int of milliseconds, which ends at about 24.8
  // days.
  QTimer::singleShot(static_cast<int>(std::min<qint64>((*expiresIn - lead) * 1000, INT_MAX)), refreshContext().data(),
                     [] { refreshSession(nullptr); });
}

}  // namespace

QByteArray pkceChallenge(const QByteArray& verifier) {
  // Hashes the encoded verifier text as it is sent later, not the random bytes behind it. The
  // 32-byte digest encodes to 43 characters.
  return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

PkcePair makePkcePair() {
  PkcePair pair;
  pair.verifier = randomUrlSafe(verifierBytes);
  pair.challenge = pkceChallenge(pair.verifier);
  return pair;
}

struct SignInFlow::Impl {
  // Uses the shared manager, so the token request gets its transfer time-out.
  QOAuth2AuthorizationCodeFlow flow{&network()};
  RedirectHandler* handler = nullptr;  // owned by the flow
  PkcePair pkce = makePkcePair();
  SignInDone done;
  bool finished = false;
  // Answers still on their way check this before touching the attempt.
  std::shared_ptr<int> lifetime = std::make_shared<int>(0);

  void finish(const SignInOutcome& outcome) {
    if (finished) return;
    finished = true;
    // Moved into a local first, so the callable stays alive even if the callback destroys the
    // attempt.
    if (SignInDone d = std::move(done)) d(outcome);
  }
};

SignInFlow::SignInFlow() : impl_(std::make_unique<Impl>()) {}

// Without its callback, an attempt that is torn down early reports nothing.
SignInFlow::~SignInFlow() { impl_->done = nullptr; }

QString SignInFlow::redirectUri() const { return impl_->handler ? impl_->handler->callback() : QString(); }

// A null result means the attempt is already destroyed: the reason is in whyNot and done is not
// called. Otherwise the caller must keep the returned object, since destroying it ends the
// listener and the flow.
std::unique_ptr<SignInFlow> SignInFlow::start(const BrowserOpener& openBrowser, SignInDone done, QString* whyNot) {
  auto refuse = [whyNot](const QString& reason) {
    if (whyNot) *whyNot = reason;
    return nullptr;
  };
  const ServiceSettings& settings = serviceSettings();
  if (!settings.isCloudConfigured()) return refuse(notConfiguredMessage());
  if (!secure(settings.authorizeUrl) || !secure(settings.tokenUrl))
    return refuse(QStringLiteral("The sign-in addresses must use https."));
  std::unique_ptr<SignInFlow> attempt(new SignInFlow);
  Impl* impl = attempt->impl_.get();
  impl->done = std::move(done);
  impl->handler = new RedirectHandler;
  impl->handler->setParent(&impl->flow);
  // Must succeed before grant, because the redirect address sent to the browser contains the port
  // chosen here.
  if (!impl->handler->listen()) return refuse(QStringLiteral("The sign-in redirect cannot listen on this computer."));
  QOAuth2AuthorizationCodeFlow& flow = impl->flow;
  flow.setReplyHandler(impl->handler);
  flow.setClientIdentifier(settings.clientId);
  flow.setAuthorizationUrl(QUrl(settings.authorizeUrl));
  flow.setAccessTokenUrl(QUrl(settings.tokenUrl));
  flow.setScope(settings.scope);
  flow.setState(QString::fromLatin1(randomUrlSafe(stateBytes)));
  // The browser step carries only the hash and the token step the verifier itself, so a code
  // picked up from the redirect is of no use without this attempt's verifier.
  flow.setModifyParametersFunction([impl](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
    if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
      parameters->insert("code_challenge", impl->pkce.challenge);
      parameters->insert("code_challenge_method", "S256");
    } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
      parameters->insert("code_verifier", impl->pkce.verifier);
    }
  });
  impl->handler->expectedState = [impl] { return impl->flow.state(); };
  impl->handler->tokenReply = [impl](const TokenReply& reply) {
    if (!reply.error.isEmpty()) {
      impl->finish({false, reply.error});
      return;
    }
    // Adopted first, because fetchUserInfo takes the access token from WebServicesManager. Its
    // result is ignored: a sign-in without a profile still succeeds.
    adopt(reply);
    // This request belongs to the shared manager and can outlive the attempt, hence the weak
    // pointer beside the raw one.
    fetchUserInfo([impl, alive = std::weak_ptr<int>(impl->lifetime)](bool) {
      if (!alive.expired()) impl->finish({true, {}});
    });
  };
  bool opened = false;
  QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &flow,
                   [&opened, openBrowser](const QUrl& url) { opened = openBrowser && openBrowser(url); });
  flow.grant();
  // The handler refers to the local variable opened, so it must not stay connected after this
  // function returns. The signal is emitted inside grant, so the result is already known.
  QObject::disconnect(&flow, &QAbstractOAuth::authorizeWithBrowser, nullptr, nullptr);
  if (!opened) return refuse(QStringLiteral("The browser could not be opened for the sign-in."));
  return attempt;
}

// Returns false without calling done when there is nothing to send, so the caller must handle that
// case itself.
bool refreshSession(SignInDone done) {
  const ServiceSettings& settings = serviceSettings();
  const QString refresh = WebServicesManager::instance().refreshToken();
  if (!settings.isCloudConfigured() || !secure(settings.tokenUrl) || refresh.isEmpty()) return false;
  QUrlQuery form;
  form.addQueryItem("grant_type", "refresh_token");
  // Encoded by hand because QUrlQuery leaves a plus sign as it is, and a form decoder reads that
  // as a space: "a+b" must go out as "a%2Bb".
  form.addQueryItem("refresh_token", QString::fromLatin1(QUrl::toPercentEncoding(refresh)));
  form.addQueryItem("client_id", QString::fromLatin1(QUrl::toPercentEncoding(settings.clientId)));
  HttpRequest request("POST", QUrl(settings.tokenUrl),
                      {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
                      form.toString(QUrl::FullyEncoded).toUtf8());
  return send(request, [done = std::move(done)](const HttpReply& reply) {
    const TokenReply parsed = parseTokenReply(reply.status, reply.body);
    if (parsed.error.isEmpty()) {
      adopt(parsed);
    } else if (reply.status == 400 || reply.status == 401) {
      WebServicesManager::instance().logout();  // the refresh token is no longer good
    }
    if (done) done({parsed.error.isEmpty(), parsed.error});
  });
}

void restoreSession(SignInDone done) {
  SecretStore* store = WebServicesManager::instance().secretStore();
  if (!store || !serviceSettings().isCloudConfigured()) {
    if (done) done({false, {}});
    return;
  }
  store->read(QString::fromLatin1(refreshTokenKey), [done = std::move(done)](const QString& refresh) mutable {
    // Held before refreshSession runs, since that reads the token from WebServicesManager and not
    // from an argument.
    if (!refresh.isEmpty()) WebServicesManager::instance().holdRefreshToken(refresh);
    auto finish = [done](const SignInOutcome& outcome) {
      if (!outcome.ok) {
        if (done) done(outcome);
        return;
      }
      fetchUserInfo([done, outcome](bool) {
        if (done) done(outcome);
      });
    };
    // A refresh that could not start has not called finish, so it is called here with an empty
    // error: there was no session to restore, which is not a failure to show.
    if (refresh.isEmpty() || !refreshSession(finish)) finish({false, {}});
  });
}

bool fetchUserInfo(std::function<void(bool)> done) {
  const ServiceSettings& settings = serviceSettings();
  const QString token = WebServicesManager::instance().accessToken();
  if (token.isEmpty() || !secure(settings.userInfoUrl)) {
    // Unlike refreshSession, this calls done even when nothing is sent, so callers can wait for it
    // in either case.
    if (done) done(false);
    return false;
  }
  HttpRequest request("GET", QUrl(settings.userInfoUrl), {{"Authorization", "Bearer " + token.toUtf8()}});
  return send(request, [done = std::move(done)](const HttpReply& reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    const bool ok = reply.status == 200 && doc.isObject();
    if (ok) WebServicesManager::instance().setUserInfo(doc.object());
    if (done) done(ok);
  });
}

}  // namespace morvane
