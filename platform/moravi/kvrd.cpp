// The design document container: reading with every length checked before
// use, writing through a save file that replaces the old file only when
// everything was written.
#include "moravi/kvrd.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cstdint>
#include <cstring>

namespace moravi {

namespace {

// Packs four strings into one checksummed container and unpacks them again. Both directions loop
// over the same section table, so tag order, message wording and struct members stay in step.
// Reading loads the whole file, then checks header, table entries and bodies in that order and
// throws at the first mismatch, so a caller gets a complete design or an exception. Writing checks
// the content and builds the complete image in memory before it opens the destination.
constexpr char magic[8] = {'K', 'V', 'R', 'D', '\r', '\n', '\x1a', '\n'};
constexpr std::size_t header_size = 16;     // magic, version, section count
constexpr std::size_t table_entry_size = 24;  // tag, CRC-32, offset, length
// A design is a model and a few texts; a file beyond this is not one of ours
// and is refused before anything is allocated for it.
constexpr std::int64_t max_file_size = std::int64_t(1) << 30;

// Ties a tag to the design_file_t member it fills, through a pointer to member. The tag has no
// terminating zero, so it must be compared and appended with an explicit length of 4.
struct section_def_t {
  char tag[4];
  const char* what;  // how messages name the section
  std::string design_file_t::*member;
};
// Row order is file order: the reader compares entry i with row i, so swapping rows makes existing
// files fail as having a missing section.
constexpr section_def_t sections[] = {
    {{'P', 'R', 'O', 'P'}, "property values", &design_file_t::properties},
    {{'M', 'E', 'S', 'H'}, "model", &design_file_t::mesh_stl},
    {{'P', 'R', 'N', 'T'}, "parent asset", &design_file_t::parent_asset},
    {{'P', 'N', 'G', ' '}, "thumbnail", &design_file_t::thumbnail_png},
};
// Also stored in the header and decisive for where the bodies start: 16 + 4 * 24 = 112. Adding a
// row makes the reader refuse files written with the old count.
constexpr std::size_t section_count = std::size(sections);

constexpr std::size_t stl_header_size = 84;  // 80 bytes of text, u32 triangle count
// Twelve 4-byte floats and a 2-byte attribute: 12 * 4 + 2 = 50.
constexpr std::size_t stl_record_size = 50;  // normal, three corners, attribute word
constexpr char png_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

// CRC-32 (IEEE 802.3, reflected, as zlib and PNG compute it).
std::uint32_t crc32(const char* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; n++) {
      std::uint32_t c = n;
      // Each round shifts out one bit and folds in the polynomial if that bit was 1. For n = 128,
      // seven plain shifts leave 1 and the eighth round gives 0xEDB88320.
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; i++) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  // The inversion mirrors the all-ones start, so an empty body has checksum 0.
  return c ^ 0xFFFFFFFFu;
}

// Assembles the value byte by byte, so neither host byte order nor alignment matters. There is no
// bounds check: the caller must already know that at + sizeof(T) lies within the string.
template <class T> T get_le(const std::string& bytes, std::size_t at) {
  T v = 0;
  // Without the unsigned char cast a byte such as 0x80 could be sign-extended into the higher
  // bits; widening to T first keeps shifts of 32 and more defined for 64-bit fields.
  for (std::size_t i = 0; i < sizeof(T); i++) v |= T(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}
// Callers name T explicitly because it fixes the field's width on disk, whatever the argument's
// own type.
template <class T> void put_le(std::string& bytes, T v) {
  for (std::size_t i = 0; i < sizeof(T); i++) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

[[noreturn]] void damaged(const std::string& path, const std::string& why) {
  throw design_file_error("The design file " + quoted(path) + " is damaged: " + why + ".");
}

// Empty, or binary STL whose size matches its triangle count.
bool is_binary_stl(const std::string& bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() < stl_header_size) return false;
  // Held in 64 bits because a large 32-bit count times 50 would overflow 32. A 12-triangle box
  // needs 84 + 12 * 50 = 684 bytes.
  std::uint64_t count = get_le<std::uint32_t>(bytes, 80);
  return bytes.size() == stl_header_size + count * stl_record_size;
}
bool is_png(const std::string& bytes) {
  return bytes.empty() || (bytes.size() > sizeof png_signature && std::memcmp(bytes.data(), png_signature, sizeof png_signature) == 0);
}

// The whole file, after the checks that need no content.
std::string read_bytes(const std::string& path) {
  QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.exists()) throw design_file_error("The design file " + quoted(path) + " does not exist.");
  if (info.isDir()) throw design_file_error(quoted(path) + " is a folder, not a design file.");
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly))
    throw design_file_error("The design file " + quoted(path) + " cannot be read: " + file.errorString().toStdString() + ".");
  qint64 size = file.size();
  if (size > max_file_size) throw design_file_error(quoted(path) + " is too large to be a design file.");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A short read counts as a failure, so zero filler is not passed on as file content. An empty
  // file skips the read and is refused later by the magic check.
  if (size > 0 && file.read(bytes.data(), size) != size)
    throw design_file_error("The design file " + quoted(path) + " cannot be read: " + file.errorString().toStdString() + ".");
  return bytes;
}

}  // namespace

