/*
 * Runs the browser sign-in and answers questions about the signed-in user from the session the
 * web-services manager keeps. At most one attempt is held, in a function-local static: signIn
 * replaces it, while cancelSignIn, signOut and completion clear it. The token and profile getters
 * go through isAuthenticated and give an empty string without a session. initializeAPI supplies
 * the secret store, and the terms-of-service query puts token and user id into one HTTP request.
 */
#include "app/cloud/LoginAPI.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonObject>
#include <memory>

#include "app/cloud/HttpRequestAPI.h"
#include "morvane/Keyring.h"
#include "morvane/ServiceSettings.h"
#include "morvane/SignIn.h"
#include "morvane/WebServicesManager.h"

namespace zuzara {
namespace {

std::unique_ptr<morvane::SignInFlow>& currentSignIn() {
  static std::unique_ptr<morvane::SignInFlow> flow;
  return flow;
}

std::function<bool(const QUrl&)>& browserOpener() {
  static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

morvane::WebServicesManager& manager() { return morvane::WebServicesManager::instance(); }

// A claim that is missing or not a JSON string reads as empty, so callers cannot tell it from
// being signed out.
QString profileText(const char* claim) {
  if (!LoginAPI::isAuthenticated()) return {};
  const QJsonValue value = manager().userInfo().value(QLatin1String(claim));
  return value.isString() ? value.toString() : QString();
}

}  // namespace

bool LoginAPI::initializeAPI() {
  // A store that is already installed is kept, so a repeated call does not replace it.
  if (!manager().secretStore()) manager().setSecretStore(morvane::makeKeyringStore());
  return isConfigured();
}

bool LoginAPI::isConfigured() { return manager().isConfigured(); }

QString LoginAPI::notConfiguredMessage() { return morvane::notConfiguredMessage(); }

bool LoginAPI::restoreLogin(const QString&) { return isConfigured(); }

void LoginAPI::restoreSavedLogin(std::function<void(bool)> done) {
  morvane::restoreSession([done = std::move(done)](const morvane::SignInOutcome& outcome) {
    if (done) done(outcome.ok);
  });
}

bool LoginAPI::signIn(std::function<void(const SignInResult&)> done, QString* whyNot) {
  currentSignIn().reset();
  auto finish = [done = std::move(done)](const morvane::SignInOutcome& outcome) {
    // The attempt ends here; it is released on the next turn of the loop.
    if (auto* flow = currentSignIn().release())
      QMetaObject::invokeMethod(QCoreApplication::instance(), [flow] { delete flow; }, Qt::QueuedConnection);
    // The holder is already empty here, so isSigningIn answers false inside done, and done may
    // start a new attempt without destroying the flow that is still calling it.
    if (done) done({outcome.ok, outcome.error});
  };
  currentSignIn() = morvane::SignInFlow::start(browserOpener(), std::move(finish), whyNot);
  return currentSignIn() != nullptr;
}

void LoginAPI::cancelSignIn() { currentSignIn().reset(); }

bool LoginAPI::isSigningIn() { return currentSignIn() != nullptr; }

void LoginAPI::setBrowserOpener(std::function<bool(const QUrl&)> opener) { browserOpener() = std::move(opener); }

bool LoginAPI::isAuthenticated() { return isConfigured() && manager().isLoggedIn(); }

bool LoginAPI::isAccessTokenExpired() { return isConfigured() && manager().isTokenExpired(); }

QString LoginAPI::getAccessToken(bool) {
  if (!isAuthenticated()) return {};
  return manager().accessToken();
}

void LoginAPI::signOut() {
  // The attempt goes first, so none is pending once the session ends.
  cancelSignIn();
  manager().logout();
}

QString LoginAPI::getUserName() {
  const QString preferred = profileText("preferred_username");
  return preferred.isEmpty() ? profileText("name") : preferred;
}

QString LoginAPI::getUserFirstName() { return profileText("given_name"); }

QString LoginAPI::getUserLastName() { return profileText("family_name"); }

QString LoginAPI::getUserId() { return profileText("sub"); }

QString LoginAPI::getUserInfo() {
  const QString picture = profileText("picture");
  if (picture.isEmpty()) return {};
  return QStringLiteral("<SizeX120>%1</SizeX120>").arg(picture);
}

bool LoginAPI::hasUserAcceptedTOS(std::function<void(bool)> done) {
  const morvane::ServiceSettings& settings = morvane::serviceSettings();
  const QString token = getAccessToken();
  const QString userId = getUserId();
  const QUrl base(settings.accountsBase);
  // Checked before the request is built, because the bearer token is sent to this address. When
  // this answers false, done is not called.
  if (token.isEmpty() || userId.isEmpty() || !morvane::isSecureServiceUrl(base, settings)) return false;
  // The id is escaped to stay one path segment: a/b becomes a%2Fb.
  const QString url = settings.accountsBase + "/api/termsofservice/v1/user/" +
                      QString::fromLatin1(QUrl::toPercentEncoding(userId)) + "?format=json";
  return HttpRequestAPI::sendGetRequest(
      url, {{"Authorization", "Bearer " + token.toUtf8()}}, [done = std::move(done)](const ResponseData& r) {
        bool accepted = false;
        if (r.response) {
          // A missing level yields an empty object and then an undefined value, so a failed
          // request, another JSON shape or the string "true" all count as not accepted.
          const QJsonValue v = r.response->value("TermsOfServiceResult").toObject().value("HasAcceptedTermsOfService");
          accepted = v.isBool() && v.toBool();
        }
        if (done) done(accepted);
      });
}

}  // namespace zuzara
