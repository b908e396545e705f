// The sign-in state of the application: the OAuth 2 tokens of the signed-in
// user. The access token lives in memory only; the refresh token only in
// the desktop keyring (never on disk in the clear, never in a log).
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace morvane {

class SecretStore;

class WebServicesManager {
 public:
  static WebServicesManager& instance();

  // Sign-in and the data service are configured (see ServiceSettings).
  bool isConfigured() const;
  // An access token is held and has not expired.
  bool isLoggedIn() const;
  bool isTokenExpired() const;
  // The access token; empty when signed out or expired.
  QString accessToken() const;
  QString refreshToken() const { return refreshToken_; }

  // Takes the tokens of a completed exchange. No expiresInSeconds: no
  // known expiry; zero or less: already expired. The refresh token is kept in the secret store (when one
  // is available), otherwise only for this run.
  void adoptTokens(const QString& access, const QString& refresh, std::optional<qint64> expiresInSeconds);
  // Holds a refresh token read back from the secret store (not written
  // again).
  void holdRefreshToken(const QString& refresh) { refreshToken_ = refresh; }
  // Forgets both tokens, also the one in the secret store.
  void logout();

  // The signed-in user's profile (from the user-info endpoint); empty
  // when signed out.
  const QJsonObject& userInfo() const { return userInfo_; }
  void setUserInfo(const QJsonObject& info) { userInfo_ = info; }

  // Where the refresh token is kept between runs; null: nowhere.
  void setSecretStore(std::shared_ptr<SecretStore> store);
  SecretStore* secretStore() const { return store_.get(); }

 private:
  WebServicesManager() = default;
  QString accessToken_;
  QString refreshToken_;
  QDateTime expiry_;  // invalid: no known expiry
  QJsonObject userInfo_;
  std::shared_ptr<SecretStore> store_;
};

}  // namespace morvane
