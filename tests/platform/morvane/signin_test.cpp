// Sign-in with PKCE through a loopback redirect. The test plays the
// browser; the loopback server plays the authorization, token and
// user-info services and checks the verifier against the challenge.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include "app/cloud/cloud_fixture.h"
#include "morvane/Http.h"
#include "morvane/Keyring.h"
#include "morvane/SignIn.h"

namespace {

using morvane::SignInFlow;
using morvane::SignInOutcome;
using zuzara::testing::LoopbackReply;
using zuzara::testing::LoopbackServer;
using zuzara::testing::RecordedRequest;
using zuzara::testing::waitUntil;

// Runs the sign-in flow end to end in one process. SignInFlow::start hands the authorization
// address to the fixture's browser, which keeps the state, the challenge and the redirect address;
// a test then calls that address, and the flow trades the code for tokens at the fixture's token
// handler and fetches the user info. Restore and refresh enter at the token handler directly. Log
// messages are gathered in this shared list, which the fixture clears before each test and
// searches for secrets afterwards.
std::vector<QString>& logged() {
  static std::vector<QString> messages;
  return messages;
}

// Messages are only stored, not passed on to the previous handler, so they do not appear in the
// test output.
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { logged().push_back(message); }

// A raw GET on the redirect listener, with the Host field given; the
// status code of the answer (0 when none).
int rawGet(quint16 port, const QByteArray& target, const QByteArray& host) {
  // A plain socket lets the caller choose the request target and the Host field freely, which a
  // normal client would derive from the address.
  QTcpSocket socket;
  QByteArray answer;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
  socket.connectToHost(QHostAddress::LocalHost, port);
  // The socket buffers this until the connection is up, so there is no need to wait for it first.
  socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  // The end of the answer is recognised by the listener closing the connection.
  waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
  answer += socket.readAll();
  // "HTTP/1.1 " is 9 characters long, so the code is the 3 characters from position 9: "HTTP/1.1
  // 400 ..." gives 400.
  return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Settings, secret store and message handler are global to the process, so the fixture installs
// its own for each test and takes them out again.
class SignInTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    morvane::setServiceSettings(zuzara::testing::loopbackSettings(server));
    // The test keeps its own pointer to the store so that it can look at the saved token behind
    // the manager's back.
    store = std::make_shared<morvane::MemorySecretStore>();
    morvane::WebServicesManager::instance().setSecretStore(store);
    server.route("POST", "/authentication/v1/gettoken", [this](const RecordedRequest& r) { return token(r); });
    server.route("GET", "/userinfo",
                 LoopbackReply{200, {{"Content-Type", "application/json"}},
                               R"({"sub":"user-7","given_name":"Ada","family_name":"Lovelace"})"});
    logged().clear();
    // Installed last, so the messages of the setup calls above are not captured.
    previousHandler = qInstallMessageHandler(capture);
  }
  // The handler goes back first, so the search runs over a list that no longer grows. The manager
  // outlives the test, so it is logged out and its store removed, or the next test would begin
  // with a session.
  void TearDown() override {
    qInstallMessageHandler(previousHandler);
    for (const QString& message : logged())
      for (const char* secret : {"access-1", "refresh-1", "access-2", "refresh-2", "the-code"})
        EXPECT_FALSE(message.contains(secret)) << "a log line holds a secret: " << message.toStdString();
    morvane::WebServicesManager::instance().logout();
    morvane::WebServicesManager::instance().setSecretStore(nullptr);
    morvane::setServiceSettings({});
  }

  // The token endpoint: checks the exchange like a strict service would.
  LoopbackReply token(const RecordedRequest& r) {
    const QUrlQuery form(QString::fromUtf8(r.body));
    // Form values arrive percent-encoded; the redirect address, for one, equals the remembered one
    // only after full decoding.
    auto value = [&](const char* key) { return form.queryItemValue(key, QUrl::FullyDecoded); };
    const LoopbackReply refused{400, {{"Content-Type", "application/json"}}, R"({"error":"invalid_grant"})"};
    // The application is a public client: it must name itself, and sending a client secret counts
    // as an error.
    if (form.hasQueryItem("client_secret") || value("client_id") != "test-client") return refused;
    if (value("grant_type") == "refresh_token") {
      // A test changes acceptedRefresh to have the current refresh token refused.
      if (value("refresh_token") != acceptedRefresh) return refused;
      return {200, {{"Content-Type", "application/json"}},
              R"({"access_token":"access-2","token_type":"Bearer","expires_in":3600,"refresh_token":"refresh-2"})"};
    }
    // The exchange must repeat the redirect address from the authorization request, and the hash
    // of its verifier must equal the challenge the browser saw. This ties both requests to the
    // same attempt.
    const bool good = value("grant_type") == "authorization_code" && value("code") == "the-code" &&
                      value("redirect_uri") == redirect &&
                      morvane::pkceChallenge(value("code_verifier").toLatin1()) == challenge;
    if (!good) return refused;
    return {200, {{"Content-Type", "application/json"}},
            R"({"access_token":"access-1","token_type":"Bearer","expires_in":3600,"refresh_token":"refresh-1"})"};
  }

