/*
 * Loads the service addresses and time-outs, holds the one set in force for the process, and
 * judges whether URLs may be used with it. The set is filled on the first call of serviceSettings
 * unless setServiceSettings came earlier, in which case the stored settings are not read.
 */
#include "morvane/ServiceSettings.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSettings>
#include <optional>

namespace morvane {
namespace {

// An empty optional means nothing was loaded or set yet, which differs from loaded settings whose
// fields are all empty.
std::optional<ServiceSettings>& current() {
  static std::optional<ServiceSettings> settings;
  return settings;
}

QString readString(const QSettings& s, const char* key, const QString& fallback = {}) {
  // Trimming makes a value of blanks count as not configured. The fallback serves only a missing
  // key, not an empty value.
  return s.value(QLatin1String(key), fallback).toString().trimmed();
}

int defaultPort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // An explicit port wins; otherwise https gives 443, http 80 and any other scheme -1.
  return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

bool ServiceSettings::isCloudConfigured() const {
  return !dataBase.isEmpty() && !authorizeUrl.isEmpty() && !tokenUrl.isEmpty() && !clientId.isEmpty();
}

ServiceSettings loadServiceSettings(const QSettings& s) {
  ServiceSettings out;
  out.dataBase = readString(s, keys::dataBase);
  out.objectStorageBase = readString(s, keys::objectStorageBase);
  out.projectBase = readString(s, keys::projectBase);
  out.eventsUrl = readString(s, keys::eventsUrl);
  out.accountsBase = readString(s, keys::accountsBase);
  out.authorizeUrl = readString(s, keys::authorizeUrl);
  out.tokenUrl = readString(s, keys::tokenUrl);
  out.userInfoUrl = readString(s, keys::userInfoUrl);
  out.clientId = readString(s, keys::clientId);
  out.scope = readString(s, keys::scope, out.scope);
  bool ok = false;
  const int timeout = s.value(QLatin1String(keys::timeoutSeconds)).toInt(&ok);
  // The store holds seconds, so 45 becomes 45000 ms. A missing, unreadable, zero or negative value
  // keeps the default.
  if (ok && timeout > 0) out.timeoutMs = timeout * 1000;
  const int closeTimeout = s.value(QLatin1String(keys::closeTimeoutSeconds)).toInt(&ok);
  if (ok && closeTimeout > 0) out.closeTimeoutMs = closeTimeout * 1000;
  out.allowLoopbackHttp = s.value(QLatin1String(keys::allowLoopbackHttp), false).toBool();
  return out;
}

const ServiceSettings& serviceSettings() {
  if (!current()) {
    const QSettings settings(QStringLiteral("Zuzara"), QStringLiteral("ZuzaraApp"));
    current() = loadServiceSettings(settings);
  }
  return *current();
}

void setServiceSettings(const ServiceSettings& settings) { current() = settings; }

QString notConfiguredMessage() {
  return QCoreApplication::translate("morvane", "No cloud service is configured. The application works offline.");
}

bool isSecureServiceUrl(const QUrl& url, const ServiceSettings& settings) {
  // An address with a user name or password in it is refused even over https.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return settings.allowLoopbackHttp && scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  // The same host over https with no port and with port 443 matches. The last test refuses two
  // URLs whose port is unknown, although -1 equals -1.
  return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b) &&
         defaultPort(a) != -1;
}

}  // namespace morvane
