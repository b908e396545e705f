// The request-signing cryptor with a key generated for this run: round
// trips, buffer limits, tampering, the adapter and the signing callback.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/cloud/CryptorManager.h"

namespace {

using namespace zuzara;

// Tests RSA encryption and signing at three levels: Cryptor itself, the OpenSslRsaCryptor adapter,
// and the authenticator callback that finds its cryptor through CryptorManager. One 2048-bit key
// is generated on first use and shared by the tests; a failed generation gives an empty key, which
// SetUp detects. The manager's state is static, so TearDown resets it after each test, and the
// callback tests rely on starting without a cryptor.
const RsaPrivateKey& runKey() {
  static const RsaPrivateKey key = [] {
    auto k = generateRsaPrivateKey(2048);
    return k ? *k : RsaPrivateKey{};
  }();
  return key;
}

class CryptorTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running with an empty key.
  void SetUp() override { ASSERT_FALSE(runKey().n.empty()) << "key generation failed"; }
  // Without these resets a cryptor, logger or key source from one test would serve the next, and
  // the counts of key requests and log messages would depend on test order.
  void TearDown() override {
    CryptorManagerImp::mpRsaCryptor.reset();
    CryptorManagerImp::mpDefaultRsaCryptor.reset();
    CryptorManagerImp::msOpenSslModuleFile.clear();
    CryptorManagerImp::mpLogger.reset();
    CryptorManagerImp::mKeySource = nullptr;
  }
};

// Keeps the two kinds of message apart and in order of arrival, so tests can count them and look
// at the latest.
struct Logger : ILogger {
  std::vector<std::wstring> infos, errors;
  void info(const std::wstring& m) override { infos.push_back(m); }
  void error(const std::wstring& m) override { errors.push_back(m); }
};

TEST_F(CryptorTest, EncryptionRoundTrips) {
  Cryptor cryptor(&runKey(), nullptr);
  const unsigned long size = cryptor.KeySize();
  // 2048 bits are 256 bytes, which is also the length of each ciphertext and signature made with
  // this key.
  ASSERT_EQ(size, 256u);
  // OAEP padding takes twice the hash length plus 2 bytes. 66 fits a 32-byte hash and leaves 256 -
  // 66 = 190 bytes of text.
  EXPECT_EQ(cryptor.MaxPlaintext(), size - 66);
  for (unsigned long length : {1ul, 16ul, size - 66}) {
    SCOPED_TRACE(length);
    std::string plain(length, '\0');
    // The longest text includes a zero byte, at i = 73 (73 * 7 + 1 = 512), so it shows that the
    // given length and not a terminator decides what is encrypted.
    for (unsigned long i = 0; i < length; ++i) plain[i] = static_cast<char>(i * 7 + 1);
    std::vector<char> sealed(size), opened(size);
    unsigned long written = 0;
    ASSERT_TRUE(cryptor.Encrypt(plain.data(), length, sealed.data(), size, written)) << cryptor.lastError();
    // The ciphertext fills the whole key size even for a text of one byte.
    EXPECT_EQ(written, size);
    unsigned long got = 0;
    ASSERT_TRUE(cryptor.Decrypt(sealed.data(), written, opened.data(), size, got)) << cryptor.lastError();
    EXPECT_EQ(std::string(opened.data(), got), plain);
    // Two encryptions of one text differ (OAEP is randomised).
    std::vector<char> again(size);
    unsigned long written2 = 0;
    ASSERT_TRUE(cryptor.Encrypt(plain.data(), length, again.data(), size, written2));
    EXPECT_NE(sealed, again);
  }
}

