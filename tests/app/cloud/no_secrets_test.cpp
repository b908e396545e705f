// The built libraries carry no key, secret or credential: no PEM block, no
// DER-encoded RSA private key, no long Base64 text (an enciphered
// credential is 172 characters) and no client-secret field.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <elf.h>

#include "app/cloud/LoginAPI.h"
#include "morvane/ServiceSettings.h"

namespace {

QString libraryOf(const void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || !info.dli_fname) return {};
  return QString::fromLocal8Bit(info.dli_fname);
}

// The bytes of the sections that hold constants (literals, tables,
// initialised data) of a 64-bit ELF file; symbol names and debug
// information are left out.
QByteArray constantSections(const QByteArray& elf) {
  QByteArray out;
  Elf64_Ehdr header;
  if (elf.size() < static_cast<qsizetype>(sizeof header) || !elf.startsWith(ELFMAG)) return out;
  std::memcpy(&header, elf.constData(), sizeof header);
  auto section = [&](int i) {
    Elf64_Shdr sh{};
    const qsizetype at = static_cast<qsizetype>(header.e_shoff + std::size_t(i) * header.e_shentsize);
    if (at + static_cast<qsizetype>(sizeof sh) <= elf.size()) std::memcpy(&sh, elf.constData() + at, sizeof sh);
    return sh;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (int i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr sh = section(i);
    const char* name = elf.constData() + names.sh_offset + sh.sh_name;
    for (const char* wanted : {".rodata", ".data", ".data.rel.ro"})
      if (std::strcmp(name, wanted) == 0 && sh.sh_type == SHT_PROGBITS)
        out += elf.mid(static_cast<qsizetype>(sh.sh_offset), static_cast<qsizetype>(sh.sh_size));
  }
  return out;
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
    const QByteArray whole = file.readAll();
    const QByteArray binary = constantSections(whole);
    ASSERT_GT(binary.size(), 1000) << "the constant sections were found";
    EXPECT_EQ(whole.indexOf("-----BEGIN"), -1);
    ++scanned;
    for (const char* marker : {"-----BEGIN", "PRIVATE KEY-----", "client_secret", "ConsumerSecret"})
      EXPECT_EQ(binary.indexOf(marker), -1) << marker;
    // DER RSA private keys of 1024 and 2048 bits: SEQUENCE, version 0, modulus.
    const QByteArray der1024 = QByteArray::fromHex("020100028181");
    const QByteArray der2048 = QByteArray::fromHex("02010002820101");
    EXPECT_EQ(binary.indexOf(der1024), -1);
    EXPECT_EQ(binary.indexOf(der2048), -1);
    // Long Base64 runs mixing upper case, lower case and digits, as random
    // bytes encode (digit tables do not).
    static const QRegularExpression base64("[A-Za-z0-9+/]{100,}={0,2}");
    static const QRegularExpression upper("[A-Z]"), lower("[a-z]"), digit("[0-9]");
    auto matches = base64.globalMatch(QString::fromLatin1(binary));
    while (matches.hasNext()) {
      const QString run = matches.next().captured();
      // Type names of our own classes and lambdas (typeinfo) are no secret.
      if (run.startsWith(QLatin1String("ZT")) || run.contains(QLatin1String("zuzara")) ||
          run.contains(QLatin1String("morvane")) || run.contains(QLatin1String("moravi")))
        continue;
      const bool mixed = run.contains(upper) && run.contains(lower) && run.contains(digit);
      EXPECT_FALSE(mixed) << run.left(80).toStdString();
    }
  }
  EXPECT_EQ(scanned, 2);
}

}  // namespace
