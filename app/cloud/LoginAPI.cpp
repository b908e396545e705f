#include "app/cloud/LoginAPI.h"

#include "morvane/ServiceSettings.h"
#include "morvane/WebServicesManager.h"

namespace zuzara {

bool LoginAPI::isConfigured() { return morvane::WebServicesManager::instance().isConfigured(); }

QString LoginAPI::notConfiguredMessage() { return morvane::notConfiguredMessage(); }

bool LoginAPI::restoreLogin(const QString&) { return isConfigured(); }

bool LoginAPI::isAuthenticated() { return isConfigured() && morvane::WebServicesManager::instance().isLoggedIn(); }

bool LoginAPI::isAccessTokenExpired() {
  return isConfigured() && morvane::WebServicesManager::instance().isTokenExpired();
}

QString LoginAPI::getAccessToken(bool) {
  if (!isAuthenticated()) return {};
  return morvane::WebServicesManager::instance().accessToken();
}

void LoginAPI::signOut() { morvane::WebServicesManager::instance().logout(); }

}  // namespace zuzara
