/*
 * Writes design files to temporary folders and checks what can be read back, what is refused and
 * what a failed write leaves behind. A sample design with four sections (properties, mesh, parent
 * asset, thumbnail) is the common start; the tests save it, then change its fields or the bytes of
 * the saved file. The damage is done at fixed offsets, so the constants for the header and table
 * have to move together with the file layout. Refusals are expected as design_file_error, except
 * in the quick packet check, which answers true or false.
 */
#include "moravi/kvrd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

using moravi::design_file_error;
using moravi::design_file_t;

namespace {

// Builds bytes with the outer form of a binary STL: 80 header bytes, a four-byte triangle count
// with the low byte first, then 50 bytes for each triangle. For 12 triangles that is 84 + 600 =
// 684 bytes. The size agrees with the count, but the triangles are filler and not real geometry.
std::string binary_stl(std::uint32_t triangles, char fill) {
  std::string s(80, 'h');
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((triangles >> (8 * i)) & 0xFF));
  // The filler steps through seven values, so neighbouring triangles differ and a shifted or
  // repeated piece would show in a comparison.
  for (std::uint32_t t = 0; t < triangles; t++) s += std::string(50, static_cast<char>(fill + t % 7));
  return s;
}

// A small design with each section filled. The properties hold a quoted apostrophe, and the
// thumbnail is a PNG signature followed by zero bytes, so text that is cut at a quote or at a zero
// would not compare equal.
design_file_t sample_design() {
  design_file_t d;
  d.properties = "'zuzara' -sheetWidth 24 -materialName 'Birch '\"'\"' ply' -useDowels";
  d.mesh_stl = binary_stl(12, 'a');
  d.parent_asset = "urn:asset:1234-ab";
  d.thumbnail_png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0') + "IEND";
  return d;
}

