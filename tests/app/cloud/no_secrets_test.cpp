// The built libraries carry no key, secret or credential: no PEM block, no
// DER-encoded RSA private key, no long Base64 text (an enciphered
// credential is 172 characters) and no client-secret field.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include "app/cloud/LoginAPI.h"
#include "morvane/ServiceSettings.h"

namespace {

QString libraryOf(const void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || !info.dli_fname) return {};
  return QString::fromLocal8Bit(info.dli_fname);
}

TEST(NoBuiltInSecrets, LibrariesHoldNoKeyOrCredential) {
  const QString libraries[] = {
      libraryOf(reinterpret_cast<const void*>(&zuzara::LoginAPI::isConfigured)),
      libraryOf(reinterpret_cast<const void*>(&morvane::serviceSettings)),
  };
  int scanned = 0;
  for (const QString& path : libraries) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(path.contains("zuzara_app") || path.contains("Morvane")) << "the symbol lives in the library";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray binary = file.readAll();
    ASSERT_GT(binary.size(), 1000);
    ++scanned;
    for (const char* marker : {"-----BEGIN", "PRIVATE KEY-----", "client_secret", "ConsumerSecret"})
      EXPECT_EQ(binary.indexOf(marker), -1) << marker;
    // DER RSA private keys of 1024 and 2048 bits: SEQUENCE, version 0, modulus.
    const QByteArray der1024 = QByteArray::fromHex("020100028181");
    const QByteArray der2048 = QByteArray::fromHex("02010002820101");
    EXPECT_EQ(binary.indexOf(der1024), -1);
    EXPECT_EQ(binary.indexOf(der2048), -1);
    // Long Base64 runs mixing upper case, lower case and digits, as random
    // bytes encode (digit tables do not); mangled symbol names ("_ZN...")
    // are skipped.
    static const QRegularExpression base64("[A-Za-z0-9+/]{100,}={0,2}");
    static const QRegularExpression upper("[A-Z]"), lower("[a-z]"), digit("[0-9]");
    static const QRegularExpression mangled("^Z(N|[0-9]|St|Sa|Ss)");
    auto matches = base64.globalMatch(QString::fromLatin1(binary));
    while (matches.hasNext()) {
      const QString run = matches.next().captured();
      if (run.contains(mangled)) continue;
      const bool mixed = run.contains(upper) && run.contains(lower) && run.contains(digit);
      EXPECT_FALSE(mixed) << run.left(80).toStdString();
    }
  }
  EXPECT_EQ(scanned, 2);
}

}  // namespace
