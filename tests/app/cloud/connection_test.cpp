// Downloads with progress milestones.
#include <gtest/gtest.h>

#include <vector>

#include "app/cloud/Connection.h"
#include "support/loopback-server.h"

namespace {

using zuzara::Connection;
using zuzara::ConnectionError;
using zuzara::testing::LoopbackReply;
using zuzara::testing::LoopbackServer;
using zuzara::testing::waitUntil;

// Checks download progress and completion in two ways. The first two tests feed a response and
// data by hand, so no network is involved and the percentages are exact. The other two start a
// real exchange with a loopback server and run the event loop until the outcome, or its absence,
// can be seen.
TEST(Connection, MilestonesFollowTheThreshold) {
  std::vector<float> milestones;
  auto c = Connection::connectionWithURL(
      QUrl("http://127.0.0.1:1/x"), [&](Connection& self) { milestones.push_back(self.previousMilestone); }, nullptr);
  c->progressThreshold = 10;
  c->didReceiveResponse(200, 100);
  // With 100 bytes announced, bytes equal percent. A milestone needs at least 10 points since the
  // last one: 20 is 20 past 0, 29 is only 9 past 20, 31 is 11 past, 36 is 5 past, 66 is 35 past,
  // and so on. The callback already sees the new value in previousMilestone.
  const int chunks[] = {5, 15, 9, 2, 5, 30, 1, 33};  // running totals 5 20 29 31 36 66 67 100
  for (int n : chunks) c->didReceiveData(QByteArray(n, 'x'));
  EXPECT_EQ(milestones, (std::vector<float>{20, 31, 66, 100}));
  EXPECT_FLOAT_EQ(c->percentComplete(), 100);
  c->didReceiveData(QByteArray(50, 'x'));
  EXPECT_FLOAT_EQ(c->percentComplete(), 150) << "more than announced goes past 100";
}

TEST(Connection, WithoutLengthThereIsNoProgress) {
  int progress = 0;
  auto c = Connection::connectionWithURL(QUrl("http://127.0.0.1:1/x"), [&](Connection&) { ++progress; }, nullptr);
  // A length of 0 means unknown, so the percentage stays 0 however much arrives, and the progress
  // block is not called.
  c->didReceiveResponse(200, 0);
  for (int i = 0; i < 5; ++i) c->didReceiveData(QByteArray(1000, 'x'));
  EXPECT_EQ(c->percentComplete(), 0);
  EXPECT_EQ(progress, 0);
}

TEST(Connection, CompletesOnceWithTheOutcome) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool refused;
    // Empty for success, the HTTP status for an answered failure, and -1 where no connection was
    // made.
    std::optional<int> errorCode;
    const char* domain;
  };
  const Case cases[] = {
      {"200", {200, {}, QByteArray(5000, 'd')}, false, std::nullopt, ""},
      {"404 with a text body", {404, {}, "not here"}, false, 404, "world"},
      {"refused", {}, true, -1, "network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.route("GET", "/d", c.reply);
    const QString url =
        c.refused ? QStringLiteral("http://127.0.0.1:%1/d").arg(LoopbackServer::refusedPort()) : server.url("/d");
    int completions = 0, progress = 0;
    std::optional<ConnectionError> error;
    QByteArray data;
    {
      auto connection = Connection::connectionWithURL(
          QUrl(url), [&](Connection&) { ++progress; },
          [&](Connection& self, const std::optional<ConnectionError>& e) {
            ++completions;
            error = e;
            data = self.downloadData;
          });
      connection->start();
      // A quick failure may complete inside start itself, so either state is accepted.
      EXPECT_TRUE(connection->isRunning() || completions == 1);
    }  // the running exchange keeps the connection alive
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    // Extra turns of the event loop give a second completion the chance to show itself.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(error.has_value(), c.errorCode.has_value());
    if (error) {
      EXPECT_EQ(error->code, *c.errorCode);
      EXPECT_EQ(error->domain, c.domain);
      if (*c.errorCode == 404) {
        EXPECT_EQ(error->localizedDescription, "not here");
      }
    } else {
      EXPECT_EQ(data, c.reply.body);
      // The number of chunks the body arrives in is not fixed, so only a lower bound is checked.
      EXPECT_GE(progress, 1);
    }
  }
}

TEST(Connection, StopForgetsTheBlocks) {
  LoopbackServer server;
  // The request is left unanswered, so the exchange is still open when stop is called.
  server.route("GET", "/d", LoopbackReply{200, {}, "x", 0, true});
  int completions = 0;
  auto c = Connection::connectionWithURL(QUrl(server.url("/d")), nullptr,
                                         [&](Connection&, const std::optional<ConnectionError>&) { ++completions; });
  c->start();
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  c->stop();
  EXPECT_FALSE(c->isRunning());
  EXPECT_EQ(c->contentLength, 0);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(completions, 0);
}

}  // namespace
