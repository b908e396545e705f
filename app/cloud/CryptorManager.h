// The request-signing cryptor: RSA over OpenSSL 3's EVP interface, with no
// key built into the program. The default cryptor uses a key given by the
// installation (the key source), or one generated for this run. Signatures
// are SHA-256 with RSA (PKCS #1 v1.5 signature padding); encryption is
// RSA-OAEP with SHA-256. Every cryptor serialises its OpenSSL calls behind
// one recursive mutex.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuzara {

using Bytes = std::vector<unsigned char>;

// Big-endian unsigned components, in this order: modulus, public exponent,
// private exponent, the two primes, d mod (p-1), d mod (q-1), q^-1 mod p.
struct RsaPrivateKey {
  Bytes n, e, d, p, q, dmp1, dmq1, iqmp;
};
struct RsaPublicKey {
  Bytes n, e;
};

// A fresh key of the given size (for a new installation, or for this run).
std::optional<RsaPrivateKey> generateRsaPrivateKey(int bits);
// The public part of a private key.
RsaPublicKey publicPart(const RsaPrivateKey& key);

class Cryptor {
 public:
  // Either key may be null. A key that OpenSSL refuses leaves that key
  // unset (lastError() tells why).
  Cryptor(const RsaPrivateKey* privateKey, const RsaPublicKey* publicKey);
  ~Cryptor();
  Cryptor(const Cryptor&) = delete;
  Cryptor& operator=(const Cryptor&) = delete;

  void SetPrivateKey(const RsaPrivateKey* key);
  void SetPublicKey(const RsaPublicKey* key);
  // Bytes of the modulus (private key first, else public); 0 without keys.
  unsigned long KeySize() const;
  // The largest plaintext Encrypt takes: KeySize() - 66 (OAEP, SHA-256).
  unsigned long MaxPlaintext() const;

  // Each answers false on failure with the reason in lastError(); written
  // is set to 0 first.
  bool Encrypt(const char* in, unsigned long inLength, char* out, unsigned long capacity,
               unsigned long& written) const;
  bool Decrypt(const char* in, unsigned long inLength, char* out, unsigned long capacity,
               unsigned long& written) const;
  bool Sign(const char* in, unsigned long inLength, char* out, unsigned long capacity,
            unsigned long& written) const;
  bool Verify(const char* in, unsigned long inLength, const char* signature, unsigned long signatureLength) const;

  std::string lastError() const;
  bool hasPrivateKey() const;

 private:
  struct Keys;
  void fail(const std::string& text) const;
  void failWithOpenSsl() const;
  mutable std::recursive_mutex mutex_;
  std::unique_ptr<Keys> keys_;
  mutable std::string lastError_;
};

// The cryptor interface of the web-services layer.
class IRsaCryptor {
 public:
  virtual ~IRsaCryptor() = default;
  virtual unsigned long GetKeySize() = 0;
  virtual bool SignMessage(const char* data, unsigned long length, char* out, unsigned long capacity,
                           unsigned long& written) = 0;
  virtual bool VerifyMessage(const char* data, unsigned long length, const char* signature,
                             unsigned long signatureLength) = 0;
  virtual bool Encrypt(const char* data, unsigned long length, char* out, unsigned long capacity,
                       unsigned long& written) = 0;
  virtual bool Decrypt(const char* data, unsigned long length, char* out, unsigned long capacity,
                       unsigned long& written) = 0;
  // Copies the last error text into the buffer (truncated, always
  // terminated) and answers the copied length; 0 for no buffer.
  virtual unsigned long GetLastErrorMessage(char* buffer, unsigned long capacity) = 0;
};

class OpenSslRsaCryptor : public IRsaCryptor {
 public:
  explicit OpenSslRsaCryptor(std::shared_ptr<Cryptor> cryptor) : cryptor_(std::move(cryptor)) {}
  unsigned long GetKeySize() override;
  bool SignMessage(const char* data, unsigned long length, char* out, unsigned long capacity,
                   unsigned long& written) override;
  bool VerifyMessage(const char* data, unsigned long length, const char* signature,
                     unsigned long signatureLength) override;
  bool Encrypt(const char* data, unsigned long length, char* out, unsigned long capacity,
               unsigned long& written) override;
  bool Decrypt(const char* data, unsigned long length, char* out, unsigned long capacity,
               unsigned long& written) override;
  unsigned long GetLastErrorMessage(char* buffer, unsigned long capacity) override;

 private:
  bool check(const void* a, const void* b, unsigned long length);
  bool result(bool ok);
  std::shared_ptr<Cryptor> cryptor_;
  std::string lastError_;
};

// An optional sink for the manager's messages.
class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void info(const std::wstring& message) = 0;
  virtual void error(const std::wstring& message) = 0;
};

// Process-wide state behind CryptorManager (main thread only).
class CryptorManagerImp {
 public:
  static std::shared_ptr<IRsaCryptor> mpRsaCryptor;
  static std::shared_ptr<IRsaCryptor> mpDefaultRsaCryptor;
  static std::wstring msOpenSslModuleFile;
  static std::shared_ptr<ILogger> mpLogger;
  // Where the default cryptor's key comes from (the installation's key in
  // the keyring); unset or empty: a key generated for this run.
  static std::function<std::optional<RsaPrivateKey>()> mKeySource;
  static bool CreateDefaultRsaCryptor();
};

class CryptorManager {
 public:
  static std::wstring GetOpenSslModuleFile() { return CryptorManagerImp::msOpenSslModuleFile; }
  static void SetOpenSslModuleFile(const std::wstring& path) { CryptorManagerImp::msOpenSslModuleFile = path; }
  static std::shared_ptr<IRsaCryptor> GetRsaCryptor() { return CryptorManagerImp::mpRsaCryptor; }
  static void SetRsaCryptor(std::shared_ptr<IRsaCryptor> cryptor);
  // The installed cryptor, else the default one (created on first need;
  // null when that fails, and the next call tries again).
  static std::shared_ptr<IRsaCryptor> GetValidRsaCryptor();
  static std::shared_ptr<ILogger> GetLogger() { return CryptorManagerImp::mpLogger; }
  static void SetLogger(std::shared_ptr<ILogger> logger) { CryptorManagerImp::mpLogger = std::move(logger); }
  static void SetKeySource(std::function<std::optional<RsaPrivateKey>()> source) {
    CryptorManagerImp::mKeySource = std::move(source);
  }
};

// The signing callback of the web-services layer: signs `length` bytes of
// `data` into `out`; answers the signature's length, or -1.
int WebServicesClientAuthenticator(const char* data, int length, char* out, int capacity, void* modulePath);

// The bytes of a text as a wide string in the current C locale; the first
// `length` bytes only; empty on a conversion error.
std::wstring CharToWString(const char* text, unsigned long length);

}  // namespace zuzara