  // The browser: remembers the authorization page's parameters.
  morvane::BrowserOpener browser() {
    // Returning true tells the flow that the browser opened. The values are overwritten at each
    // start, so they belong to the latest attempt.
    return [this](const QUrl& url) {
      authorization = url;
      const QUrlQuery q(url);
      state = q.queryItemValue("state", QUrl::FullyDecoded);
      challenge = q.queryItemValue("code_challenge", QUrl::FullyDecoded).toLatin1();
      redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
      return true;
    };
  }

  // The caller must hold on to the returned flow while the sign-in runs. A null flow is reported
  // here together with its reason, but the test still has to stop by itself.
  std::unique_ptr<SignInFlow> start() {
    QString why;
    auto flow = SignInFlow::start(
        browser(),
        [this](const SignInOutcome& o) {
          // Counted rather than flagged, so that a second completion is noticed.
          ++completions;
          mainThread = mainThread && QThread::currentThread() == qApp->thread();
          outcome = o;
        },
        &why);
    EXPECT_TRUE(flow) << why.toStdString();
    return flow;
  }

  // Follows the redirect like a browser; the status of its answer.
  int redirectTo(const QString& query) {
    // Status 0 means no response, so -1 marks a request still under way. The wait also keeps this
    // local alive while the completion refers to it.
    int status = -1;
    morvane::send({"GET", QUrl(redirect + query)}, [&](const morvane::HttpReply& r) { status = r.status; });
    EXPECT_TRUE(waitUntil([&] { return status >= 0; }));
    return status;
  }

  std::size_t tokenRequests() const {
    std::size_t n = 0;
    // The comparison adds 1 for each matching request and 0 for the others.
    for (const auto& r : server.requests()) n += r.path == "/authentication/v1/gettoken";
    return n;
  }

  LoopbackServer server;
  std::shared_ptr<morvane::MemorySecretStore> store;
  QtMessageHandler previousHandler = nullptr;
  QUrl authorization;
  // The state and the redirect address come from the authorization page; acceptedRefresh is the
  // one refresh token the token handler takes.
  QString state, redirect, acceptedRefresh = "refresh-1";
  // Set from the authorization address and read by the token handler; overwriting it after the
  // start makes the verifier fail.
  QByteArray challenge;
  int completions = 0;
  bool mainThread = true;
  SignInOutcome outcome;
};

// The good path: first the parameters of the authorization request, then the redirect, then the
// session that results.
TEST_F(SignInTest, CodeWithPkceGivesTheSession) {
  auto flow = start();
  ASSERT_TRUE(flow);
  const QUrlQuery q(authorization);
  EXPECT_EQ(authorization.toString(QUrl::RemoveQuery), server.url("/authentication/v1/authorize"));
  EXPECT_EQ(q.queryItemValue("response_type"), "code");
  EXPECT_EQ(q.queryItemValue("client_id"), "test-client");
  EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
  // An S256 challenge is a SHA-256 hash of 32 bytes in base64url without padding, which is 43
  // characters.
  EXPECT_EQ(challenge.size(), 43);
  // The state has to be hard to guess, as it is what tells the real redirect from a forged one.
  EXPECT_GE(state.size(), 16);
  EXPECT_FALSE(q.hasQueryItem("client_secret"));
  EXPECT_EQ(redirect, flow->redirectUri());
  EXPECT_TRUE(redirect.startsWith("http://127.0.0.1:") && redirect.endsWith("/callback")) << redirect.toStdString();

  EXPECT_EQ(redirectTo("?code=the-code&state=" + QUrl::toPercentEncoding(state)), 200);
  ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
  // A few more passes let a repeated completion show itself before the count is checked.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(mainThread);
  EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
  auto& manager = morvane::WebServicesManager::instance();
  EXPECT_EQ(manager.accessToken(), "access-1");
  // Writing to the store is asynchronous, so the saved token is waited for and not expected at
  // once.
  EXPECT_TRUE(waitUntil([&] { return store->peek(morvane::refreshTokenKey) == "refresh-1"; }));
  EXPECT_EQ(manager.userInfo().value("given_name").toString(), "Ada");
  // The user-info request comes last and must carry the new access token.
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer access-1");
  // The redirect takes one answer only.
  EXPECT_NE(redirectTo("?code=the-code&state=" + QUrl::toPercentEncoding(state)), 200);
}

