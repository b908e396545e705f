// The application's side of sign-in: configuration, the interactive
// sign-in through the system browser, the restored session, the access
// token, the user's names and the terms-of-service check. No client
// secret or key is part of the program; everything the sign-in needs comes
// from settings (see morvane::ServiceSettings).
//
// Everything here runs on the main thread; what waits on the network is
// asynchronous and calls back once on the main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace zuzara {

struct SignInResult {
  bool signedIn = false;
  QString error;  // for the user; empty when cancelled or signed in
};

class LoginAPI {
 public:
  // Keeps refresh tokens in the desktop keyring (when there is one); true
  // when a cloud is configured.
  static bool initializeAPI();
  // Without a configured cloud every cloud command shows this and sends
  // nothing.
  static bool isConfigured();
  static QString notConfiguredMessage();

  // True when a configured cloud can be used; the scope is accepted and not
  // used (the configured scope applies).
  static bool restoreLogin(const QString& tokenScope);
  // At start-up: the refresh token from the keyring gives a fresh session;
  // `done(true)` when signed in.
  static void restoreSavedLogin(std::function<void(bool)> done);

  // Opens the sign-in page in the browser and waits for its redirect.
  // False (with the reason in *whyNot) when nothing could start; then
  // `done` is not called. A new sign-in or cancelSignIn() ends a running
  // one without calling its `done`.
  static bool signIn(std::function<void(const SignInResult&)> done, QString* whyNot = nullptr);
  static void cancelSignIn();
  static bool isSigningIn();
  // How the sign-in page is shown (the desktop's browser unless replaced).
  static void setBrowserOpener(std::function<bool(const QUrl&)> opener);

  // An access token is held and not expired.
  static bool isAuthenticated();
  static bool isAccessTokenExpired();
  // The access token, empty when signed out. The argument is not used.
  static QString getAccessToken(bool unused = false);
  // Forgets the tokens (also the refresh token in the keyring).
  static void signOut();

  // From the signed-in user's profile; null when unknown.
  static QString getUserName();
  static QString getUserFirstName();
  static QString getUserLastName();
  static QString getUserId();
  // The avatar address as "<SizeX120>address</SizeX120>"; null when the
  // profile names none.
  static QString getUserInfo();

  // Asks the accounts service whether the user accepted its terms of
  // service. False when nothing was sent (not signed in, no accounts
  // service configured, no user identifier); otherwise `done` gets the
  // answer once (false on any failure).
  static bool hasUserAcceptedTOS(std::function<void(bool)> done);
};

}  // namespace zuzara