TEST_F(CryptorTest, BufferLimits) {
  Cryptor cryptor(&runKey(), nullptr);
  const unsigned long size = cryptor.KeySize(), max = cryptor.MaxPlaintext();
  std::vector<char> out(size + 1, 'x');
  const std::string text(size, 'a');
  unsigned long written = 99;
  struct Case {
    const char* name;
    std::function<bool()> run;
    // Null where the wording is not fixed and only some message is required. The garbage has the
    // full key length, so its failure does not come from a short input.
    const char* error;
  };
  // For the 256-byte key the size cases lie one byte beyond a limit: 191 bytes of text to encrypt,
  // 255 bytes of room for a ciphertext or signature, and 189 bytes of room for decrypting.
  const Case cases[] = {
      {"encrypt one byte too long", [&] { return cryptor.Encrypt(text.data(), max + 1, out.data(), size, written); },
       "Input buffer is too long"},
      {"encrypt into a buffer one byte short",
       [&] { return cryptor.Encrypt(text.data(), 16, out.data(), size - 1, written); }, "Output buffer is too small"},
      {"sign into a buffer one byte short", [&] { return cryptor.Sign(text.data(), 16, out.data(), size - 1, written); },
       "Output buffer is too small"},
      {"decrypt into a buffer one byte short",
       [&] { return cryptor.Decrypt(text.data(), size, out.data(), max - 1, written); }, "Output buffer is too small"},
      {"encrypt from null", [&] { return cryptor.Encrypt(nullptr, 16, out.data(), size, written); }, "Invalid argument"},
      {"sign into null", [&] { return cryptor.Sign(text.data(), 16, nullptr, size, written); }, "Invalid argument"},
      {"decrypt garbage", [&] { return cryptor.Decrypt(text.data(), size, out.data(), size, written); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to a non-zero value before each case, so the 0 expected below proves that the failing
    // call cleared it.
    written = 99;
    EXPECT_FALSE(c.run());
    EXPECT_EQ(written, 0u);
    if (c.error) {
      EXPECT_EQ(cryptor.lastError(), c.error);
    } else {
      EXPECT_FALSE(cryptor.lastError().empty());
    }
  }
}

TEST_F(CryptorTest, DecryptTerminatesWhenThereIsRoom) {
  Cryptor cryptor(&runKey(), nullptr);
  const unsigned long size = cryptor.KeySize();
  std::vector<char> sealed(size);
  unsigned long written = 0;
  ASSERT_TRUE(cryptor.Encrypt("0123456789abcdef", 16, sealed.data(), size, written));
  // Filled with 'x' and 190 bytes long, so the 16-byte text leaves room for a terminator. Without
  // one, the string built from the bare pointer below would run on into the x's.
  std::vector<char> out(cryptor.MaxPlaintext(), 'x');
  unsigned long got = 0;
  ASSERT_TRUE(cryptor.Decrypt(sealed.data(), written, out.data(), out.size(), got));
  // The terminator is not counted in the reported length.
  EXPECT_EQ(got, 16u);
  EXPECT_EQ(std::string(out.data()), "0123456789abcdef");
}

TEST_F(CryptorTest, SignaturesVerifyAndTamperingFails) {
  Cryptor signer(&runKey(), nullptr);
  const RsaPublicKey pub = publicPart(runKey());
  Cryptor verifier(nullptr, &pub);
  EXPECT_FALSE(verifier.hasPrivateKey());
  const std::string message = "GET&https%3A%2F%2Fapi.test%2Fdata&oauth_nonce=1";
  std::vector<char> signature(signer.KeySize());
  unsigned long length = 0;
  ASSERT_TRUE(signer.Sign(message.data(), message.size(), signature.data(), signature.size(), length));
  EXPECT_EQ(length, signer.KeySize());
  EXPECT_TRUE(verifier.Verify(message.data(), message.size(), signature.data(), length)) << verifier.lastError();
  // The signer was given no public key; it verifies with the public part of its private key.
  EXPECT_TRUE(signer.Verify(message.data(), message.size(), signature.data(), length));
  // The 47-byte message is altered at bytes 0, 23 and 46. The same indexes are used on the
  // signature, which is longer at 256 bytes.
  for (std::size_t i : {std::size_t{0}, message.size() / 2, message.size() - 1}) {
    SCOPED_TRACE(i);
    std::string changed = message;
    // Flipping one bit is certain to change the byte, whatever it was.
    changed[i] ^= 0x01;
    EXPECT_FALSE(verifier.Verify(changed.data(), changed.size(), signature.data(), length));
    std::vector<char> bad = signature;
    bad[i] ^= 0x01;
    EXPECT_FALSE(verifier.Verify(message.data(), message.size(), bad.data(), length));
  }
  // Without a private key nothing can be signed or decrypted.
  unsigned long w = 0;
  EXPECT_FALSE(verifier.Sign(message.data(), message.size(), signature.data(), signature.size(), w));
  EXPECT_EQ(verifier.lastError(), "Null private key");
  // With neither key the size is 0, and encrypting reports the missing key through lastError.
  Cryptor empty(nullptr, nullptr);
  EXPECT_EQ(empty.KeySize(), 0u);
  EXPECT_FALSE(empty.Encrypt("a", 1, signature.data(), signature.size(), w));
  EXPECT_EQ(empty.lastError(), "Null public key");
}

TEST_F(CryptorTest, AKeyWhosePartsDisagreeIsRefused) {
  RsaPrivateKey broken = runKey();
  // The length of d stays the same but it no longer fits the other parts. The constructor then
  // leaves the cryptor without a private key and keeps the reason in lastError.
  broken.d.back() ^= 0x02;
  Cryptor cryptor(&broken, nullptr);
  EXPECT_FALSE(cryptor.hasPrivateKey());
  EXPECT_FALSE(cryptor.lastError().empty());
  RsaPrivateKey missing = runKey();
  // An empty part is refused too; it is not computed from the others.
  missing.iqmp.clear();
  EXPECT_FALSE(Cryptor(&missing, nullptr).hasPrivateKey());
}

TEST_F(CryptorTest, OneCryptorServesManyThreads) {
  auto cryptor = std::make_shared<Cryptor>(&runKey(), nullptr);
  // Sized in advance with one element per thread, so the threads count without a lock.
  std::vector<int> verified(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string message = "thread " + std::to_string(t) + " message " + std::to_string(i);
        std::vector<char> sig(cryptor->KeySize());
        unsigned long n = 0;
        if (cryptor->Sign(message.data(), message.size(), sig.data(), sig.size(), n) &&
            cryptor->Verify(message.data(), message.size(), sig.data(), n))
          ++verified[static_cast<std::size_t>(t)];
      }
    });
  }
  // All threads must have ended before their counts are read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(verified, (std::vector<int>{5, 5, 5, 5}));
}

