// Sign-in as the application sees it, and the terms-of-service check.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUrlQuery>

#include "app/cloud/LoginAPI.h"
#include "cloud_fixture.h"
#include "morvane/Http.h"

namespace {

using zuzara::LoginAPI;
using zuzara::SignInResult;
using zuzara::testing::CloudTest;
using zuzara::testing::LoopbackReply;
using zuzara::testing::LoopbackServer;
using zuzara::testing::RecordedRequest;
using zuzara::testing::waitUntil;

// Sign-in runs here without a real browser: the opener set by the fixture reads the redirect
// address and state from the login address and requests the redirect itself. The token route and
// /userinfo then supply the rest. Service settings, the WebServicesManager and the browser opener
// are shared by the whole process, so SetUp fills them before each test and TearDown cancels and
// clears. The profile's sub holds a space and a slash on purpose, since the terms-of-service check
// puts it into a path.
const QByteArray profile =
    R"({"sub":"user 7/x","given_name":"Ada","family_name":"Lovelace","preferred_username":"ada",)"
    R"("picture":"https://img.test/ada.png"})";

class LoginAPITest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    // The user is entered directly, so the terms-of-service tests have an identifier without going
    // through a sign-in.
    morvane::WebServicesManager::instance().setUserInfo(QJsonDocument::fromJson(profile).object());
    server.route("POST", "/authentication/v1/gettoken",
                 LoopbackReply{200, {{"Content-Type", "application/json"}},
                               R"({"access_token":"fresh-token","expires_in":3600})"});
    server.route("GET", "/userinfo", LoopbackReply{200, {}, profile});
    // The browser follows the redirect at once with the state it was given.
    LoginAPI::setBrowserOpener([this](const QUrl& url) {
      const QUrlQuery q(url);
      // The query values arrive percent-encoded. They are decoded to be read, and the state is
      // encoded again so that a character such as & cannot split the new query.
      const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded) + "?code=c1&state=" +
                          QUrl::toPercentEncoding(q.queryItemValue("state", QUrl::FullyDecoded)));
      ++browserOpened;
      return morvane::send({"GET", redirect}, [](const morvane::HttpReply&) {});
    });
  }
  void TearDown() override {
    LoginAPI::cancelSignIn();
    // The opener captures this fixture, so it must not stay installed after the test.
    LoginAPI::setBrowserOpener(nullptr);
    CloudTest::TearDown();
  }
  int browserOpened = 0;
};

