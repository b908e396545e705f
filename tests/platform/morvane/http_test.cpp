// The HTTP client against the loopback server: statuses and bodies pass
// through unchanged, a missing response is status 0, every completion runs
// once on the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "morvane/Http.h"
#include "morvane/ServiceSettings.h"
#include "support/loopback-server.h"

namespace {

using zuzara::testing::LoopbackReply;
using zuzara::testing::LoopbackServer;
using zuzara::testing::waitUntil;

// Each test starts a fresh loopback server, routes one reply, sends a request through morvane and
// pumps the event loop with waitUntil until the completion has run. The buffered tests share this
// record: recorder() returns a completion that fills it in by reference, so the record must
// outlive the request. The count starts at 0 and serves both as the wait condition and as the
// check against a second call. The streaming tests use their own handlers and locals instead,
// because headers, data and the end arrive in separate calls.
struct Outcome {
  int calls = 0;
  bool onMainThread = true;
  morvane::HttpReply reply;
};

// The thread flag is and-ed with its old value, so one call on a wrong thread leaves it false even
// if a later call is on the right one.
morvane::HttpCompletion recorder(Outcome& outcome) {
  return [&outcome](const morvane::HttpReply& r) {
    ++outcome.calls;
    outcome.onMainThread = outcome.onMainThread && QThread::currentThread() == qApp->thread();
    outcome.reply = r;
  };
}

TEST(Http, StatusAndBodyReachTheCaller) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    int status;
  };
  const Case cases[] = {
      {"201 with an array", {201, {}, "[1,2]"}, 201},
      {"404 with an object", {404, {}, R"({"error":"none"})"}, 404},
      {"500 empty", {500, {}, ""}, 500},
      {"304", {304, {}, ""}, 304},
      {"200 after a delay", {200, {}, "late", 50}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    ASSERT_TRUE(server.listening());
    server.route("GET", "/x", c.reply);
    Outcome outcome;
    ASSERT_TRUE(morvane::send({"GET", QUrl(server.url("/x"))}, recorder(outcome)));
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    // One more pass of the event loop lets a second, queued completion run before the count is
    // compared with 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.reply.status, c.status);
    EXPECT_EQ(outcome.reply.body, c.reply.body);
    // A 404 or 500 is still an answer: the error text stays empty and the caller has to look at
    // the status.
    EXPECT_TRUE(outcome.reply.errorText.isEmpty());
  }
}

TEST(Http, NoResponseIsStatusZero) {
  struct Case {
    const char* name;
    bool refused;
    LoopbackReply reply;
  };
  // The last two flags of the reply choose the failure: the fifth field keeps the server silent,
  // the sixth closes the connection without an answer.
  const Case cases[] = {
      {"connection refused", true, {}},
      {"connection closed without an answer", false, {200, {}, {}, 0, false, true}},
      {"no answer before the time-out", false, {200, {}, {}, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.route("GET", "/x", c.reply);
    const QString url = c.refused ? QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackServer::refusedPort())
                                  : server.url("/x");
    Outcome outcome;
    morvane::HttpRequest request{"GET", QUrl(url)};
    // The silent server never ends the exchange by itself, so this time-out is what produces the
    // completion in that case.
    request.timeoutMs = 300;
    ASSERT_TRUE(morvane::send(request, recorder(outcome)));
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.reply.status, 0);
    EXPECT_TRUE(outcome.reply.body.isEmpty());
    // With status 0 the error text is the caller's sign of what went wrong, so it must not be
    // empty.
    EXPECT_FALSE(outcome.reply.errorText.isEmpty());
  }
}

TEST(Http, HeadersAndBodyAreSentAsGiven) {
  LoopbackServer server;
  server.route("PUT", "/up", LoopbackReply{200});
  Outcome outcome;
  // The route is matched on the path without the query, and %2F must arrive still encoded, not
  // turned into a slash.
  morvane::HttpRequest request{"PUT", QUrl(server.url("/up?a=1&b=%2F"))};
  request.headers = {{"X-First", "one"}, {"X-Second", "two"}};
  // The explicit length of 16 (7 letters, the nul, 8 more characters) keeps the part behind the
  // nul, which a plain C string would lose.
  request.body = QByteArray("payload\0with nul", 16);
  ASSERT_TRUE(morvane::send(request, recorder(outcome)));
  ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& seen = server.requests()[0];
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.path, "/up");
  EXPECT_EQ(seen.query, "a=1&b=%2F");
  EXPECT_EQ(seen.header("X-First"), "one");
  EXPECT_EQ(seen.header("X-Second"), "two");
  EXPECT_EQ(seen.body, request.body.value());
  EXPECT_FALSE(seen.hasHeader("Authorization"));
}

TEST(Http, AnInvalidAddressSendsNothing) {
  int calls = 0;
  // In order: empty, no scheme, two schemes that are not HTTP, and an HTTP address whose host is
  // empty.
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http:///nohost"}) {
    SCOPED_TRACE(url);
    // A false return means the completion is not called at all, so a caller must handle that case
    // itself.
    EXPECT_FALSE(morvane::send({"GET", QUrl(url)}, [&](const morvane::HttpReply&) { ++calls; }));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

TEST(Http, ACallFromAnotherThreadCompletesOnTheMainThread) {
  LoopbackServer server;
  server.route("GET", "/x", LoopbackReply{200, {}, "ok"});
  Outcome outcome;
  bool sent = false;
  std::thread worker([&] { sent = morvane::send({"GET", QUrl(server.url("/x"))}, recorder(outcome)); });
  // The main thread has to pump events here, since the completion runs on it.
  ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
  worker.join();
  // The flag is read only after join(), which orders the worker's write before this read.
  EXPECT_TRUE(sent);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.onMainThread);
  EXPECT_EQ(outcome.reply.body, "ok");
}

TEST(Http, StreamingDeliversEveryByteAndFinishesOnce) {
  LoopbackServer server;
  const QByteArray body(100000, 'z');
  server.route("GET", "/big", LoopbackReply{200, {}, body});
  QByteArray received;
  // Starting at -1 shows a response handler that was never called.
  int status = -1, finished = 0;
  qint64 length = -1;
  morvane::HttpStreamHandlers handlers;
  handlers.response = [&](int s, qint64 l) { status = s, length = l; };
  // Chunks are appended, so the test holds however the 100000 bytes are split.
  handlers.data = [&](const QByteArray& chunk) { received += chunk; };
  handlers.finished = [&](const morvane::HttpReply&) { ++finished; };
  ASSERT_TRUE(morvane::sendStreaming({"GET", QUrl(server.url("/big"))}, handlers));
  ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(length, body.size());
  EXPECT_EQ(received, body);
  EXPECT_EQ(finished, 1);
}

TEST(Http, AnAbortedStreamNeverFinishes) {
  LoopbackServer server;
  server.route("GET", "/slow", LoopbackReply{200, {}, "x", 0, true});
  int finished = 0;
  morvane::HttpStreamHandlers handlers;
  handlers.finished = [&](const morvane::HttpReply&) { ++finished; };
  morvane::StreamHandle handle = morvane::sendStreaming({"GET", QUrl(server.url("/slow"))}, handlers);
  ASSERT_TRUE(handle);
  // Waiting for the server to see the request makes the abort hit an exchange under way, not one
  // still unsent.
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  handle.abort();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(finished, 0);
}

}  // namespace
