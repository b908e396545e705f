#include "app/cloud/CryptorManager.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

namespace zuzara {
namespace {

// OAEP with SHA-256 takes two digests and two bytes of the modulus.
constexpr unsigned long oaepOverhead = 2 * 32 + 2;
// Size of a key made when the installation gives none.
constexpr int defaultKeyBits = 2048;

const char* const privateNames[] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

std::vector<const Bytes*> partsOf(const RsaPrivateKey& k) {
  return {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp};
}

std::vector<Bytes*> partsOf(RsaPrivateKey& k) { return {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp}; }

std::string openSslError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

struct PkeyCtx {
  EVP_PKEY_CTX* ctx = nullptr;
  ~PkeyCtx() { EVP_PKEY_CTX_free(ctx); }
};

// An RSA key from its components; null when OpenSSL refuses them.
EVP_PKEY* keyFrom(const std::vector<const Bytes*>& parts, int selection) {
  for (const Bytes* b : parts)
    if (b->empty()) return nullptr;
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> numbers;
  bool ok = builder != nullptr;
  for (std::size_t i = 0; ok && i < parts.size(); ++i) {
    BIGNUM* bn = BN_bin2bn(parts[i]->data(), static_cast<int>(parts[i]->size()), nullptr);
    numbers.push_back(bn);
    ok = bn && OSSL_PARAM_BLD_push_BN(builder, privateNames[i], bn) == 1;
  }
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
  EVP_PKEY* key = nullptr;
  PkeyCtx make{EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)};
  if (params && make.ctx && EVP_PKEY_fromdata_init(make.ctx) == 1)
    EVP_PKEY_fromdata(make.ctx, &key, selection, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  for (BIGNUM* bn : numbers) BN_clear_free(bn);
  if (key && selection == EVP_PKEY_KEYPAIR) {
    // A private key whose parts do not belong together is refused.
    PkeyCtx check{EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)};
    if (!check.ctx || EVP_PKEY_pairwise_check(check.ctx) != 1) {
      EVP_PKEY_free(key);
      key = nullptr;
    }
  }
  return key;
}

bool setOaep(EVP_PKEY_CTX* ctx) {
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
         EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
}

const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* bytes(char* p) { return reinterpret_cast<unsigned char*>(p); }

void logInfo(const std::wstring& text) {
  if (CryptorManagerImp::mpLogger) CryptorManagerImp::mpLogger->info(text);
}
void logError(const std::wstring& text) {
  if (CryptorManagerImp::mpLogger) CryptorManagerImp::mpLogger->error(text);
}

}  // namespace

struct Cryptor::Keys {
  EVP_PKEY* privateKey = nullptr;
  EVP_PKEY* publicKey = nullptr;
  ~Keys() {
    EVP_PKEY_free(privateKey);
    EVP_PKEY_free(publicKey);
  }
  EVP_PKEY* anyKey() const { return privateKey ? privateKey : publicKey; }
};

std::optional<RsaPrivateKey> generateRsaPrivateKey(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (!key) return std::nullopt;
  RsaPrivateKey out;
  const std::vector<Bytes*> parts = partsOf(out);
  bool ok = true;
  for (std::size_t i = 0; ok && i < parts.size(); ++i) {
    BIGNUM* bn = nullptr;
    ok = EVP_PKEY_get_bn_param(key, privateNames[i], &bn) == 1;
    if (ok) {
      parts[i]->resize(static_cast<std::size_t>(BN_num_bytes(bn)));
      BN_bn2bin(bn, parts[i]->data());
    }
    BN_clear_free(bn);
  }
  EVP_PKEY_free(key);
  if (!ok) return std::nullopt;
  return out;
}

RsaPublicKey publicPart(const RsaPrivateKey& key) { return {key.n, key.e}; }

Cryptor::Cryptor(const RsaPrivateKey* privateKey, const RsaPublicKey* publicKey) : keys_(std::make_unique<Keys>()) {
  SetPrivateKey(privateKey);
  SetPublicKey(publicKey);
}

Cryptor::~Cryptor() = default;

void Cryptor::fail(const std::string& text) const { lastError_ = text; }

void Cryptor::failWithOpenSsl() const {
  lastError_ = openSslError();
  if (lastError_.empty()) lastError_ = "OpenSSL call failed";
}

void Cryptor::SetPrivateKey(const RsaPrivateKey* key) {
  std::lock_guard lock(mutex_);
  EVP_PKEY_free(std::exchange(keys_->privateKey, nullptr));
  if (!key) return;
  keys_->privateKey = keyFrom(partsOf(*key), EVP_PKEY_KEYPAIR);
  if (!keys_->privateKey) failWithOpenSsl();
}

