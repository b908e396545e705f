// A signed-in session whose every service is the loopback server.
#pragma once

#include <gtest/gtest.h>

#include "morvane/ServiceSettings.h"
#include "morvane/WebServicesManager.h"
#include "support/loopback-server.h"

namespace zuzara::testing {

// Points the service addresses at one loopback server and supplies a test base that installs them
// and signs in with a fixed token. TearDown logs out and restores default settings, so a derived
// fixture calls the base SetUp first and the base TearDown last.
inline morvane::ServiceSettings loopbackSettings(const LoopbackServer& server) {
  morvane::ServiceSettings s;
  s.dataBase = server.url("/data/v1");
  s.objectStorageBase = server.url("/oss/v2");
  s.projectBase = server.url("/project/v1");
  s.eventsUrl = server.url("/Event/v1/Log");
  s.accountsBase = server.url("/accounts");
  s.authorizeUrl = server.url("/authentication/v1/authorize");
  s.tokenUrl = server.url("/authentication/v1/gettoken");
  s.userInfoUrl = server.url("/userinfo");
  s.clientId = "test-client";
  s.allowLoopbackHttp = true;
  return s;
}

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    morvane::setServiceSettings(loopbackSettings(server));
    // Cleared before the tokens are adopted, so the test token does not reach a store installed
    // earlier.
    morvane::WebServicesManager::instance().setSecretStore(nullptr);
    morvane::WebServicesManager::instance().adoptTokens("token-123", "", 3600);
  }
  void TearDown() override {
    morvane::WebServicesManager::instance().logout();
    morvane::setServiceSettings({});
  }
  LoopbackServer server;
};

}  // namespace zuzara::testing
