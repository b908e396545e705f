// Usage events against the loopback server: one JSON array per post, the
// members in their fixed order, and nothing at all without consent.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/cloud/Analytics.h"
#include "cloud_fixture.h"

namespace {

using zuzara::Analytics;
using zuzara::EventFields;
using zuzara::NSAnalytics;
using zuzara::recordEvent;
using zuzara::testing::CloudTest;
using zuzara::testing::LoopbackReply;
using zuzara::testing::waitUntil;

// Checks the usage-event recorder from outside: tests record events, wait for the asynchronous
// posts, then read what the loopback server received. An event recorded with a final false stays
// queued, while one with true sends the whole queue as a single array. Consent is a fixture member
// read through an installed query, so a test can withdraw it halfway. The recorder is shared
// between tests, so SetUp first waits for running posts and empties the queue, and TearDown
// removes the query before the fixture goes.
class AnalyticsTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    // A post left over from an earlier test would upset tests that count posts, such as the close
    // test that expects exactly one in flight.
    ASSERT_TRUE(waitUntil([] { return NSAnalytics::postsInFlight() == 0; }));
    // Recording without consent empties whatever an earlier test queued.
    Analytics::setConsentQuery([] { return false; });
    Analytics::GetAnalytics().RecordEvent("drop", false);
    // The lambda reads the member at each call, so setting consent to false in a test takes effect
    // from the next recorded event.
    Analytics::setConsentQuery([this] { return consent; });
    server.route("POST", "/Event/v1/Log", LoopbackReply{200});
  }
  void TearDown() override {
    // Runs before the base TearDown, so posts finish while the service settings and the server are
    // still in place.
    EXPECT_TRUE(waitUntil([] { return NSAnalytics::postsInFlight() == 0; }));
    // The installed lambda captures this fixture, which is destroyed after the test, so it must
    // not stay installed.
    Analytics::setConsentQuery(nullptr);
    CloudTest::TearDown();
  }
  // The events of the n-th post, parsed.
  QJsonArray post(std::size_t n) const {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(server.requests().at(n).body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_TRUE(doc.isArray());
    return doc.array();
  }
  // Posts a marker with consent and waits for it: every post made before it
  // has arrived by then.
  void flushWithMarker() {
    consent = true;
    // Taken before the marker is recorded, so the wait below ends only when the server holds more
    // posts than it did here.
    const std::size_t before = server.requests().size();
    // The final true sends the marker at once, together with any event still queued; a dropped
    // event would show up beside it.
    recordEvent("app.command", {"marker", "end", true});
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() > before; }));
  }
  bool consent = true;
};

// The member names of each object of a posted body, in their textual order.
std::vector<std::vector<QString>> memberOrder(const QByteArray& body) {
  std::vector<std::vector<QString>> objects;
  // Matches a space, a quoted name, a colon and the opening quote of a string value. The text is
  // searched because QJsonObject sorts its keys, so a parsed event cannot show the order that was
  // sent.
  static const QRegularExpression member(R"re( "(\w+)":")re");
  // The objects are flat, so each piece before a closing brace holds one object. The last piece,
  // the closing bracket, has no opening brace and is skipped.
  for (const QByteArray& part : body.split('}')) {
    if (!part.contains('{')) continue;
    std::vector<QString> names;
    auto it = member.globalMatch(QString::fromUtf8(part));
    while (it.hasNext()) names.push_back(it.next().captured(1));
    objects.push_back(names);
  }
  return objects;
}

TEST_F(AnalyticsTest, QueuedEventsGoOutTogetherInOrder) {
  // The final false only queues, so ten events wait here; cmd10 below then takes them along, 10 +
  // 1 = 11 events in one post.
  for (int i = 0; i < 10; ++i) recordEvent("app.command", {"cmd" + std::to_string(i), "data", false});
  EXPECT_EQ(Analytics::GetAnalytics().queuedEvents(), 10u);
  recordEvent("app.command", {"cmd10", "data", true});
  // The queue is already empty when recordEvent returns, before the post has reached the server.
  EXPECT_EQ(Analytics::GetAnalytics().queuedEvents(), 0u);
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Content-Length").toInt(), request.body.size());
  EXPECT_FALSE(request.hasHeader("Authorization"));
  const QJsonArray events = post(0);
  ASSERT_EQ(events.size(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(events[i].toObject().value("command").toString(), QString("cmd%1").arg(i));
}

TEST_F(AnalyticsTest, MembersAndTheirOrder) {
  EXPECT_EQ(Analytics::GetAnalytics().GetEventsJSON(), "[]");
  // An event without fields is posted right away by itself, which is why two posts are expected
  // and not one array of two.
  recordEvent("app.open");
  recordEvent("app.command", {"onSliceTypeChanged", "SliceWaffle", true});
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
  const std::vector<QString> plain = {"zrb", "client_ip", "version", "session_id", "timestamp", "event_type"};
  const std::vector<QString> full = {"zrb",       "client_ip", "version",      "session_id",
                                     "timestamp", "command",   "command_data", "event_type"};
  // Posts may arrive in either order; find each by its content.
  for (std::size_t n = 0; n < 2; ++n) {
    const QByteArray body = server.requests()[n].body;
    const bool open = body.contains("app.open");
    // The expected list holds a single inner list, so this also checks that each post carries
    // exactly one event.
    EXPECT_EQ(memberOrder(body), std::vector<std::vector<QString>>{open ? plain : full});
    // Parsing would hide the spacing, so the raw bytes are compared. The prefix stops at the
    // opening quote of session_id because that value varies.
    EXPECT_TRUE(body.startsWith("[{ \"zrb\":\"\", \"client_ip\":\"\", \"version\":\"\", \"session_id\":\""));
    EXPECT_TRUE(body.endsWith("\"}]"));
    const QJsonObject event = post(n)[0].toObject();
    EXPECT_EQ(event.value("client_ip").toString(), "") << "no client address is sent";
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)").match(event.value("session_id").toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000$)").match(event.value("timestamp").toString()).hasMatch());
    if (!open) {
      EXPECT_EQ(event.value("command_data").toString(), "SliceWaffle");
      EXPECT_EQ(event.size(), 8);
    } else {
      EXPECT_EQ(event.size(), 6);
    }
  }
}

