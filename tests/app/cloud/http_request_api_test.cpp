// HTTP requests and their records against the loopback server: statuses
// and object bodies pass through, anything else leaves no dictionary, and
// downloads replace a file only in one checked atomic step.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/resource.h>

#include "app/cloud/HttpRequestAPI.h"
#include "support/loopback-server.h"

namespace {

using zuzara::HttpRequestAPI;
using zuzara::ResponseData;
using zuzara::testing::LoopbackReply;
using zuzara::testing::LoopbackServer;
using zuzara::testing::waitUntil;

// The request tests give a LoopbackServer a reply for one method and path, send through
// HttpRequestAPI, and wait until the completion block has counted itself. Calls records how often
// a block ran and whether each run was on the application's thread. After the wait, events are
// processed once more so that an unwanted second call would still be counted. Download tests then
// compare the target file and the directory listing. The closing tests need no server and check
// plain data holders and string helpers.
struct Calls {
  int count = 0;
  bool mainThread = true;
  void mark() {
    ++count;
    // One call on another thread turns the flag false for good. With no call at all it stays true,
    // so it means something only together with count.
    mainThread = mainThread && QThread::currentThread() == qApp->thread();
  }
};

// The marker text keeps a file that cannot be opened apart from an empty one, which would also
// read as no bytes.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A fatal assertion returns from this helper only, so the calling test carries on with the
  // failure recorded.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(HttpRequestAPI, ResponseRecords) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool refused;
    quint64 status;
    const char* object;  // the expected dictionary as JSON; null: none
  };
  // Status and body are judged separately: 201 with an array keeps its status but yields no
  // dictionary, while {} yields an empty dictionary, which is not the same as none. A refused
  // connection has no status and reports 0.
  const Case cases[] = {
      {"201 with an array body", {201, {}, "[{\"a\":1}]"}, false, 201, nullptr},
      {"404 with an object body", {404, {}, R"({"errors":[{"detail":"gone"}]})"}, false, 404,
       R"({"errors":[{"detail":"gone"}]})"},
      {"200 with an empty object", {200, {}, "{}"}, false, 200, "{}"},
      {"200 with a scalar", {200, {}, "42"}, false, 200, nullptr},
      {"200 with an empty body", {200, {}, ""}, false, 200, nullptr},
      {"200 with malformed JSON", {200, {}, "{\"a\":"}, false, 200, nullptr},
      {"refused connection", {}, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.route("GET", "/r", c.reply);
    const QString url =
        c.refused ? QStringLiteral("http://127.0.0.1:%1/r").arg(LoopbackServer::refusedPort()) : server.url("/r");
    Calls calls;
    ResponseData got;
    // The block captures locals of this loop round by reference, so the round must not end before
    // the block has run.
    ASSERT_TRUE(HttpRequestAPI::sendAsyncRequest(url, "GET", {}, std::nullopt, [&](const ResponseData& r) {
      calls.mark();
      got = r;
    }));
    ASSERT_TRUE(waitUntil([&] { return calls.count > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count, 1);
    EXPECT_TRUE(calls.mainThread);
    EXPECT_EQ(got.statusCode, c.status);
    // This has to be fatal, because the comparison below dereferences the optional.
    ASSERT_EQ(got.response.has_value(), c.object != nullptr);
    if (c.object) {
      // Parsed objects are compared, so key order and spacing do not matter.
      EXPECT_EQ(*got.response, QJsonDocument::fromJson(c.object).object());
    }
  }
}

TEST(HttpRequestAPI, HeaderFieldsAreExactlyTheGivenOnes) {
  LoopbackServer server;
  server.route("GET", "/h", LoopbackReply{200});
  int done = 0;
  ASSERT_TRUE(HttpRequestAPI::sendGetRequest(server.url("/h"), {}, [&](const ResponseData&) { ++done; }));
  ASSERT_TRUE(HttpRequestAPI::sendGetRequest(server.url("/h"), {{"X-Only", "one"}},
                                             [&](const ResponseData&) { ++done; }));
  ASSERT_TRUE(waitUntil([&] { return done == 2; }));
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) {
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.hasHeader("Content-Type"));
  }
  // The two requests may arrive in either order. The index is 0 if the first recorded one has
  // X-Only and 1 otherwise, so 1 - withExtra is always the plain request.
  const int withExtra = server.requests()[0].hasHeader("X-Only") ? 0 : 1;
  EXPECT_EQ(server.requests()[withExtra].header("X-Only"), "one");
  // A difference of exactly one shows that the given field brings no other header along.
  EXPECT_EQ(server.requests()[withExtra].headers.size(), server.requests()[1 - withExtra].headers.size() + 1);
}

TEST(HttpRequestAPI, AGoneReceiverIsNotCalled) {
  LoopbackServer server;
  server.route("GET", "/slow", LoopbackReply{200, {}, "{}", 20});
  int called = 0;
  auto* receiver = new QObject;
  ASSERT_TRUE(
      HttpRequestAPI::sendAsyncRequest(server.url("/slow"), "GET", {}, receiver, [&](const ResponseData&) { ++called; }));
  // The receiver goes away before this test waits for anything, while the request is already
  // accepted.
  delete receiver;
  int other = 0;
  QObject alive;
  // This second request is the control: its block running shows that replies do get through to a
  // receiver that still exists.
  ASSERT_TRUE(
      HttpRequestAPI::sendAsyncRequest(server.url("/slow"), "GET", {}, &alive, [&](const ResponseData&) { ++other; }));
  ASSERT_TRUE(waitUntil([&] { return other > 0; }));
  // Both requests must have reached the server; otherwise zero calls could simply mean that the
  // first was never sent.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(called, 0);
  EXPECT_EQ(other, 1);
}