void Cryptor::SetPublicKey(const RsaPublicKey* key) {
  std::lock_guard lock(mutex_);
  EVP_PKEY_free(std::exchange(keys_->publicKey, nullptr));
  if (!key) return;
  keys_->publicKey = keyFrom({&key->n, &key->e}, EVP_PKEY_PUBLIC_KEY);
  if (!keys_->publicKey) failWithOpenSsl();
}

bool Cryptor::hasPrivateKey() const {
  std::lock_guard lock(mutex_);
  return keys_->privateKey != nullptr;
}

std::string Cryptor::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

unsigned long Cryptor::KeySize() const {
  std::lock_guard lock(mutex_);
  EVP_PKEY* key = keys_->anyKey();
  return key ? static_cast<unsigned long>(EVP_PKEY_get_size(key)) : 0;
}

unsigned long Cryptor::MaxPlaintext() const {
  const unsigned long size = KeySize();
  return size > oaepOverhead ? size - oaepOverhead : 0;
}

bool Cryptor::Encrypt(const char* in, unsigned long inLength, char* out, unsigned long capacity,
                      unsigned long& written) const {
  std::lock_guard lock(mutex_);
  written = 0;
  lastError_.clear();
  if (!in || !out) return fail("Invalid argument"), false;
  EVP_PKEY* key = keys_->publicKey ? keys_->publicKey : keys_->privateKey;
  if (!key) return fail("Null public key"), false;
  if (capacity < KeySize()) return fail("Output buffer is too small"), false;
  if (inLength > MaxPlaintext()) return fail("Input buffer is too long"), false;
  PkeyCtx c{EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)};
  std::size_t length = capacity;
  if (!c.ctx || EVP_PKEY_encrypt_init(c.ctx) != 1 || !setOaep(c.ctx) ||
      EVP_PKEY_encrypt(c.ctx, bytes(out), &length, bytes(in), inLength) != 1 || length == 0)
    return failWithOpenSsl(), false;
  written = length;
  return true;
}

bool Cryptor::Decrypt(const char* in, unsigned long inLength, char* out, unsigned long capacity,
                      unsigned long& written) const {
  std::lock_guard lock(mutex_);
  written = 0;
  lastError_.clear();
  if (!in || !out) return fail("Invalid argument"), false;
  if (!keys_->privateKey) return fail("Null private key"), false;
  if (capacity < MaxPlaintext()) return fail("Output buffer is too small"), false;
  PkeyCtx c{EVP_PKEY_CTX_new_from_pkey(nullptr, keys_->privateKey, nullptr)};
  Bytes plain(KeySize());
  std::size_t length = plain.size();
  if (!c.ctx || EVP_PKEY_decrypt_init(c.ctx) != 1 || !setOaep(c.ctx) ||
      EVP_PKEY_decrypt(c.ctx, plain.data(), &length, bytes(in), inLength) != 1)
    return failWithOpenSsl(), false;
  if (length > capacity) return fail("Output buffer is too small"), false;
  std::memcpy(out, plain.data(), length);
  if (capacity >= length + 1) out[length] = 0;
  std::fill(plain.begin(), plain.end(), 0);
  written = length;
  return true;
}

bool Cryptor::Sign(const char* in, unsigned long inLength, char* out, unsigned long capacity,
                   unsigned long& written) const {
  std::lock_guard lock(mutex_);
  written = 0;
  lastError_.clear();
  if (!in || !out) return fail("Invalid argument"), false;
  if (!keys_->privateKey) return fail("Null private key"), false;
  if (capacity < KeySize()) return fail("Output buffer is too small"), false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t length = capacity;
  const bool ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, keys_->privateKey) == 1 &&
                  EVP_DigestSign(md, bytes(out), &length, bytes(in), inLength) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) return failWithOpenSsl(), false;
  written = length;
  return true;
}

bool Cryptor::Verify(const char* in, unsigned long inLength, const char* signature,
                     unsigned long signatureLength) const {
  std::lock_guard lock(mutex_);
  lastError_.clear();
  if (!in || !signature) return fail("Invalid argument"), false;
  EVP_PKEY* key = keys_->publicKey ? keys_->publicKey : keys_->privateKey;
  if (!key) return fail("Null private key"), false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(md, bytes(signature), signatureLength, bytes(in), inLength) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) failWithOpenSsl();
  return ok;
}

// The adapter.

bool OpenSslRsaCryptor::check(const void* a, const void* b, unsigned long length) {
  if (a && b && length > 0 && cryptor_) return true;
  lastError_ = "Invalid argument";
  return false;
}

bool OpenSslRsaCryptor::result(bool ok) {
  if (!ok) {
    lastError_ = cryptor_->lastError();
    if (lastError_.empty()) lastError_ = openSslError();
  }
  return ok;
}

unsigned long OpenSslRsaCryptor::GetKeySize() { return cryptor_ ? cryptor_->KeySize() : 0; }

