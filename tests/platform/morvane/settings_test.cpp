// Service addresses come only from settings; only https (or loopback http
// when the test-only setting allows it) counts as a service address.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "morvane/ServiceSettings.h"

namespace {

// Loads settings from INI files in a temporary directory, so the user's own settings are neither
// read nor changed, and checks the values that come out. The other tests pass addresses straight
// to the two URL checks, one for whether an address may be used as a service and one for whether
// two addresses share an origin. Both work on the parsed URL, so look-alike hosts and addresses
// hidden in a query do not match.
TEST(ServiceSettings, NothingIsConfiguredByDefault) {
  QTemporaryDir dir;
  // The file is never created, so each lookup falls back to its default.
  const QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
  const morvane::ServiceSettings s = morvane::loadServiceSettings(empty);
  EXPECT_FALSE(s.isCloudConfigured());
  for (const QString& address : {s.dataBase, s.objectStorageBase, s.projectBase, s.eventsUrl, s.accountsBase,
                                 s.authorizeUrl, s.tokenUrl, s.userInfoUrl, s.clientId})
    EXPECT_TRUE(address.isEmpty()) << address.toStdString();
  EXPECT_FALSE(s.allowLoopbackHttp);
  EXPECT_FALSE(morvane::notConfiguredMessage().isEmpty());
}

// The stored values all differ, so a field filled from another field's key shows up as a wrong
// value.
TEST(ServiceSettings, EveryAddressIsReadFromItsKey) {
  QTemporaryDir dir;
  QSettings store(dir.filePath("cloud.ini"), QSettings::IniFormat);
  store.setValue(morvane::keys::dataBase, "https://api.test/data/v1");
  store.setValue(morvane::keys::objectStorageBase, "https://api.test/oss/v2");
  store.setValue(morvane::keys::projectBase, "https://api.test/project/v1");
  store.setValue(morvane::keys::eventsUrl, "https://events.test/Event/v1/Log");
  store.setValue(morvane::keys::accountsBase, "https://accounts.test");
  store.setValue(morvane::keys::authorizeUrl, "https://auth.test/authorize");
  store.setValue(morvane::keys::tokenUrl, "https://auth.test/token");
  store.setValue(morvane::keys::userInfoUrl, "https://auth.test/userinfo");
  store.setValue(morvane::keys::clientId, "client-1");
  // The store holds seconds and the loaded settings milliseconds: 7 becomes 7000.
  store.setValue(morvane::keys::timeoutSeconds, 7);
  store.setValue(morvane::keys::allowLoopbackHttp, true);
  const morvane::ServiceSettings s = morvane::loadServiceSettings(store);
  EXPECT_EQ(s.dataBase, "https://api.test/data/v1");
  EXPECT_EQ(s.objectStorageBase, "https://api.test/oss/v2");
  EXPECT_EQ(s.projectBase, "https://api.test/project/v1");
  EXPECT_EQ(s.eventsUrl, "https://events.test/Event/v1/Log");
  EXPECT_EQ(s.accountsBase, "https://accounts.test");
  EXPECT_EQ(s.authorizeUrl, "https://auth.test/authorize");
  EXPECT_EQ(s.tokenUrl, "https://auth.test/token");
  EXPECT_EQ(s.userInfoUrl, "https://auth.test/userinfo");
  EXPECT_EQ(s.clientId, "client-1");
  EXPECT_EQ(s.timeoutMs, 7000);
  EXPECT_TRUE(s.allowLoopbackHttp);
  EXPECT_TRUE(s.isCloudConfigured());
}

// Each address is checked twice, against default settings and against settings that allow loopback
// http.
TEST(ServiceSettings, SecureAddresses) {
  morvane::ServiceSettings strict;
  morvane::ServiceSettings loopback;
  loopback.allowLoopbackHttp = true;
  struct Case {
    const char* url;
    bool strict, loopback;
  };
  const Case cases[] = {
      {"https://api.test/data/v1", true, true},
      {"HTTPS://api.test/", true, true},
      {"http://api.test/data/v1", false, false},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://localhost:8080/x", false, true},
      {"http://[::1]:8080/x", false, true},
      {"http://127.0.0.1.evil.test/x", false, false},
      {"https://user:pw@api.test/x", false, false},
      {"ftp://api.test/x", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(morvane::isSecureServiceUrl(QUrl(c.url), strict), c.strict);
    EXPECT_EQ(morvane::isSecureServiceUrl(QUrl(c.url), loopback), c.loopback);
  }
}

TEST(ServiceSettings, SameOrigin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://api.test/data/v1", "https://api.test/oss/v2/x", true},
      {"https://api.test/", "https://API.test:443/", true},
      {"https://api.test/", "http://api.test/", false},
      {"https://api.test/", "https://api.test:8443/", false},
      {"https://api.test/", "https://api.test.evil/", false},
      {"https://api.test/", "https://evil.test/?https://api.test/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(morvane::sameOrigin(QUrl(c.a), QUrl(c.b)), c.same);
  }
}

}  // namespace
