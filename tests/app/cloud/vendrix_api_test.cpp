// The cloud data REST calls against the loopback server.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <deque>

#include "app/cloud/VendrixAPI.h"
#include "cloud_fixture.h"

namespace {

using zuzara::VendrixAPI;
using zuzara::testing::CloudTest;
using zuzara::testing::LoopbackReply;
using zuzara::testing::LoopbackServer;
using zuzara::testing::waitUntil;

// The Upload test expects this id to lead to bucket "bucket-1" and object "model.kvrd", and the
// expected bodies below spell it out in full. Changing it means changing the upload route and
// those bodies as well.
const QString objectId = "urn:morvane:os.object:bucket-1/model.kvrd";

QByteArray json(const char* text) { return QByteArray(text); }

// Runs one call and waits for its single completion on the main thread.
struct Result {
  int calls = 0;
  // Each completion is and-ed into this flag, so one that arrives on another thread leaves it
  // false even if later ones come on the main thread.
  bool mainThread = true;
  std::optional<QString> value;
  // The returned block holds the address of this Result, so the Result has to stay in place and
  // alive until the completion has run. The tests ensure this by calling wait() on it in the same
  // scope.
  zuzara::IdBlock block() {
    return [this](const std::optional<QString>& v) {
      ++calls;
      mainThread = mainThread && QThread::currentThread() == qApp->thread();
      value = v;
    };
  }
  // The ASSERT here leaves only wait() itself. The calling test goes on and compares a value that
  // is still empty.
  void wait() {
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    // The first completion ends the wait above. These extra passes of the event loop give a
    // wrongly repeated completion the chance to arrive before the count is checked.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(mainThread);
  }
};

using Call = std::function<bool(Result&)>;

// One REST call with fixed arguments, together with the method and path it must produce. The bool
// from call tells whether the request was accepted for sending; the answer itself arrives later
// through the Result.
struct Operation {
  const char* name;
  QByteArray method;
  QString path;
  Call call;
};

// The order matters: the first test picks its call by index, so 0 is storage, 1 item, 2 version, 3
// storage location and 4 folder. Add new operations at the end or renumber the cases there.
std::vector<Operation> operations() {
  return {
      {"create storage", "POST", "/data/v1/projects/p1/storage",
       [](Result& r) { return VendrixAPI::createStorageLocation("p1", "f1", "Title", r.block()); }},
      {"create item", "POST", "/data/v1/projects/p1/items",
       [](Result& r) { return VendrixAPI::createVersionOfFile(objectId, "p1", "f1", "Title", r.block()); }},
      {"create version", "POST", "/data/v1/projects/p1/versions",
       [](Result& r) { return VendrixAPI::updateVersionOfFile("i1", objectId, "p1", "Title", r.block()); }},
      {"storage location", "GET", "/data/v1/projects/p1/items/i1",
       [](Result& r) { return VendrixAPI::getStorageLocationOfItem("i1", "p1", r.block()); }},
      {"create folder", "POST", "/data/v1/projects/p1/folders",
       [](Result& r) { return VendrixAPI::createFolderInProject("p1", "f0", "Title", r.block()); }},
  };
}

class VendrixAPITest : public CloudTest {};

// Each call has its own idea of a good answer. The creating calls need status 201 and an object
// whose data has an id; version and folder also check the type. The location call needs 200 and
// takes the href of the first included entry. Any other answer still completes, but with no value.
TEST_F(VendrixAPITest, AnswersAreReadByTheRulesOfEachCall) {
  struct Case {
    const char* name;
    int op;  // index into operations()
    LoopbackReply reply;
    std::optional<QString> expected;
  };
  // The "version 201" case returns "i1" although the reply carries "v2": that call hands back the
  // item id it was given, and uses the reply's id only as proof that a version was made.
  const Case cases[] = {
      {"storage 201", 0, {201, {}, json(R"({"data":{"type":"objects","id":"urn:x:os.object:b/n"}})")},
       "urn:x:os.object:b/n"},
      {"storage 200", 0, {200, {}, json(R"({"data":{"id":"x"}})")}, std::nullopt},
      {"storage 201 with an array body", 0, {201, {}, json(R"([{"data":{"id":"x"}}])")}, std::nullopt},
      {"storage 201 empty data", 0, {201, {}, json(R"({"data":{}})")}, std::nullopt},
      {"storage 404 with an object", 0, {404, {}, json(R"({"data":{"id":"x"}})")}, std::nullopt},
      {"item 201", 1, {201, {}, json(R"({"data":{"type":"items","id":"item-9"}})")}, "item-9"},
      {"item 201 no data", 1, {201, {}, json(R"({"jsonapi":{}})")}, std::nullopt},
      {"version 201", 2, {201, {}, json(R"({"data":{"type":"versions","id":"v2"}})")}, "i1"},
      {"version 201 of type items", 2, {201, {}, json(R"({"data":{"type":"items","id":"v2"}})")}, std::nullopt},
      {"version 201 without id", 2, {201, {}, json(R"({"data":{"type":"versions"}})")}, std::nullopt},
      {"location first of several", 3,
       {200, {}, json(R"({"included":[{"relationships":{"storage":{"meta":{"link":{"href":"H1"}}}}},
                                      {"relationships":{"storage":{"meta":{"link":{"href":"H2"}}}}}]})")},
       "H1"},
      {"location empty included", 3, {200, {}, json(R"({"included":[],"data":{}})")}, std::nullopt},
      {"location missing link", 3, {200, {}, json(R"({"included":[{"relationships":{"storage":{}}}]})")},
       std::nullopt},
      {"folder 201", 4, {201, {}, json(R"({"data":{"type":"folders","id":"fold-1"}})")}, "fold-1"},
      {"folder answered 200", 4, {200, {}, json(R"({"data":{"type":"folders","id":"fold-1"}})")}, std::nullopt},
      {"folder 201 of type items", 4, {201, {}, json(R"({"data":{"type":"items","id":"fold-1"}})")},
       std::nullopt},
      {"folder 201 without id", 4, {201, {}, json(R"({"data":{"type":"folders"}})")}, std::nullopt},
  };
  const auto ops = operations();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Operation& op = ops[static_cast<std::size_t>(c.op)];
    // Cases of one operation share a path, so the reply for this case has to be registered before
    // its call is sent.
    server.route(op.method, op.path, c.reply);
    Result r;
    ASSERT_TRUE(op.call(r));
    r.wait();
    EXPECT_EQ(r.value, c.expected);
  }
}

