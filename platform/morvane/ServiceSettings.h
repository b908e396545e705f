// Where the cloud services live. Every base address is a setting: with none
// configured the application works offline and the cloud commands answer
// "not configured" without sending anything. Nothing here names a built-in
// address, client or credential.
#pragma once

#include <QString>
#include <QUrl>

class QSettings;

namespace morvane {

struct ServiceSettings {
  QString dataBase;           // data service, ends in "/data/v1"
  QString objectStorageBase;  // object storage, ends in "/oss/v2"
  QString projectBase;        // project service, ends in "/project/v1"
  QString eventsUrl;          // usage events, path "/Event/v1/Log"
  QString accountsBase;       // accounts service (terms of service)
  QString authorizeUrl;       // OAuth 2 authorization endpoint
  QString tokenUrl;           // OAuth 2 token endpoint
  QString userInfoUrl;        // the signed-in user's profile
  QString clientId;           // the public client's identifier (no secret)
  QString scope = QStringLiteral("data:read data:create");
  int timeoutMs = 30000;       // transfer time-out of one request
  int closeTimeoutMs = 3000;   // time-out of the post made at quit
  // Test only: lets plain http to 127.0.0.1 / localhost count as secure.
  bool allowLoopbackHttp = false;

  // Sign-in and the data service are usable.
  bool isCloudConfigured() const;
};

// The settings keys, under the group "cloud".
namespace keys {
inline constexpr const char* dataBase = "cloud/dataBase";
inline constexpr const char* objectStorageBase = "cloud/objectStorageBase";
inline constexpr const char* projectBase = "cloud/projectBase";
inline constexpr const char* eventsUrl = "cloud/eventsUrl";
inline constexpr const char* accountsBase = "cloud/accountsBase";
inline constexpr const char* authorizeUrl = "cloud/authorizeUrl";
inline constexpr const char* tokenUrl = "cloud/tokenUrl";
inline constexpr const char* userInfoUrl = "cloud/userInfoUrl";
inline constexpr const char* clientId = "cloud/clientId";
inline constexpr const char* scope = "cloud/scope";
inline constexpr const char* timeoutSeconds = "cloud/timeoutSeconds";
inline constexpr const char* closeTimeoutSeconds = "cloud/closeTimeoutSeconds";
inline constexpr const char* allowLoopbackHttp = "cloud/testAllowLoopbackHttp";
}  // namespace keys

// Reads the settings from the given store (missing keys keep the defaults).
ServiceSettings loadServiceSettings(const QSettings& settings);

// The settings in force: read once from the application's settings
// (organization "Zuzara", application "ZuzaraApp") unless set before.
const ServiceSettings& serviceSettings();
void setServiceSettings(const ServiceSettings& settings);

// The text the cloud commands show when no cloud is configured.
QString notConfiguredMessage();

// True for a usable service address: https, or plain http to the loopback
// host when the test-only setting allows it.
bool isSecureServiceUrl(const QUrl& url, const ServiceSettings& settings);
// Scheme, host and port equal (default ports filled in).
bool sameOrigin(const QUrl& a, const QUrl& b);

}  // namespace morvane