std::string read_all(const QString& path) {
  QFile f(path);
  // EXPECT, because ASSERT cannot be used in a function that returns a value. The writer below
  // returns void and stops at the first failure.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll().toStdString();
}
void write_all(const QString& path, const std::string& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

void expect_same(const design_file_t& a, const design_file_t& b) {
  EXPECT_EQ(a.properties, b.properties);
  EXPECT_EQ(a.mesh_stl, b.mesh_stl);
  EXPECT_EQ(a.parent_asset, b.parent_asset);
  EXPECT_EQ(a.thumbnail_png, b.thumbnail_png);
}

// Offsets of the layout the reader checks (header 16 bytes, 24 per table entry).
constexpr std::size_t table_at = 16, entry_size = 24, bodies_at = 16 + 4 * 24;

// Overwrites eight bytes in place, low byte first. Table entry i starts at 16 + 24 * i, with its
// offset field 8 bytes in and its length field 16 bytes in, so the length of the second entry is
// at 56.
void put_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; i++) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(DesignFile, RoundTripKeepsEverySectionByteForByte) {
  QTemporaryDir dir;
  design_file_t empty;
  design_file_t big = sample_design();
  // 84 + 21000 * 50 = 1050084 bytes.
  big.mesh_stl = binary_stl(21000, '\0');  // just over a megabyte, every byte value
  // Starts at 84 to leave the header and the triangle count valid, as the writer refuses a mesh
  // that is not a binary STL. Since 131 is odd, each run of 256 positions goes through all 256
  // byte values.
  for (std::size_t i = 84; i < big.mesh_stl.size(); i++) big.mesh_stl[i] = static_cast<char>(i * 131 % 256);
  // The length is given because the literal starts with a zero byte and would otherwise be taken
  // as empty.
  big.properties += std::string("\0\xff\n\r", 4);
  struct {
    const char* name;
    design_file_t design;
  } cases[] = {{"sample", sample_design()}, {"empty", empty}, {"one megabyte mesh", big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.filePath(c.name).toStdString() + ".kvrd";
    moravi::write_design_file(path, c.design);
    EXPECT_TRUE(moravi::is_valid_packet_file(path));
    expect_same(moravi::read_design_file(path), c.design);
  }
  // Saving again over an existing design replaces it.
  std::string path = dir.filePath("sample.kvrd").toStdString();
  // The new contents are far larger than the old, so the reader would notice a mix of both.
  moravi::write_design_file(path, big);
  expect_same(moravi::read_design_file(path), big);
  EXPECT_GT(big.mesh_stl.size(), 1000000u);
}

TEST(DesignFile, DamagedForeignAndNewerFilesAreRefused) {
  QTemporaryDir dir;
  std::string good_path = dir.filePath("good.kvrd").toStdString();
  design_file_t design = sample_design();
  moravi::write_design_file(good_path, design);
  const std::string good = read_all(QString::fromStdString(good_path));
  // Where each body starts: properties, mesh, parent, thumbnail.
  std::size_t mesh_at = bodies_at + design.properties.size(), parent_at = mesh_at + design.mesh_stl.size(),
              thumb_at = parent_at + design.parent_asset.size();
  // Confirms that the bodies follow the table without gaps, in the order assumed above. If the
  // layout changed, the edits below would hit other bytes than their names say.
  ASSERT_EQ(thumb_at + design.thumbnail_png.size(), good.size());

  auto edited = [&](std::function<void(std::string&)> edit) {
    std::string b = good;
    edit(b);
    return b;
  };
  // Each case breaks one thing, and the word in "says" shows which check caught it. Flipped bytes
  // keep all sizes right, so only the checksum can find them. The length past the end is 2^63 - 1,
  // which no longer fits a signed 64-bit number once an offset is added. The edits at bytes 8 and
  // 12 change the version and the section count.
  struct {
    const char* name;
    std::string bytes;
    const char* says;  // a word the message must hold
  } cases[] = {
      {"empty file", "", "not a design file"},
      {"bad magic", edited([](std::string& b) { b[1] = 'X'; }), "not a design file"},
      {"an STL file", design.mesh_stl, "not a design file"},
      {"header cut short", good.substr(0, 12), "damaged"},
      {"table cut short", good.substr(0, table_at + 2 * entry_size), "damaged"},
      {"truncated in the properties", good.substr(0, mesh_at - 3), "damaged"},
      {"truncated in the mesh", good.substr(0, mesh_at + 100), "damaged"},
      {"truncated in the parent", good.substr(0, parent_at + 4), "damaged"},
      {"truncated in the thumbnail", good.substr(0, good.size() - 1), "damaged"},
      {"trailing bytes", good + "x", "damaged"},
      {"length past the end", edited([](std::string& b) { put_u64(b, table_at + entry_size + 16, ~std::uint64_t(0) / 2); }), "damaged"},
      {"offset past the end", edited([](std::string& b) { put_u64(b, table_at + 2 * entry_size + 8, 1u << 30); }), "damaged"},
      {"flipped byte in the mesh", edited([&](std::string& b) { b[mesh_at + 90] ^= 1; }), "checksum"},
      {"flipped byte in the parent", edited([&](std::string& b) { b[parent_at] ^= 0x20; }), "checksum"},
      {"newer version", edited([](std::string& b) { b[8] = 2; }), "newer version"},
      {"version zero", edited([](std::string& b) { b[8] = 0; }), "damaged"},
      {"wrong section count", edited([](std::string& b) { b[12] = 5; }), "damaged"},
      {"wrong section tag", edited([](std::string& b) { b[table_at + entry_size] = 'X'; }), "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop goes by reference, so the pointer difference is the index of the case and gives
    // each one its own file.
    QString path = dir.filePath(QString("case-%1.kvrd").arg(&c - cases));
    write_all(path, c.bytes);
    try {
      moravi::read_design_file(path.toStdString());
      // Reached only when the damaged file was read without an exception.
      ADD_FAILURE() << "read without error";
    } catch (const design_file_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // The message must also name the file, so that the user knows which design was refused.
      EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(moravi::read_design_file(dir.path().toStdString()), design_file_error);
  EXPECT_THROW(moravi::read_design_file(dir.filePath("missing.kvrd").toStdString()), design_file_error);
  // The good file still reads: the table above damaged copies only.
  expect_same(moravi::read_design_file(good_path), design);
}

// Makes the write fail in several ways over an existing design. Each time the old file must keep
// its bytes and no partial or temporary file may stay in the folder.
TEST(DesignFile, FailedWriteLeavesTheEarlierFileAsItWas) {
  QTemporaryDir dir;
  QString folder = dir.filePath("designs");
  ASSERT_TRUE(QDir().mkdir(folder));
  std::string path = (folder + "/chair.kvrd").toStdString();
  moravi::write_design_file(path, sample_design());
  const std::string before = read_all(QString::fromStdString(path));
  design_file_t bigger = sample_design();
  // 84 + 2000 * 50 = 100084 bytes of mesh, far over the 4096 byte limit set below, so the write
  // fails part way.
  bigger.mesh_stl = binary_stl(2000, 'b');
  auto unchanged = [&] {
    EXPECT_EQ(read_all(QString::fromStdString(path)), before);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"chair.kvrd"});
  };

  {
    SCOPED_TRACE("the disk refuses the bytes part way (a file size limit)");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    low.rlim_cur = 4096;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    EXPECT_THROW(moravi::write_design_file(path, bigger), design_file_error);
    // The limit holds for the whole process, so it is lifted before anything else is written.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    unchanged();
  }
  {
    SCOPED_TRACE("a folder that takes no new files");
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Tries the rights instead of assuming them: root can create files in a folder without write
    // permission, and then there is no failure to expect.
    bool enforced = !QFile(folder + "/probe").open(QIODevice::WriteOnly);
    if (enforced) {
      EXPECT_THROW(moravi::write_design_file(path, bigger), design_file_error);
    }
    QFile::remove(folder + "/probe");  // only there when folder rights are not enforced (root)
    // Write permission has to come back, or the temporary folder could not be cleared at the end
    // of the test.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    unchanged();
  }
  {
    SCOPED_TRACE("a path that is a folder, contents that would make an unreadable file");
    EXPECT_THROW(moravi::write_design_file(folder.toStdString(), bigger), design_file_error);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The writer checks the contents first: an ASCII STL and a thumbnail without the PNG signature
    // are refused, and the good file already at that path stays.
    design_file_t bad_mesh = sample_design(), bad_png = sample_design();
    bad_mesh.mesh_stl = "solid ascii\nendsolid\n";
    bad_png.thumbnail_png = "GIF89a";
    EXPECT_THROW(moravi::write_design_file(path, bad_mesh), design_file_error);
    EXPECT_THROW(moravi::write_design_file(path, bad_png), design_file_error);
    unchanged();
  }
}

TEST(DesignFile, PacketCheckLooksForTheMagicHeader) {
  QTemporaryDir dir;
  std::string good = dir.filePath("good.kvrd").toStdString();
  moravi::write_design_file(good, sample_design());
  QString stl = dir.filePath("model.stl"), short_file = dir.filePath("short.kvrd");
  write_all(stl, binary_stl(3, 'a'));
  // Six bytes, fewer than the eight that come before the version field, so a file holding just the
  // start of a header does not count.
  write_all(short_file, "KVRD\r\n");
  EXPECT_TRUE(moravi::is_valid_packet_file(good));
  EXPECT_FALSE(moravi::is_valid_packet_file(stl.toStdString()));
  EXPECT_FALSE(moravi::is_valid_packet_file(short_file.toStdString()));
  // A missing file or a folder gives false here, where read_design_file throws.
  EXPECT_FALSE(moravi::is_valid_packet_file(dir.filePath("missing.kvrd").toStdString()));
  EXPECT_FALSE(moravi::is_valid_packet_file(dir.path().toStdString()));
  EXPECT_FALSE(moravi::is_valid_packet_file(""));
}
