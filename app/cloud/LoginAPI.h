// The application's side of sign-in: configuration, the session's state and
// the access token. Sign-in itself is OAuth 2 with PKCE through the system
// browser (see SignIn.h); no client secret or key is part of the program.
#pragma once

#include <QString>

namespace zuzara {

class LoginAPI {
 public:
  // A cloud is configured (see morvane::ServiceSettings); without one every
  // cloud command answers notConfiguredMessage() and sends nothing.
  static bool isConfigured();
  static QString notConfiguredMessage();

  // True when a configured cloud can be used; the scope is accepted and not
  // used (the configured scope always applies).
  static bool restoreLogin(const QString& tokenScope);
  // An access token is held and not expired.
  static bool isAuthenticated();
  static bool isAccessTokenExpired();
  // The access token, empty when signed out. The argument is not used.
  static QString getAccessToken(bool unused = false);
  // Forgets the tokens (also the refresh token in the keyring).
  static void signOut();
};

}  // namespace zuzara
