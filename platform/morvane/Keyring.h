// Secrets kept between runs: the desktop keyring (QtKeychain over the
// Secret Service), or nothing when no keyring is available. Every call is
// asynchronous and completes on the main thread.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace morvane {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret under the key; the block gets an empty string when there is
  // none or the store cannot be read.
  virtual void read(const QString& key, std::function<void(const QString&)> done) = 0;
  virtual void write(const QString& key, const QString& secret, std::function<void(bool)> done) = 0;
  virtual void remove(const QString& key, std::function<void(bool)> done) = 0;
};

// The desktop keyring under the service name "ZuzaraApp"; null when the
// build has no keyring support.
std::shared_ptr<SecretStore> makeKeyringStore();

// A store in memory (for runs without a keyring and for tests).
class MemorySecretStore : public SecretStore {
 public:
  void read(const QString& key, std::function<void(const QString&)> done) override;
  void write(const QString& key, const QString& secret, std::function<void(bool)> done) override;
  void remove(const QString& key, std::function<void(bool)> done) override;
  QString peek(const QString& key) const;

 private:
  std::map<QString, QString> secrets_;
};

// The keyring key of the refresh token.
inline constexpr const char* refreshTokenKey = "refresh-token";

}  // namespace morvane