TEST_F(CryptorTest, AdapterChecksArgumentsAndKeepsItsError) {
  OpenSslRsaCryptor adapter(std::make_shared<Cryptor>(&runKey(), nullptr));
  EXPECT_EQ(adapter.GetKeySize(), 256u);
  char out[300];
  unsigned long written = 1;
  EXPECT_FALSE(adapter.SignMessage("abc", 0, out, sizeof out, written));
  // Room for seven characters and the terminator: the message is cut to "Invalid" and 7, the
  // length without the terminator, is returned.
  char text[8];
  EXPECT_EQ(adapter.GetLastErrorMessage(text, sizeof text), 7u);
  EXPECT_STREQ(text, "Invalid");
  EXPECT_EQ(adapter.GetLastErrorMessage(nullptr, 10), 0u);
  EXPECT_EQ(adapter.GetLastErrorMessage(text, 0), 0u);
  // One byte less than the 256 a signature needs. The new error replaces the one from the empty
  // message above.
  EXPECT_FALSE(adapter.SignMessage("abc", 3, out, 255, written));
  char full[64];
  adapter.GetLastErrorMessage(full, sizeof full);
  EXPECT_STREQ(full, "Output buffer is too small");
  ASSERT_TRUE(adapter.SignMessage("abc", 3, out, 256, written));
  EXPECT_EQ(written, 256u);
  EXPECT_TRUE(adapter.VerifyMessage("abc", 3, out, written));
  EXPECT_FALSE(adapter.VerifyMessage("abd", 3, out, written));
  unsigned long sealedLength = 0, plainLength = 0;
  char sealed[256], plain[256];
  ASSERT_TRUE(adapter.Encrypt("secret", 6, sealed, sizeof sealed, sealedLength));
  ASSERT_TRUE(adapter.Decrypt(sealed, sealedLength, plain, sizeof plain, plainLength));
  EXPECT_EQ(std::string(plain, plainLength), "secret");
}