bool OpenSslRsaCryptor::SignMessage(const char* data, unsigned long length, char* out, unsigned long capacity,
                                    unsigned long& written) {
  written = 0;
  if (!check(data, out, length) || !check(out, out, capacity)) return false;
  return result(cryptor_->Sign(data, length, out, capacity, written) && written > 0);
}

bool OpenSslRsaCryptor::VerifyMessage(const char* data, unsigned long length, const char* signature,
                                      unsigned long signatureLength) {
  if (!check(data, signature, length) || !check(signature, signature, signatureLength)) return false;
  return result(cryptor_->Verify(data, length, signature, signatureLength));
}

bool OpenSslRsaCryptor::Encrypt(const char* data, unsigned long length, char* out, unsigned long capacity,
                                unsigned long& written) {
  written = 0;
  if (!check(data, out, length) || !check(out, out, capacity)) return false;
  return result(cryptor_->Encrypt(data, length, out, capacity, written) && written > 0);
}

bool OpenSslRsaCryptor::Decrypt(const char* data, unsigned long length, char* out, unsigned long capacity,
                                unsigned long& written) {
  written = 0;
  if (!check(data, out, length) || !check(out, out, capacity)) return false;
  return result(cryptor_->Decrypt(data, length, out, capacity, written) && written > 0);
}

unsigned long OpenSslRsaCryptor::GetLastErrorMessage(char* buffer, unsigned long capacity) {
  if (!buffer || capacity == 0) return 0;
  const unsigned long n = std::min<unsigned long>(lastError_.size(), capacity - 1);
  std::memcpy(buffer, lastError_.data(), n);
  buffer[n] = 0;
  return n;
}

// The manager.

std::shared_ptr<IRsaCryptor> CryptorManagerImp::mpRsaCryptor;
std::shared_ptr<IRsaCryptor> CryptorManagerImp::mpDefaultRsaCryptor;
std::wstring CryptorManagerImp::msOpenSslModuleFile;
std::shared_ptr<ILogger> CryptorManagerImp::mpLogger;
std::function<std::optional<RsaPrivateKey>()> CryptorManagerImp::mKeySource;

bool CryptorManagerImp::CreateDefaultRsaCryptor() {
  if (mpDefaultRsaCryptor) return true;
  std::optional<RsaPrivateKey> key = mKeySource ? mKeySource() : std::nullopt;
  if (!key) key = generateRsaPrivateKey(defaultKeyBits);
  logInfo(L"Creating default cryptor");
  auto cryptor = std::make_shared<Cryptor>(key ? &*key : nullptr, nullptr);
  if (key) {
    for (Bytes* part : partsOf(*key)) std::fill(part->begin(), part->end(), 0);
  }
  if (!cryptor->hasPrivateKey()) {
    std::string reason = cryptor->lastError();
    if (reason.empty()) reason = openSslError();
    logError(L"Failed to initialize Cryptor: " + CharToWString(reason.c_str(), reason.size()));
    return false;
  }
  mpDefaultRsaCryptor = std::make_shared<OpenSslRsaCryptor>(std::move(cryptor));
  return true;
}

void CryptorManager::SetRsaCryptor(std::shared_ptr<IRsaCryptor> cryptor) {
  if (cryptor == CryptorManagerImp::mpRsaCryptor) return;
  const bool valid = cryptor != nullptr;
  CryptorManagerImp::mpRsaCryptor = std::move(cryptor);
  logInfo(std::wstring(L"Cryptor set to ") + (valid ? L"valid" : L"null") + L" cryptor using SetRsaCryptor");
}

std::shared_ptr<IRsaCryptor> CryptorManager::GetValidRsaCryptor() {
  if (CryptorManagerImp::mpRsaCryptor) return CryptorManagerImp::mpRsaCryptor;
  CryptorManagerImp::CreateDefaultRsaCryptor();
  return CryptorManagerImp::mpDefaultRsaCryptor;
}

int WebServicesClientAuthenticator(const char* data, int length, char* out, int capacity, void* modulePath) {
  if (!data) return -1;
  if (modulePath) CryptorManagerImp::msOpenSslModuleFile = static_cast<const wchar_t*>(modulePath);
  if (length <= 0 || capacity <= 0 || !out) return -1;
  const std::shared_ptr<IRsaCryptor> cryptor = CryptorManager::GetValidRsaCryptor();
  unsigned long written = 0;
  if (!cryptor || !cryptor->SignMessage(data, static_cast<unsigned long>(length), out,
                                        static_cast<unsigned long>(capacity), written))
    return -1;
  return static_cast<int>(written);
}

std::wstring CharToWString(const char* text, unsigned long length) {
  if (!text || length == 0 || *text == 0) return {};
  const std::size_t size = std::min<std::size_t>(std::strlen(text), length);
  std::wstring out;
  std::mbstate_t state{};
  std::size_t i = 0;
  while (i < size) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, text + i, size - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return {};
    if (n == 0) break;
    out += c;
    i += n;
  }
  return out;
}

}  // namespace zuzara