// Looks only at what is sent. The test sets no replies and checks no returned value, so it holds
// whatever the server answers.
TEST_F(VendrixAPITest, HeadersOfEachCall) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    // Comparing the count before and after shows that one call makes exactly one request, with no
    // extra request for a token or a retry.
    const std::size_t before = server.requests().size();
    Result r;
    ASSERT_TRUE(op.call(r));
    r.wait();
    ASSERT_EQ(server.requests().size(), before + 1);
    const auto& seen = server.requests().back();
    EXPECT_EQ(seen.method, op.method);
    EXPECT_EQ(seen.path, op.path);
    EXPECT_EQ(seen.header("Authorization"), "Bearer token-123");
    const bool post = op.method == "POST";
    EXPECT_EQ(seen.header("Content-Type"), post ? "application/vnd.api+json" : "");
    // Three of the four POST calls send an Accept header. Creating a folder and the GET call do
    // not, so the operation's name is part of this condition and renaming it in operations()
    // changes the expectation.
    const bool accept = post && std::string(op.name) != "create folder";
    // The left side is true only for a header that is present with this exact value, so an Accept
    // header with other content counts as absent.
    EXPECT_EQ(seen.hasHeader("Accept") && seen.header("Accept") == "application/vnd.api+json", accept);
  }
}