TEST_F(AnalyticsTest, TextsAreEscaped) {
  // A quote, a backslash and a line break cannot stand unescaped in a JSON string; post() would
  // report a parse error if one did.
  const std::string data = "Format \"DXF\" \\ with\nnew line";
  recordEvent("app.command", {"outputViewExportPressed", data, true});
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  EXPECT_EQ(post(0)[0].toObject().value("command_data").toString().toStdString(), data);
}

TEST_F(AnalyticsTest, NothingIsSentAfterOptOut) {
  recordEvent("app.command", {"saveToMyComputer", "Model Saved to MyComputer.", false});
  consent = false;
  // Recorded without consent, this sends nothing and also discards the event queued above.
  recordEvent("app.command", {"AnalyticsOptIn", "OFF", true});
  recordEvent("app.command", {"AnalyticsAlertNoThanksButton", "Clicked=1", true});
  recordEvent("app.open");
  recordEvent("app.command", {"threeDPrint", "3D Print.", false});
  flushWithMarker();
  ASSERT_EQ(server.requests().size(), 1u);
  const QJsonArray events = post(0);
  ASSERT_EQ(events.size(), 1) << "events queued before opt-out are dropped, not sent later";
  EXPECT_EQ(events[0].toObject().value("command").toString(), "marker");
}

TEST_F(AnalyticsTest, OnlySecureAddressesReceiveEvents) {
  morvane::ServiceSettings s = morvane::serviceSettings();
  s.allowLoopbackHttp = false;
  morvane::setServiceSettings(s);
  // With loopback http switched off, the server's plain http address is not accepted, so this
  // event is not posted; the one after it has no address at all.
  recordEvent("app.command", {"a", "b", true});
  s.eventsUrl.clear();
  morvane::setServiceSettings(s);
  recordEvent("app.command", {"c", "d", true});
  // The working address must be back before the marker, or flushWithMarker would wait in vain.
  s.allowLoopbackHttp = true;
  s.eventsUrl = server.url("/Event/v1/Log");
  morvane::setServiceSettings(s);
  flushWithMarker();
  ASSERT_EQ(server.requests().size(), 1u);
  // One event means the two refused ones were dropped and not kept for the next post.
  EXPECT_EQ(post(0).size(), 1);
}

TEST_F(AnalyticsTest, CloseEndsTheRecorderAndReportsWhenPosted) {
  server.route("POST", "/Event/v1/Log", LoopbackReply{200, {}, {}, 30});
  recordEvent("app.command", {"exportSlicedMeshSTL", "STL Export.", false});
  const Analytics* before = &Analytics::GetAnalytics();
  bool done = false;
  // The call returns before its post has ended, so the flag and the count in flight can be checked
  // in between.
  zuzara::recordCloseEvent([&] { done = true; });
  EXPECT_FALSE(done) << "the close post is still running";
  EXPECT_EQ(NSAnalytics::postsInFlight(), 1);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_EQ(server.requests().size(), 1u);
  const QJsonArray events = post(0);
  // The queued export event travels with the close event, which comes last.
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[1].toObject().value("event_type").toString(), "app.close");
  Analytics& fresh = Analytics::GetAnalytics();
  EXPECT_EQ(fresh.queuedEvents(), 0u);
  (void)before;  // the old recorder is gone; the new one starts empty
}

TEST_F(AnalyticsTest, CloseWithoutConsentSendsNothingAndFinishesAtOnce) {
  consent = false;
  bool done = false;
  zuzara::recordCloseEvent([&] { done = true; });
  // With no post to wait for, the callback runs inside recordCloseEvent itself, so no waiting is
  // needed.
  EXPECT_TRUE(done);
  flushWithMarker();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AnalyticsTest, AnUnansweredClosePostTimesOut) {
  morvane::ServiceSettings s = morvane::serviceSettings();
  s.closeTimeoutMs = 200;
  morvane::setServiceSettings(s);
  // The server leaves this request unanswered, so only the 200 ms limit set above can end the post
  // and run the callback.
  server.route("POST", "/Event/v1/Log", LoopbackReply{200, {}, {}, 0, true});
  bool done = false;
  zuzara::recordCloseEvent([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(NSAnalytics::postsInFlight(), 0);
}

}  // namespace
