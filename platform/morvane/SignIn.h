// Sign-in: OAuth 2 authorization code with PKCE through the system browser
// and a loopback redirect. The application is a public client: no secret.
// The redirect is accepted only at exactly http://127.0.0.1:{port}{path}
// with the `state` this attempt sent; tokens go to WebServicesManager and
// never into a log.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace morvane {

struct SignInOutcome {
  bool ok = false;
  QString error;  // for the user; never holds a token
};
using SignInDone = std::function<void(const SignInOutcome&)>;
// Shows the authorization page (the system browser); false when it cannot.
using BrowserOpener = std::function<bool(const QUrl&)>;

// One interactive sign-in attempt. Destroying it cancels the attempt (the
// completion is then not called).
class SignInFlow {
 public:
  ~SignInFlow();
  SignInFlow(const SignInFlow&) = delete;
  SignInFlow& operator=(const SignInFlow&) = delete;

  // Listens on the loopback redirect and opens the authorization page.
  // Null (with the reason in *whyNot) when no cloud is configured, an
  // address is not secure, the redirect cannot listen or the browser
  // cannot be opened; otherwise `done` runs once on the main thread.
  static std::unique_ptr<SignInFlow> start(const BrowserOpener& openBrowser, SignInDone done, QString* whyNot);

  // The redirect address given to the authorization service.
  QString redirectUri() const;

 private:
  SignInFlow();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A fresh access token from the held refresh token; false (nothing sent)
// when there is none or no cloud is configured. A refresh token the
// service refuses is forgotten.
bool refreshSession(SignInDone done);
// At start-up: reads the refresh token from the secret store and
// refreshes. `done` runs once (not ok when there is nothing to restore).
void restoreSession(SignInDone done);
// Reads the signed-in user's profile (the user-info endpoint) into
// WebServicesManager; `done` gets false when it could not.
bool fetchUserInfo(std::function<void(bool)> done);

// The PKCE pair of one attempt: a random verifier and its S256 challenge.
struct PkcePair {
  QByteArray verifier;
  QByteArray challenge;
};
PkcePair makePkcePair();
QByteArray pkceChallenge(const QByteArray& verifier);

}  // namespace morvane