TEST_F(CryptorTest, TheCallbackSignsWithTheInstallationKey) {
  auto logger = std::make_shared<Logger>();
  CryptorManager::SetLogger(logger);
  int keyRequests = 0;
  CryptorManager::SetKeySource([&] {
    ++keyRequests;
    return std::optional<RsaPrivateKey>(runKey());
  });
  char out[256];
  // Null data: -1, and no default cryptor is made.
  EXPECT_EQ(WebServicesClientAuthenticator(nullptr, 3, out, sizeof out, nullptr), -1);
  // The arguments are checked before a cryptor is looked for, so the key source has not been asked
  // either.
  EXPECT_EQ(CryptorManagerImp::mpDefaultRsaCryptor, nullptr);
  EXPECT_EQ(keyRequests, 0);
  // A module path is kept even when signing then fails (buffer too small).
  const wchar_t path[] = L"/opt/ssl/libcrypto.so";
  EXPECT_EQ(WebServicesClientAuthenticator("abc", 3, out, 255, const_cast<wchar_t*>(path)), -1);
  EXPECT_EQ(CryptorManager::GetOpenSslModuleFile(), path);
  // Success returns the signature length. The default cryptor was already made by the failed call
  // above, so the key is not requested again.
  EXPECT_EQ(WebServicesClientAuthenticator("abc", 3, out, 256, nullptr), 256);
  EXPECT_EQ(keyRequests, 1) << "the default cryptor is made once";
  const RsaPublicKey pub = publicPart(runKey());
  // Verifying with the public part alone proves that the key from the source made this signature.
  EXPECT_TRUE(Cryptor(nullptr, &pub).Verify("abc", 3, out, 256));
  EXPECT_EQ(logger->infos.size(), 1u);

  // An installed cryptor takes over; installing the same one again logs nothing.
  const auto other = generateRsaPrivateKey(1024);
  ASSERT_TRUE(other);
  auto installed = std::make_shared<OpenSslRsaCryptor>(std::make_shared<Cryptor>(&*other, nullptr));
  CryptorManager::SetRsaCryptor(installed);
  CryptorManager::SetRsaCryptor(installed);
  EXPECT_EQ(logger->infos.size(), 2u);
  EXPECT_EQ(logger->infos.back(), L"Cryptor set to valid cryptor using SetRsaCryptor");
  // The installed key has 1024 bits, so its signature is 128 bytes long; a result of 256 would
  // mean the default cryptor had signed.
  EXPECT_EQ(WebServicesClientAuthenticator("abc", 3, out, 256, nullptr), 128);
  CryptorManager::SetRsaCryptor(nullptr);
  EXPECT_EQ(logger->infos.back(), L"Cryptor set to null cryptor using SetRsaCryptor");
}

TEST_F(CryptorTest, ABadInstallationKeyIsReportedAndRetried) {
  auto logger = std::make_shared<Logger>();
  CryptorManager::SetLogger(logger);
  int requests = 0;
  CryptorManager::SetKeySource([&] {
    ++requests;
    RsaPrivateKey broken = runKey();
    // One changed bit in p makes the parts disagree, so the default cryptor cannot be set up.
    broken.p.back() ^= 0x04;
    return std::optional<RsaPrivateKey>(broken);
  });
  char out[256];
  EXPECT_EQ(WebServicesClientAuthenticator("abc", 3, out, sizeof out, nullptr), -1);
  EXPECT_EQ(WebServicesClientAuthenticator("abc", 3, out, sizeof out, nullptr), -1);
  // A failed setup is not remembered: each call asks the key source again and logs an error of its
  // own.
  EXPECT_EQ(requests, 2);
  ASSERT_EQ(logger->errors.size(), 2u);
  // rfind from position 0 gives 0 only if the message starts with this text; the reason after it
  // is left open.
  EXPECT_EQ(logger->errors[0].rfind(L"Failed to initialize Cryptor: ", 0), 0u);
}

// The count is an upper limit and a terminator ends the text earlier: 3 of "abcdef" gives "abc",
// and 100 of "abc" still gives "abc". Null, empty text and a count of 0 all give an empty string.
TEST(CharToWString, Conversions) {
  EXPECT_EQ(CharToWString(nullptr, 5), L"");
  EXPECT_EQ(CharToWString("", 5), L"");
  EXPECT_EQ(CharToWString("abc", 0), L"");
  EXPECT_EQ(CharToWString("abcdef", 3), L"abc");
  EXPECT_EQ(CharToWString("abc", 100), L"abc");
}

}  // namespace