// The bodies are compared byte for byte, not as parsed JSON, so a different member order or added
// white space fails here even if the meaning is the same.
TEST_F(VendrixAPITest, BodiesKeepTheirMemberOrderAndEscapeTitles) {
  // The title combines what JSON must escape (quotes, a backslash, a line break) with a letter
  // outside ASCII that takes two bytes in UTF-8.
  const QString title = QString::fromUtf8("My \"plan\" \\ caf\xc3\xa9\n");
  Result r;
  ASSERT_TRUE(VendrixAPI::createStorageLocation("p1", "folder-7", title, r.block()));
  r.wait();
  // The title as a complete JSON string, with its outer quotes, so it can be spliced into the
  // expected bodies. Quotes, backslash and line break appear escaped, while the accented letter
  // stays as its two raw UTF-8 bytes.
  const QByteArray escaped = R"("My \"plan\" \\ caf)" + QByteArray("\xc3\xa9") + R"(\n")";
  EXPECT_EQ(server.requests().back().body,
            R"({"jsonapi":{"version":"1.0"},"data":{"type":"objects","attributes":{"name":)" + escaped +
                R"(},"relationships":{"target":{"data":{"type":"folders","id":"folder-7"}}}}})");

  struct Case {
    const char* name;
    Call call;
    // Dotted path from the root of the body to the title, walked one member at a time below.
    const char* titlePath;
    QByteArray expected;
  };
  // The item body carries the title twice, as the item's displayName and as the name of the
  // included version. The "tip" relationship refers to that version by the id "1", so the two ids
  // must stay equal.
  const Case cases[] = {
      {"item", [&](Result& x) { return VendrixAPI::createVersionOfFile(objectId, "p1", "f1", title, x.block()); },
       "data.attributes.displayName",
       R"({"jsonapi":{"version":"1.0"},"data":{"type":"items","attributes":{"displayName":)" + escaped +
           R"(,"extension":{"type":"items:morvane.core:File","version":"1.0"}},"relationships":{"tip":{"data":)"
           R"({"type":"versions","id":"1"}},"parent":{"data":{"type":"folders","id":"f1"}}}},"included":[{"type":)"
           R"("versions","id":"1","attributes":{"name":)" + escaped +
           R"(,"extension":{"type":"versions:morvane.core:File","version":"1.0"}},"relationships":{"storage":)"
           R"({"data":{"type":"objects","id":"urn:morvane:os.object:bucket-1/model.kvrd"}}}}]})"},
      {"version", [&](Result& x) { return VendrixAPI::updateVersionOfFile("i1", objectId, "p1", title, x.block()); },
       "data.attributes.name",
       R"({"jsonapi":{"version":"1.0"},"data":{"type":"versions","attributes":{"name":)" + escaped +
           R"(,"extension":{"type":"versions:morvane.core:File","version":"1.0"}},"relationships":{"item":{"data":)"
           R"({"type":"items","id":"i1"}},"storage":{"data":{"type":"objects","id":)"
           R"("urn:morvane:os.object:bucket-1/model.kvrd"}}}}})"},
      {"folder", [&](Result& x) { return VendrixAPI::createFolderInProject("p1", "f0", title, x.block()); },
       "data.attributes.name",
       R"({"jsonapi":{"version":"1.0"},"data":{"type":"folders","attributes":{"name":)" + escaped +
           R"(,"extension":{"type":"folders:morvane.core:Folder","version":"1.0"}},"relationships":{"parent":)"
           R"({"data":{"type":"folders","id":"f0"}}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result x;
    ASSERT_TRUE(c.call(x));
    x.wait();
    const QByteArray body = server.requests().back().body;
    EXPECT_EQ(body, c.expected);
    // The parser reads the title back exactly as typed.
    QJsonValue v = QJsonDocument::fromJson(body).object();
    // A missing member gives an undefined value, whose object is empty in turn. A wrong path
    // therefore ends in an empty string and fails the comparison below.
    for (const QString& step : QString(c.titlePath).split('.')) v = v.toObject().value(step);
    EXPECT_EQ(v.toString(), title);
  }
}