TEST_F(SignInTest, AForgedOrStrayRedirectIsRefused) {
  auto flow = start();
  ASSERT_TRUE(flow);
  const quint16 port = QUrl(redirect).port();
  // The listener compares the Host field with exactly this address and port; even "localhost" with
  // the right port is refused.
  const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
  // The path and host cases carry the right code and state, so only the part under test can be the
  // reason for the refusal.
  const QByteArray goodQuery = "?code=the-code&state=" + QUrl::toPercentEncoding(state);
  struct Case {
    const char* name;
    QByteArray target, host;
    int status;
  };
  // An unknown path gives 404; a wrong state, Host field or form of target gives 400. The path
  // must match in full, so neither /callback/x nor /callbackx passes.
  const Case cases[] = {
      {"wrong state", "/callback?code=the-code&state=forged", host, 400},
      {"no state", "/callback?code=the-code", host, 400},
      {"longer path", "/callback/x" + goodQuery, host, 404},
      {"path prefix", "/callbackx" + goodQuery, host, 404},
      {"other path", "/favicon.ico", host, 404},
      {"other host name", "/callback" + goodQuery, "localhost:" + QByteArray::number(port), 400},
      {"other port", "/callback" + goodQuery, "127.0.0.1:1", 400},
      {"absolute target", "http://127.0.0.1:" + QByteArray::number(port) + "/callback" + goodQuery, host, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rawGet(port, c.target, c.host), c.status);
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // None of these requests may use up the code or end the attempt.
  EXPECT_EQ(tokenRequests(), 0u);
  EXPECT_EQ(completions, 0);
  // The real redirect still completes the sign-in.
  EXPECT_EQ(rawGet(port, "/callback" + goodQuery, host), 200);
  ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
  EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
}

TEST_F(SignInTest, FailuresEndTheAttemptOnce) {
  struct Case {
    const char* name;
    // The fixture is passed in so that each case can change its state and send the redirect after
    // the flow has started.
    std::function<void(SignInTest&)> act;
  };
  // The first case must replace the challenge after the start, because the browser sets it during
  // the start. The hash of the real verifier then no longer matches and the token handler answers
  // 400.
  const Case cases[] = {
      {"wrong verifier", [](SignInTest& t) { t.challenge = "not-the-challenge"; t.redirectTo("?code=the-code&state=" + QUrl::toPercentEncoding(t.state)); }},
      {"wrong code", [](SignInTest& t) { t.redirectTo("?code=other&state=" + QUrl::toPercentEncoding(t.state)); }},
      {"access denied", [](SignInTest& t) { t.redirectTo("?error=access_denied&state=" + QUrl::toPercentEncoding(t.state)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the count must go back to 0, or the wait below would end at
    // once.
    completions = 0;
    auto flow = start();
    ASSERT_TRUE(flow);
    c.act(*this);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.isEmpty());
    // A failed attempt leaves no session behind, neither in memory nor in the store.
    EXPECT_TRUE(morvane::WebServicesManager::instance().accessToken().isEmpty());
    EXPECT_TRUE(store->peek(morvane::refreshTokenKey).isEmpty());
  }
}

TEST_F(SignInTest, NoAttemptWithoutASafeConfiguration) {
  struct Case {
    const char* name;
    std::function<void(morvane::ServiceSettings&)> change;
    // What the browser opener returns; false stands for a browser that could not be started.
    bool opens;
  };
  // In the plain http case the addresses still point at the loopback server, but without the
  // test-only setting they no longer count as secure.
  const Case cases[] = {
      {"not configured", [](morvane::ServiceSettings& s) { s = {}; }, true},
      {"no client", [](morvane::ServiceSettings& s) { s.clientId.clear(); }, true},
      {"plain http", [](morvane::ServiceSettings& s) { s.allowLoopbackHttp = false; }, true},
      {"browser fails", [](morvane::ServiceSettings&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    morvane::ServiceSettings s = zuzara::testing::loopbackSettings(server);
    c.change(s);
    morvane::setServiceSettings(s);
    QString why;
    int opened = 0;
    // A refused start reports through the null flow and the reason text, and the completion stays
    // unused.
    auto flow = SignInFlow::start([&](const QUrl&) { return ++opened, c.opens; }, [&](const SignInOutcome&) { ++completions; },
                                  &why);
    EXPECT_FALSE(flow);
    EXPECT_FALSE(why.isEmpty());
    // The settings are checked before the browser opens: 0 calls for a bad configuration, 1 when
    // the browser itself fails.
    EXPECT_EQ(opened, c.opens ? 0 : 1);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(server.requests().empty());
  morvane::setServiceSettings({});
  QString why;
  SignInFlow::start(browser(), nullptr, &why);
  EXPECT_EQ(why, morvane::notConfiguredMessage());
}

TEST_F(SignInTest, RestoreAndRefresh) {
  // Nothing stored: nothing to restore, nothing sent.
  int done = 0;
  // Starts as a success, so the false below can only come from the completion.
  SignInOutcome restored{true, {}};
  // Even with nothing to restore the completion runs, so a caller can always wait for it.
  morvane::restoreSession([&](const SignInOutcome& o) { ++done, restored = o; });
  ASSERT_TRUE(waitUntil([&] { return done > 0; }));
  EXPECT_FALSE(restored.ok);
  EXPECT_TRUE(server.requests().empty());

  // A stored refresh token gives a fresh session and a new refresh token.
  bool written = false;
  store->write(morvane::refreshTokenKey, "refresh-1", [&](bool) { written = true; });
  // The write must be finished before the next restore, which reads this token.
  ASSERT_TRUE(waitUntil([&] { return written; }));
  done = 0;
  morvane::restoreSession([&](const SignInOutcome& o) { ++done, restored = o; });
  ASSERT_TRUE(waitUntil([&] { return done > 0; }));
  EXPECT_TRUE(restored.ok) << restored.error.toStdString();
  EXPECT_EQ(morvane::WebServicesManager::instance().accessToken(), "access-2");
  EXPECT_EQ(morvane::WebServicesManager::instance().userInfo().value("family_name").toString(), "Lovelace");
  // The server hands out a new refresh token with each refresh, so the stored one has to be
  // replaced: refresh-1 becomes refresh-2.
  EXPECT_TRUE(waitUntil([&] { return store->peek(morvane::refreshTokenKey) == "refresh-2"; }));

  // A refused refresh token is forgotten, also in the store.
  acceptedRefresh = "something else";
  done = 0;
  SignInOutcome refreshed{true, {}};
  // True means that a request was started; whether the refresh worked is known only in the
  // completion. Here refresh-2 is sent and refused with 400.
  ASSERT_TRUE(morvane::refreshSession([&](const SignInOutcome& o) { ++done, refreshed = o; }));
  ASSERT_TRUE(waitUntil([&] { return done > 0; }));
  EXPECT_FALSE(refreshed.ok);
  EXPECT_TRUE(morvane::WebServicesManager::instance().refreshToken().isEmpty());
  EXPECT_TRUE(morvane::WebServicesManager::instance().accessToken().isEmpty());
  EXPECT_TRUE(waitUntil([&] { return store->peek(morvane::refreshTokenKey).isEmpty(); }));
  EXPECT_FALSE(morvane::refreshSession(nullptr)) << "no refresh token: nothing is sent";
}

TEST(Pkce, VerifierAndChallenge) {
  // The example pair of the PKCE standard.
  EXPECT_EQ(morvane::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");  // RFC 7636 appendix B
  // Two pairs are made to show that the verifier is new each time.
  const auto a = morvane::makePkcePair(), b = morvane::makePkcePair();
  // 43 characters is the shortest verifier the standard permits.
  EXPECT_EQ(a.verifier.size(), 43);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_EQ(a.challenge, morvane::pkceChallenge(a.verifier));
}

}  // namespace
