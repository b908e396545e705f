/*
 * Provides two secret stores behind one interface: one runs a QtKeychain job for each call, the
 * other keeps a map in memory. Both answer through the callback on a later turn of the event loop,
 * so callers can rely on the same timing with either. The presence of the QtKeychain header at
 * build time decides whether the first one exists.
 */
#include "morvane/Keyring.h"

#include <QCoreApplication>
#include <QTimer>

#if __has_include(<qt6keychain/keychain.h>)
#include <qt6keychain/keychain.h>
#define MORVANE_HAS_KEYCHAIN 1
#endif

namespace morvane {
namespace {

// Calls back on the next turn of the event loop, as the keyring does.
void later(std::function<void()> f) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(f)); }

#ifdef MORVANE_HAS_KEYCHAIN
const QString serviceName = QStringLiteral("ZuzaraApp");

class KeyringStore : public SecretStore {
 public:
  void read(const QString& key, std::function<void(const QString&)> done) override {
    auto* job = new QKeychain::ReadPasswordJob(serviceName);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
      // A missing entry and a failed read look the same to the caller: an empty string.
      if (done) done(job->error() == QKeychain::NoError ? job->textData() : QString());
    });
    // The job deletes itself after finished, so nothing here keeps or frees it.
    job->start();
  }
  void write(const QString& key, const QString& secret, std::function<void(bool)> done) override {
    auto* job = new QKeychain::WritePasswordJob(serviceName);
    job->setKey(key);
    job->setTextData(secret);
    // Never a clear-text file when the keyring is missing.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
      if (done) done(job->error() == QKeychain::NoError);
    });
    job->start();
  }
  void remove(const QString& key, std::function<void(bool)> done) override {
    auto* job = new QKeychain::DeletePasswordJob(serviceName);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
      // An entry that was not there counts as removed, so removing twice succeeds both times.
      if (done) done(job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
    });
    job->start();
  }
};
#endif

}  // namespace

std::shared_ptr<SecretStore> makeKeyringStore() {
#ifdef MORVANE_HAS_KEYCHAIN
  return std::make_shared<KeyringStore>();
#else
  return nullptr;
#endif
}

void MemorySecretStore::read(const QString& key, std::function<void(const QString&)> done) {
  const auto found = secrets_.find(key);
  // The value is copied now, so a write made before the callback runs does not change the answer.
  const QString secret = found == secrets_.end() ? QString() : found->second;
  later([secret, done = std::move(done)] {
    if (done) done(secret);
  });
}

void MemorySecretStore::write(const QString& key, const QString& secret, std::function<void(bool)> done) {
  // The map changes at once and only the callback waits; peek sees the new secret immediately.
  secrets_[key] = secret;
  later([done = std::move(done)] {
    if (done) done(true);
  });
}

void MemorySecretStore::remove(const QString& key, std::function<void(bool)> done) {
  secrets_.erase(key);
  later([done = std::move(done)] {
    if (done) done(true);
  });
}

QString MemorySecretStore::peek(const QString& key) const {
  const auto found = secrets_.find(key);
  return found == secrets_.end() ? QString() : found->second;
}

}  // namespace morvane