bool is_valid_packet_file(const std::string& path) {
  if (path.empty()) return false;
  QFile file(QString::fromStdString(path));
  if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly)) return false;
  char head[sizeof magic];
  // The count is tested first, so a file shorter than the magic never has the unfilled part of
  // head compared.
  return file.read(head, sizeof head) == qint64(sizeof head) && std::memcmp(head, magic, sizeof magic) == 0;
}

design_file_t read_design_file(const std::string& path) {
  std::string bytes = read_bytes(path);
  // 1. The header: ours, and a version this build reads.
  if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    throw design_file_error(quoted(path) + " is not a design file.");
  if (bytes.size() < header_size) damaged(path, "it ends inside its header");
  std::uint32_t version = get_le<std::uint32_t>(bytes, 8);
  // Tested before the section count, so that a newer format with a different count is reported as
  // newer and not as damaged.
  if (version > design_file_version)
    throw design_file_error("The design file " + quoted(path) + " was saved by a newer version of the application (format " +
                            std::to_string(version) + "; this version reads format " +
                            std::to_string(design_file_version) + " and older).");
  if (version == 0) damaged(path, "its format version is 0");
  if (get_le<std::uint32_t>(bytes, 12) != section_count) damaged(path, "it does not hold the four sections of a design");
  // 2. The section table, every extent checked against the file size.
  std::uint64_t expected = header_size + section_count * table_entry_size;
  if (bytes.size() < expected) damaged(path, "it ends inside its section table");
  design_file_t design;
  for (std::size_t i = 0; i < section_count; i++) {
    std::size_t entry = header_size + i * table_entry_size;
    const section_def_t& def = sections[i];
    if (std::memcmp(bytes.data() + entry, def.tag, 4) != 0) damaged(path, std::string("the ") + def.what + " section is missing");
    std::uint32_t crc = get_le<std::uint32_t>(bytes, entry + 4);
    std::uint64_t offset = get_le<std::uint64_t>(bytes, entry + 8), length = get_le<std::uint64_t>(bytes, entry + 16);
    // Since expected never exceeds the file size, this equality also keeps the subtraction in the
    // next check from wrapping below zero.
    if (offset != expected) damaged(path, std::string("the ") + def.what + " section is not where the table says");
    // Compares with the bytes that remain instead of adding offset and length, a sum that a huge
    // length could overflow.
    if (length > bytes.size() - offset) damaged(path, std::string("it ends inside the ") + def.what + " section");
    std::string body = bytes.substr(offset, length);
    if (crc32(body.data(), body.size()) != crc) damaged(path, std::string("the ") + def.what + " section does not match its checksum");
    design.*def.member = std::move(body);
    // Bodies of 10, 684, 0 and 0 bytes must start at 112, 122, 806 and 806, and the file must then
    // end at 806.
    expected = offset + length;
  }
  if (expected != bytes.size()) damaged(path, "it has data after its last section");
  // 3. The content forms the sections promise.
  if (!is_binary_stl(design.mesh_stl)) damaged(path, "the model is not binary STL");
  if (!is_png(design.thumbnail_png)) damaged(path, "the thumbnail is not a PNG image");
  return design;
}

void write_design_file(const std::string& path, const design_file_t& design) {
  auto refuse = [&](const std::string& why) {
    throw design_file_error("The design cannot be saved as " + quoted(path) + ": " + why + ".");
  };
  if (!is_binary_stl(design.mesh_stl)) refuse("the model is not binary STL");
  if (!is_png(design.thumbnail_png)) refuse("the thumbnail is not a PNG image");
  if (QFileInfo(QString::fromStdString(path)).isDir()) refuse("it is a folder");

  std::string bytes(magic, sizeof magic);
  put_le<std::uint32_t>(bytes, design_file_version);
  put_le<std::uint32_t>(bytes, section_count);
  // Offsets are worked out from the sizes before any body is appended, so the second loop must
  // visit the sections in the same order as this one.
  std::uint64_t offset = header_size + section_count * table_entry_size;
  for (const section_def_t& def : sections) {
    const std::string& body = design.*def.member;
    bytes.append(def.tag, 4);
    put_le<std::uint32_t>(bytes, crc32(body.data(), body.size()));
    put_le<std::uint64_t>(bytes, offset);
    put_le<std::uint64_t>(bytes, body.size());
    offset += body.size();
  }
  for (const section_def_t& def : sections) bytes += design.*def.member;
  // The same limit as the reader's, so a design that was saved is not refused for its size when
  // opened.
  if (bytes.size() > std::uint64_t(max_file_size)) refuse("it is too large");

  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) refuse(file.errorString().toStdString());
  if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
    // Taken before cancelWriting so that the message describes the failed write.
    std::string why = file.errorString().toStdString();
    file.cancelWriting();
    refuse(why);
  }
  if (!file.commit()) refuse(file.errorString().toStdString());
}

}  // namespace moravi
