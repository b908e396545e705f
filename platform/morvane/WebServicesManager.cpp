/*
 * Keeps one process-wide set of tokens in memory and passes the refresh token on to a secret store
 * when one is set. Whether the user counts as logged in is worked out from the clock on each call,
 * so a session lapses without a timer or event.
 */
#include "morvane/WebServicesManager.h"

#include "morvane/Keyring.h"
#include "morvane/ServiceSettings.h"

namespace morvane {

WebServicesManager& WebServicesManager::instance() {
  static WebServicesManager manager;
  return manager;
}

bool WebServicesManager::isConfigured() const { return serviceSettings().isCloudConfigured(); }

bool WebServicesManager::isTokenExpired() const {
  return expiry_.isValid() && QDateTime::currentDateTimeUtc() >= expiry_;
}

bool WebServicesManager::isLoggedIn() const { return !accessToken_.isEmpty() && !isTokenExpired(); }

QString WebServicesManager::accessToken() const { return isLoggedIn() ? accessToken_ : QString(); }

void WebServicesManager::adoptTokens(const QString& access, const QString& refresh,
                                     std::optional<qint64> expiresInSeconds) {
  accessToken_ = access;
  expiry_ = expiresInSeconds ? QDateTime::currentDateTimeUtc().addSecs(*expiresInSeconds) : QDateTime();
  // An empty or unchanged refresh token leaves the held one and the store as they are, so adopting
  // just a new access token does not lose it.
  if (refresh.isEmpty() || refresh == refreshToken_) return;
  refreshToken_ = refresh;
  if (store_) store_->write(QString::fromLatin1(refreshTokenKey), refresh, nullptr);
}

void WebServicesManager::logout() {
  accessToken_.clear();
  refreshToken_.clear();
  expiry_ = QDateTime();
  userInfo_ = QJsonObject();
  if (store_) store_->remove(QString::fromLatin1(refreshTokenKey), nullptr);
}

void WebServicesManager::setSecretStore(std::shared_ptr<SecretStore> store) { store_ = std::move(store); }

}  // namespace morvane