TEST(HttpRequestAPI, DownloadsReplaceOnlyOnStatus200) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool refused;
    bool written;
  };
  // 206 and 304 are not HTTP errors, yet neither carries the whole file, so they must leave the
  // target as untouched as 404 does.
  const Case cases[] = {
      {"200", {200, {}, "new contents"}, false, true},
      {"206", {206, {}, "new"}, false, false},
      {"304", {304, {}, ""}, false, false},
      {"404", {404, {}, "{}"}, false, false},
      {"refused", {}, true, false},
  };
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? " over a file" : " without a file"));
      QTemporaryDir dir;
      const QString path = dir.filePath("model.kvrd");
      if (existing) writeFile(path, "old contents");
      LoopbackServer server;
      server.route("GET", "/f", c.reply);
      const QString url =
          c.refused ? QStringLiteral("http://127.0.0.1:%1/f").arg(LoopbackServer::refusedPort()) : server.url("/f");
      Calls calls;
      // Starting from the opposite of the expected value means that only the block can make the
      // check below pass.
      bool result = !c.written;
      ASSERT_TRUE(HttpRequestAPI::downloadFile(url, path, {}, [&](bool ok) {
        calls.mark();
        result = ok;
      }));
      ASSERT_TRUE(waitUntil([&] { return calls.count > 0; }));
      QCoreApplication::processEvents();
      EXPECT_EQ(calls.count, 1);
      EXPECT_TRUE(calls.mainThread);
      EXPECT_EQ(result, c.written);
      if (c.written) {
        EXPECT_EQ(readFile(path), c.reply.body);
      } else if (existing) {
        EXPECT_EQ(readFile(path), "old contents");
      } else {
        EXPECT_FALSE(QFile::exists(path));
      }
      // Hidden files are listed too, so a temporary file with a leading dot would be counted.
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), (existing || c.written) ? 1 : 0)
          << "no temporary file is left behind";
    }
  }
}

// A write that fails (here: the file-size limit of the process) makes the
// commit fail: the older file stays and the block gets false.
TEST(HttpRequestAPI, AFailedCommitLeavesTheOlderFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("plan.pdf");
  writeFile(path, "older");
  LoopbackServer server;
  server.route("GET", "/big", LoopbackReply{200, {}, QByteArray(64 * 1024, 'n')});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that an
  // oversized write returns an error instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. The body has 64 * 1024 =
  // 65536 bytes and cannot fit into 1024.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int calls = 0;
  bool result = true;
  const bool sent = HttpRequestAPI::downloadFile(server.url("/big"), path, {}, [&](bool ok) {
    ++calls;
    result = ok;
  });
  // The outcome is stored rather than asserted here, because a fatal assertion would return with
  // the small limit still in force for later tests in this process.
  const bool finished = sent && waitUntil([&] { return calls > 0; });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(result);
  EXPECT_EQ(readFile(path), "older");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(HttpRequestAPI, InvalidAddressesSendNothing) {
  int calls = 0;
  // For an invalid address the false return value is the only notice; the block is not called.
  EXPECT_FALSE(HttpRequestAPI::sendGetRequest("not an address", {}, [&](const ResponseData&) { ++calls; }));
  EXPECT_FALSE(HttpRequestAPI::downloadFile("", "/tmp/x", {}, [&](bool) { ++calls; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

TEST(UserData, ResetKeepsTheProjectListObject) {
  zuzara::UserData user;
  EXPECT_TRUE(user.accountName.isEmpty());
  ASSERT_TRUE(user.projects);
  EXPECT_TRUE(user.projects->isEmpty());
  user.accountName = "Ada Lovelace";
  user.accountThumb = "https://img/1.png";
  user.userStatus = "kNoHubFound";
  user.projects->append(nullptr);
  // This second handle to the list shows that resetData empties it in place, so whoever holds the
  // list sees it cleared.
  const auto held = user.projects;
  user.resetData();
  EXPECT_EQ(held.get(), user.projects.get());
  EXPECT_TRUE(held->isEmpty());
  EXPECT_TRUE(user.accountName.isEmpty());
  EXPECT_TRUE(user.accountThumb.isEmpty());
  EXPECT_TRUE(user.userStatus.isEmpty());
}

TEST(AppData, FileIdStartsNull) {
  zuzara::AppData app;
  // Null, not merely empty, keeps an identifier that was never set apart from an empty one.
  EXPECT_TRUE(app.fileIDArg().isNull());
  app.setFileIDArg("abc");
  EXPECT_EQ(app.fileIDArg(), "abc");
}

TEST(StringForms, UrlEscapingAndWideStrings) {
  // Each reserved character becomes % and two upper-case hex digits, and a space becomes %20, not
  // a plus sign.
  EXPECT_EQ(zuzara::urlEncode(QString::fromUtf8("!*'\"();:@&=+$,/?%#[] ")),
            "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
  EXPECT_EQ(zuzara::urlEncode(QString::fromUtf8("a-b_c.d~e\xc3\xa9")), "a-b_c.d~e%C3%A9");
  const char32_t empty[] = {0};
  EXPECT_TRUE(zuzara::stringFromWchar(empty).isEmpty());
  EXPECT_TRUE(zuzara::stringFromWchar(nullptr).isEmpty());
  const QString text = QString::fromUtf8("Pl\xc3\xa4n \xf0\x9f\x93\x90");
  const std::u32string wide = zuzara::wcharFromString(text);
  // Five characters and one symbol outside the basic plane make 6 UTF-32 units, although the
  // QString holds 7 UTF-16 units because the symbol takes a surrogate pair.
  EXPECT_EQ(wide.size(), 6u);
  EXPECT_EQ(zuzara::stringFromWchar(wide.c_str()), text);
}

}  // namespace