TEST_F(LoginAPITest, SignInThroughTheBrowser) {
  // SetUp has already entered a user; signing out first ensures that the names checked below come
  // from this sign-in.
  LoginAPI::signOut();
  EXPECT_FALSE(LoginAPI::isAuthenticated());
  EXPECT_TRUE(LoginAPI::getUserFirstName().isNull());
  int done = 0;
  SignInResult result;
  ASSERT_TRUE(LoginAPI::signIn([&](const SignInResult& r) { ++done, result = r; }));
  EXPECT_TRUE(LoginAPI::isSigningIn());
  ASSERT_TRUE(waitUntil([&] { return done > 0; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(result.signedIn) << result.error.toStdString();
  EXPECT_FALSE(LoginAPI::isSigningIn());
  EXPECT_TRUE(LoginAPI::isAuthenticated());
  // The value comes from the token route's reply, so it shows that the code was exchanged.
  EXPECT_EQ(LoginAPI::getAccessToken(), "fresh-token");
  EXPECT_EQ(LoginAPI::getUserFirstName() + " " + LoginAPI::getUserLastName(), "Ada Lovelace");
  EXPECT_EQ(LoginAPI::getUserName(), "ada");
  EXPECT_EQ(LoginAPI::getUserInfo(), "<SizeX120>https://img.test/ada.png</SizeX120>");
}

TEST_F(LoginAPITest, CancellingWhileTheProfileLoadsCallsNothing) {
  // The handler runs when the profile request arrives, so the cancel falls after the token was
  // fetched but before the profile is answered.
  server.route("GET", "/userinfo", [](const RecordedRequest&) {
    LoginAPI::cancelSignIn();  // the user closes the sign-in window now
    return LoopbackReply{200, {}, profile};
  });
  int done = 0;
  ASSERT_TRUE(LoginAPI::signIn([&](const SignInResult&) { ++done; }));
  // Both conditions are needed: the requests show that the sign-in got past the browser, and the
  // flag shows that it has ended.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 2 && !LoginAPI::isSigningIn(); }));
  // A later sign-in still works and is the only one to complete.
  server.route("GET", "/userinfo", LoopbackReply{200, {}, profile});
  int second = 0;
  // A success adds 1 and a failure 100, so a total of exactly 1 means one successful completion
  // and nothing else.
  ASSERT_TRUE(LoginAPI::signIn([&](const SignInResult& r) { second += r.signedIn ? 1 : 100; }));
  ASSERT_TRUE(waitUntil([&] { return second > 0; }));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(done, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(LoginAPITest, WithoutCloudNothingStarts) {
  morvane::setServiceSettings({});
  QString why;
  EXPECT_FALSE(LoginAPI::signIn([](const SignInResult&) { FAIL() << "called"; }, &why));
  EXPECT_EQ(why, LoginAPI::notConfiguredMessage());
  EXPECT_EQ(browserOpened, 0);
  EXPECT_FALSE(LoginAPI::isAuthenticated());
  EXPECT_TRUE(LoginAPI::getAccessToken().isEmpty());
  EXPECT_FALSE(LoginAPI::hasUserAcceptedTOS([](bool) { FAIL() << "called"; }));
  bool restored = true;
  int calls = 0;
  // Unlike signIn and hasUserAcceptedTOS, which refuse through their return value, this reports
  // through its block. restored starts as true, so the false must come from there.
  LoginAPI::restoreSavedLogin([&](bool ok) { ++calls, restored = ok; });
  ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
  EXPECT_FALSE(restored);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LoginAPITest, TermsOfServiceAnswers) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool accepted;
  };
  // Only the JSON boolean true in the expected place counts as acceptance; the string "true", a
  // missing field or an enclosing array all give false.
  const Case cases[] = {
      {"accepted", {200, {}, R"({"TermsOfServiceResult":{"HasAcceptedTermsOfService":true}})"}, true},
      {"not accepted", {200, {}, R"({"TermsOfServiceResult":{"HasAcceptedTermsOfService":false}})"}, false},
      {"field missing", {200, {}, R"({"TermsOfServiceResult":{}})"}, false},
      {"a string, not a boolean", {200, {}, R"({"TermsOfServiceResult":{"HasAcceptedTermsOfService":"true"}})"},
       false},
      {"top level an array", {200, {}, R"([{"TermsOfServiceResult":{"HasAcceptedTermsOfService":true}}])"}, false},
      {"not found", {404, {}, R"({"error":"no user"})"}, false},
  };
  // The identifier "user 7/x" must stay one path segment, so its space becomes %20 and its slash
  // %2F.
  const QString path = "/accounts/api/termsofservice/v1/user/user%207%2Fx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("GET", path, c.reply);
    int calls = 0;
    bool accepted = !c.accepted;
    ASSERT_TRUE(LoginAPI::hasUserAcceptedTOS([&](bool a) { ++calls, accepted = a; }));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(accepted, c.accepted);
    // The server serves all cases in turn, so the last recorded request is the one from this
    // round.
    const auto& seen = server.requests().back();
    EXPECT_EQ(seen.path, path);
    EXPECT_EQ(seen.query, "format=json");
    EXPECT_EQ(seen.header("Authorization"), "Bearer token-123");
  }
}

TEST_F(LoginAPITest, TermsOfServiceNeedsASignedInUserAndAService) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Each change takes away one precondition and leaves the others in place.
  const Case cases[] = {
      {"signed out", [] { morvane::WebServicesManager::instance().logout(); }},
      {"no user id", [] { morvane::WebServicesManager::instance().setUserInfo({}); }},
      {"no accounts service",
       [] {
         // The settings are copied, changed and set again as a whole, so only the accounts address
         // is lost.
         morvane::ServiceSettings s = morvane::serviceSettings();
         s.accountsBase.clear();
         morvane::setServiceSettings(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again by hand to bring back the user and the services; without it, the logout of the
    // first case would also explain the refusals after it.
    SetUp();
    c.change();
    EXPECT_FALSE(LoginAPI::hasUserAcceptedTOS([](bool) { FAIL() << "called"; }));
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