// An upload succeeds only with status 200 and a reply that names the same object id. A 201 with
// the right id, or a 200 with another id or no body, is reported as false.
TEST_F(VendrixAPITest, Upload) {
  QTemporaryDir dir;
  const QString path = dir.filePath("model.kvrd");
  {
    // The inner scope closes the file at its end, which flushes the bytes to disk before the
    // upload reads them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("design bytes");
  }
  struct Case {
    const char* name;
    QByteArray reply;
    int status;
    bool ok;
  };
  const Case cases[] = {
      {"same object id", R"({"objectId":"urn:morvane:os.object:bucket-1/model.kvrd"})", 200, true},
      {"another object id", R"({"objectId":"urn:morvane:os.object:bucket-1/other"})", 200, false},
      {"201", R"({"objectId":"urn:morvane:os.object:bucket-1/model.kvrd"})", 201, false},
      {"no body", "", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("PUT", "/oss/v2/buckets/bucket-1/objects/model.kvrd", LoopbackReply{c.status, {}, c.reply});
    int calls = 0;
    // Starts as the opposite of the expected result, so the check below can pass only if the
    // completion really set it.
    bool ok = !c.ok;
    ASSERT_TRUE(VendrixAPI::uploadFileToStorage(objectId, path, [&](bool v) {
      ++calls;
      ok = v;
    }));
    // The callback refers to calls and ok of this round, so the round must not end before the
    // completion has come.
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(server.requests().back().body, "design bytes");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer token-123");
  }
}

// The address is read after the last "os.object:" in the id and must be exactly one bucket and one
// name. "os.object:a/b:os.object:c/d" therefore gives c and d, while "b/n/extra" and "nobucket"
// give nothing.
TEST_F(VendrixAPITest, StorageAddresses) {
  struct Case {
    const char* id;
    std::optional<std::pair<QString, QString>> address;
  };
  const Case cases[] = {
      {"urn:morvane:os.object:b/n", std::make_pair(QString("b"), QString("n"))},
      {"os.object:a/b:os.object:c/d", std::make_pair(QString("c"), QString("d"))},
      {"urn:morvane:os.object:b/n/extra", std::nullopt},
      {"urn:morvane:os.object:nobucket", std::nullopt},
      {"urn:morvane:os.object", std::nullopt},
      {"urn:morvane:object:b/n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(VendrixAPI::storageAddress(c.id), c.address);
    // Ids with an address stop here. The rest of the loop shows that an upload to an id without
    // one is refused.
    if (c.address) continue;
    int calls = 0;
    EXPECT_FALSE(VendrixAPI::uploadFileToStorage(c.id, "/nonexistent", [&](bool) { ++calls; }));
    QCoreApplication::processEvents();
    // A call that returns false must not run its completion as well, or the caller would handle
    // the same failure twice.
    EXPECT_EQ(calls, 0);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The slash, question mark and hash in an id are percent-encoded, so "../../x?y#z" becomes
// "..%2F..%2Fx%3Fy%23z". The id stays one path segment and cannot climb to another resource.
TEST_F(VendrixAPITest, IdentifiersStayInsideTheirPathSegment) {
  Result r;
  ASSERT_TRUE(VendrixAPI::getStorageLocationOfItem("../../x?y#z", "p/1", r.block()));
  r.wait();
  EXPECT_EQ(server.requests().back().path, "/data/v1/projects/p%2F1/items/..%2F..%2Fx%3Fy%23z");
  // An unencoded question mark would have cut the path there and sent the remainder as a query.
  EXPECT_TRUE(server.requests().back().query.isEmpty());
}

// A finished download hands back the path it was told to write to, and a failed one completes with
// no value.
TEST_F(VendrixAPITest, Download) {
  QTemporaryDir dir;
  const QString path = dir.filePath("got.kvrd");
  server.route("GET", "/oss/v2/buckets/b/objects/n", LoopbackReply{200, {}, "payload"});
  Result r;
  ASSERT_TRUE(VendrixAPI::downloadFile(server.url("/oss/v2/buckets/b/objects/n"), path, r.block()));
  r.wait();
  EXPECT_EQ(r.value, path);
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer token-123");

  Result missing;
  ASSERT_TRUE(VendrixAPI::downloadFile(server.url("/oss/v2/buckets/b/objects/none"), dir.filePath("x"),
                                       missing.block()));
  missing.wait();
  EXPECT_EQ(missing.value, std::nullopt);
}

// The token goes only to the configured service origin: an address named by
// a response on any other origin is never contacted.
TEST_F(VendrixAPITest, TheTokenGoesOnlyToTheConfiguredOrigin) {
  LoopbackServer elsewhere;
  // An origin is scheme, host and port together. The first address differs from the configured one
  // by its port. The second has the server's own port but the host name localhost, and is refused
  // although it leads to the same machine.
  const QString foreign[] = {
      elsewhere.url("/oss/v2/buckets/b/objects/n"),
      QStringLiteral("http://localhost:%1/oss/v2/buckets/b/objects/n").arg(server.port()),
      "https://example.invalid/file",
      "file:///etc/passwd",
  };
  for (const QString& url : foreign) {
    SCOPED_TRACE(url.toStdString());
    Result r;
    EXPECT_FALSE(VendrixAPI::downloadFile(url, "/tmp/never", r.block()));
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(VendrixAPITest, PlainHttpNeedsTheTestSetting) {
  // Works on a copy of the current settings, so the addresses stay those of the loopback server
  // and the switched-off flag alone explains the refusals.
  morvane::ServiceSettings s = morvane::serviceSettings();
  s.allowLoopbackHttp = false;
  morvane::setServiceSettings(s);
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    Result r;
    EXPECT_FALSE(op.call(r));
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(VendrixAPITest, NothingIsSentWithoutCloudOrToken) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"no cloud configured", [] { morvane::setServiceSettings({}); }},
      {"signed out", [] { morvane::WebServicesManager::instance().logout(); }},
      {"empty token", [] { morvane::WebServicesManager::instance().adoptTokens("", "", std::nullopt); }},
      {"expired token", [] { morvane::WebServicesManager::instance().adoptTokens("t", "", 0); }},
  };
  std::deque<Result> results;  // outlive a call sent by mistake
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the fixture's set-up again, because each case changes shared settings or the sign-in
    // state and the next one must not start from what it left.
    SetUp();
    c.setUp();
    for (const Operation& op : operations()) {
      SCOPED_TRACE(op.name);
      // The block keeps the Result's address. A deque does not move its elements when one is added
      // at the end, so earlier addresses stay valid; a vector could move them.
      EXPECT_FALSE(op.call(results.emplace_back()));
    }
    EXPECT_FALSE(VendrixAPI::uploadFileToStorage(objectId, "/nonexistent", [](bool) {}));
    EXPECT_FALSE(VendrixAPI::downloadFile(server.url("/data/v1/x"), "/tmp/never", nullptr));
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().empty());
}

// The opposite of a refused call: with a token and valid settings the call is accepted and returns
// true, and the failure shows up later as one completion without a value.
TEST_F(VendrixAPITest, ARefusedConnectionGivesNothingOnce) {
  morvane::ServiceSettings s = morvane::serviceSettings();
  // Only the base address of the data calls is replaced, by a loopback port that refuses
  // connections.
  s.dataBase = QStringLiteral("http://127.0.0.1:%1/data/v1").arg(LoopbackServer::refusedPort());
  morvane::setServiceSettings(s);
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    Result r;
    ASSERT_TRUE(op.call(r));
    r.wait();
    EXPECT_EQ(r.value, std::nullopt);
  }
}

// The two searches differ. findValue goes down through nested objects but skips arrays, so "name"
// is not found. findDictionaryIn also enters arrays and returns the object that holds the key with
// the wanted value.
TEST(VendrixSearch, FindValueAndDictionary) {
  const QJsonObject doc = QJsonDocument::fromJson(R"({
    "a": {"b": {"target": 7}},
    "list": [{"id": "x1", "name": "first"}, {"id": 5, "name": "second"}],
    "z": {"id": "x2", "deep": {"id": "x3"}}
  })").object();
  EXPECT_EQ(VendrixAPI::findValue(doc, "target"), QJsonValue(7));
  EXPECT_EQ(VendrixAPI::findValue(doc, "name"), std::nullopt) << "arrays are not entered";
  EXPECT_EQ(VendrixAPI::findValue(doc, "missing"), std::nullopt);
  EXPECT_EQ(VendrixAPI::findDictionaryIn(doc, "id", "x1")->value("name").toString(), "first");
  // The id in the document is the number 5, yet the text "5" finds it, so values are compared in
  // their text form.
  EXPECT_EQ(VendrixAPI::findDictionaryIn(doc, "id", "5")->value("name").toString(), "second");
  // The outer object "z" has the id "x2", which does not match, so the search goes on into its
  // nested "deep" object.
  EXPECT_EQ(VendrixAPI::findDictionaryIn(doc, "id", "x3")->value("id").toString(), "x3");
  EXPECT_EQ(VendrixAPI::findDictionaryIn(doc, "id", "nope"), std::nullopt);
}

}  // namespace
