#include "fab/geom/stl.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "fab/base/console.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Binary layout: 80-byte header, uint32 count, 50-byte records.
constexpr long header_size = 80;
constexpr long records_start = 84;
constexpr long record_size = 50;
// Records fetched per read (a few hundred kilobytes).
constexpr uint32_t records_per_read = 8192;
// Bytes looked at to tell the forms apart.
constexpr size_t sniff_size = 1024;
// Longest text quoted from a file in a message.
constexpr size_t quoted_length = 20;
// Characters of a number token shown as read in "expected float" messages.
constexpr size_t token_quote_length = 40;

struct file_closer {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

std::runtime_error error(const std::string& text) { return std::runtime_error(text); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\f'; }

bool finite(const vorn::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const triangle_t<3>& t) { return finite(t.p0) && finite(t.p1) && finite(t.p2); }

void center_solid(solid_t& s) {
  if (s.triangles.empty()) return;
  box_t<3> box = bounding_box(s.triangles);
  vorn::Vec3 c = box.ctr();
  for (auto& t : s.triangles) {
    t.p0 -= c;
    t.p1 -= c;
    t.p2 -= c;
  }
}

uint32_t little_endian_u32(const unsigned char* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

float little_endian_float(const unsigned char* b) {
  uint32_t u = little_endian_u32(b);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

void put_u32(unsigned char* b, uint32_t u) {
  for (int i = 0; i < 4; i++) b[i] = (unsigned char)(u >> (8 * i));
}

void put_float(unsigned char* b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  put_u32(b, u);
}

// Size of an open file in bytes, -1 when it cannot be told (a pipe).
long long file_size(FILE* f) {
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  long long n = ftell(f);
  if (fseek(f, 0, SEEK_SET) != 0) return -1;
  return n;
}

// Does the text start, after white space, with the keyword "solid" and a
// separator (or the end of what was sniffed)?
bool starts_with_solid(const unsigned char* b, size_t n) {
  size_t i = 0;
  while (i < n && is_space(char(b[i]))) i++;
  if (n - i < 5 || std::memcmp(b + i, "solid", 5) != 0) return false;
  return n - i == 5 || is_space(char(b[i + 5]));
}

vorn::Vec3 corner(const unsigned char* b) {
  return vorn::Vec3(little_endian_float(b), little_endian_float(b + 4), little_endian_float(b + 8));
}

// A path in a file's text: control characters would break the line.
std::string printable(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if ((unsigned char)c < 0x20 || c == 0x7f) c = '_';
  return r;
}

// --- fast ASCII reading ---
//
// Ordinary ASCII files are read in large chunks and their numbers converted
// with std::from_chars. The fast reader takes only what the tokenizer-based
// reader takes in the same way: keywords in their fixed order, tokens of at
// most fast_token_length characters, numbers in plain decimal form (which
// std::from_chars and strtod round alike). At anything else (an error,
// another number form such as nan, hex or a leading '+', a NUL byte, a read
// error) it gives up, and the tokenizer-based reader reads the file from
// its start, so results and messages are exactly that reader's.

constexpr size_t fast_chunk = size_t(1) << 20;
constexpr size_t fast_token_length = 64;

struct give_up {};

class chunk_scanner {
 public:
  explicit chunk_scanner(FILE* f) : file_(f), buffer_(fast_chunk) {}

  // The next token, empty at the end of input.
  std::string_view next() {
    if (!skip_space()) return {};
    size_t e = pos_;
    while (e < end_ && !space_[(unsigned char)buffer_[e]]) e++;
    if (e - pos_ > fast_token_length || (e == end_ && !eof_)) throw give_up();
    std::string_view token(buffer_.data() + pos_, e - pos_);
    finish_token(e);
    return token;
  }
  // The next token must be `word` (a keyword shorter than the lookahead).
  void expect(std::string_view word) {
    if (!skip_space() || end_ - pos_ < word.size() || std::memcmp(buffer_.data() + pos_, word.data(), word.size()) != 0)
      throw give_up();
    size_t e = pos_ + word.size();
    if (e < end_ && !space_[(unsigned char)buffer_[e]]) throw give_up();
    finish_token(e);
  }
  // A number written [-] digits [. digits] [(e|E) [+|-] digits] with a
  // digit before the exponent; anything else gives up.
  double number() {
    if (!skip_space()) throw give_up();
    const char* p = buffer_.data() + pos_;
    const char* end = buffer_.data() + end_;
    const char* q = p + (*p == '-');
    if (q == end || !(is_digit(*q) || (*q == '.' && q + 1 < end && is_digit(q[1])))) throw give_up();
    double v = 0;
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || size_t(r.ptr - p) > fast_token_length) throw give_up();
    size_t e = size_t(r.ptr - buffer_.data());
    if (e < end_ ? !space_[(unsigned char)buffer_[e]] : !eof_) throw give_up();
    finish_token(e);
    return v;
  }
  vorn::Vec3 vector() {
    double x = number(), y = number(), z = number();
    return vorn::Vec3(x, y, z);
  }
  // As tokenizer_t::skip_line.
  void skip_line() {
    if (line_ended_) {
      line_ended_ = false;
      return;
    }
    for (;;) {
      while (pos_ < end_ && !is_line_end(buffer_[pos_])) pos_++;
      if (pos_ < end_ || eof_) return;
      refill();
    }
  }

 private:
  // Bytes kept ahead of a token's start, so that no token of the fast
  // reader's length is cut by the chunk's end.
  static constexpr size_t lookahead = 2 * fast_token_length;

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Skips blanks, refilling; afterwards a token starts at pos_ with the
  // lookahead buffered (or the rest of the file). False at the end of input.
  bool skip_space() {
    for (;;) {
      while (pos_ < end_ && space_[(unsigned char)buffer_[pos_]]) pos_++;
      if (end_ - pos_ >= lookahead || eof_) return pos_ < end_;
      refill();
    }
  }
  // The token ends at e; its terminating blank is consumed like the
  // tokenizer consumes it.
  void finish_token(size_t e) {
    line_ended_ = e < end_ && is_line_end(buffer_[e]);
    pos_ = e < end_ ? e + 1 : e;
  }
  // Keeps the unread text, appends what the file gives behind it.
  void refill() {
    size_t rest = end_ - pos_;
    std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
    pos_ = 0;
    end_ = rest;
    size_t want = buffer_.size() - end_;
    size_t got = fread(buffer_.data() + end_, 1, want, file_);
    if (got < want) {
      if (ferror(file_)) throw give_up();
      eof_ = true;
    }
    if (std::memchr(buffer_.data() + end_, 0, got)) throw give_up();
    end_ += got;
  }

  struct space_table {
    bool flags[256] = {};
    space_table() {
      for (char c : {' ', '\t', '\r', '\n', '\v', '\f'}) flags[(unsigned char)c] = true;
    }
    bool operator[](unsigned char c) const { return flags[c]; }
  };
  static inline const space_table space_{};

  FILE* file_;
  std::vector<char> buffer_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool line_ended_ = false;
};

// The solids of an ordinary ASCII file; false when the file is not
// ordinary (the caller then reads it the careful way).
bool fast_ascii(FILE* f, bool center, std::vector<solid_p>& solids) {
  try {
    chunk_scanner t(f);
    for (;;) {
      std::string_view s = t.next();
      if (s.empty()) break;
      if (s != "solid") {
        if (solids.empty()) throw give_up();
        break;
      }
      solid_p solid(new solid_t);
      t.skip_line();
      for (;;) {
        s = t.next();
        if (s == "endsolid") {
          t.skip_line();
          break;
        }
        if (s != "facet") throw give_up();
        t.expect("normal");
        t.vector();
        t.expect("outer");
        t.expect("loop");
        vorn::Vec3 c[3];
        for (auto& p : c) {
          t.expect("vertex");
          p = t.vector();
        }
        t.expect("endloop");
        t.expect("endfacet");
        triangle_t<3> tri(c[0], c[1], c[2]);
        if (finite(tri)) solid->triangles.push_back(tri);
        else solid->skipped_nonfinite++;
      }
      if (center) center_solid(*solid);
      solids.push_back(solid);
    }
    if (solids.empty()) throw give_up();
    return true;
  } catch (const give_up&) {
    solids.clear();
    return false;
  }
}

}  // namespace

void solid_t::scale(double s) {
  for (auto& t : triangles) {
    t.p0 *= s;
    t.p1 *= s;
    t.p2 *= s;
  }
}

std::string sanitize(const char* text) {
  if (!text) return "<eof>";
  std::string r;
  for (size_t i = 0; text[i] && i < quoted_length; i++) {
    unsigned char c = (unsigned char)text[i];
    bool keep = (c < 0x80 && std::isalnum(c)) || c == ' ';
    r += keep ? char(c) : '?';
  }
  return r;
}

std::string sanitize(const std::string& text) { return sanitize(text.c_str()); }

// A token as read, for a message: printable ASCII kept as it is, any other
// byte (control characters, which could drive a terminal) shown as '?', and
// cut after token_quote_length characters.
std::string quote_token(const char* text) {
  std::string r;
  size_t i = 0;
  for (; text[i] && i < token_quote_length; i++) {
    unsigned char c = (unsigned char)text[i];
    r += c >= 0x20 && c < 0x7f ? char(c) : '?';
  }
  if (text[i]) r += "...";
  return r;
}

// --- tokenizer ---

tokenizer_t::tokenizer_t(FILE* f) : file(f) {
  buffer[0] = 0;
  cursor = buffer;
}

void tokenizer_t::read_more() {
  size_t rest = std::strlen(cursor);
  std::memmove(buffer, cursor, rest + 1);
  cursor = buffer;
  size_t want = max_token - rest;
  size_t got = want ? fread(buffer + rest, 1, want, file) : 0;
  if (got < want) {
    if (ferror(file)) throw error(std::strerror(errno ? errno : EIO));
    at_eof = true;
  }
  buffer[rest + got] = 0;
  // A NUL inside the text would end the buffered text early and hide the
  // rest of the refill: text files do not contain one.
  if (std::memchr(buffer + rest, 0, got)) throw error("unexpected NUL byte in text");
}

const char* tokenizer_t::next() {
  for (;;) {
    while (is_space(*cursor)) cursor++;
    line_ended = false;
    char* end = cursor;
    while (*end && !is_space(*end)) end++;
    if (*end == 0) {
      if (at_eof) {
        if (end == cursor) return nullptr;
        const char* token = cursor;
        cursor = end;
        return token;
      }
      if (cursor == buffer && end != cursor) throw error(vorn::format_helper("token longer than %d characters", max_token));
      read_more();
      continue;
    }
    if (is_line_end(*end)) line_ended = true;
    *end = 0;
    const char* token = cursor;
    cursor = end + 1;
    return token;
  }
}

void tokenizer_t::expect(const char* word) {
  const char* t = next();
  if (!t || std::strcmp(t, word) != 0) throw error(vorn::format_helper("parser expected %s, got %s", word, sanitize(t).c_str()));
}

void tokenizer_t::skip_line() {
  if (line_ended) {
    line_ended = false;
    return;
  }
  for (;;) {
    while (*cursor && !is_line_end(*cursor)) cursor++;
    if (*cursor || at_eof) return;
    read_more();
  }
}

// --- recursive-descent readers ---

double read_float(tokenizer_t& t) {
  const char* s = t.next();
  if (!s) throw error("expected float, got EOF");
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || *end) throw error(vorn::format_helper("expected float, got %s", quote_token(s).c_str()));
  return v;
}

vorn::Vec3 read_vector(tokenizer_t& t) {
  double x = read_float(t);
  double y = read_float(t);
  double z = read_float(t);
  return vorn::Vec3(x, y, z);
}

vorn::Vec3 read_normal(tokenizer_t& t) {
  t.expect("normal");
  return read_vector(t);
}

triangle_t<3> read_loop(tokenizer_t& t) {
  t.expect("outer");
  t.expect("loop");
  vorn::Vec3 c[3];
  int n = 0;
  for (;;) {
    const char* s = t.next();
    if (s && !std::strcmp(s, "endloop")) {
      if (n != 3) throw error(vorn::format_helper("expected a triangle, got %d vertices", n));
      return triangle_t<3>(c[0], c[1], c[2]);
    }
    if (s && !std::strcmp(s, "vertex")) {
      if (n == 3) throw error(vorn::format_helper("expected a triangle, got %d vertices", 4));
      c[n++] = read_vector(t);
      continue;
    }
    throw error(vorn::format_helper("expected endloop or vertex, got %s", sanitize(s).c_str()));
  }
}

triangle_t<3> read_facet(tokenizer_t& t) {
  read_normal(t);
  triangle_t<3> tri = read_loop(t);
  t.expect("endfacet");
  return tri;
}

solid_p read_solid(tokenizer_t& t, bool center) {
  solid_p solid(new solid_t);
  t.skip_line();
  for (;;) {
    const char* s = t.next();
    if (!s) {
      // The last facet is whole: the solid is kept, the missing line said.
      post("warning: the STL solid ends without endsolid after %zu facet%s; read as it is\n",
           solid->triangles.size() + solid->skipped_nonfinite,
           solid->triangles.size() + solid->skipped_nonfinite == 1 ? "" : "s");
      if (center) center_solid(*solid);
      return solid;
    }
    if (!std::strcmp(s, "endsolid")) {
      t.skip_line();
      if (center) center_solid(*solid);
      return solid;
    }
    if (std::strcmp(s, "facet")) throw error(vorn::format_helper("expected facet or endsolid, got %s", sanitize(s).c_str()));
    triangle_t<3> tri = read_facet(t);
    if (finite(tri)) solid->triangles.push_back(tri);
    else solid->skipped_nonfinite++;
  }
}

// --- parsers ---

std::vector<solid_p> stl_ascii_parser(const std::string& path, bool center) {
  file_ptr f(fopen(path.c_str(), "r"));
  if (!f) throw error(vorn::format_helper("cannot open \"%s\": %s", path.c_str(), std::strerror(errno)));
  std::vector<solid_p> solids;
  // Only a file that can be read again from its start takes the fast road.
  if (file_size(f.get()) >= 0) {
    if (fast_ascii(f.get(), center, solids)) return solids;
    if (fseek(f.get(), 0, SEEK_SET) != 0)
      throw error(vorn::format_helper("failed to parse %s: %s", path.c_str(), std::strerror(errno)));
    clearerr(f.get());
  }
  tokenizer_t t(f.get());
  try {
    for (;;) {
      const char* s = t.next();
      if (!s) break;
      if (std::strcmp(s, "solid")) {
        // Text after the last solid is ignored; a file that never starts one
        // is not an ASCII STL file.
        if (solids.empty()) throw error(vorn::format_helper("expected solid, got %s", sanitize(s).c_str()));
        break;
      }
      solids.push_back(read_solid(t, center));
    }
  } catch (const std::runtime_error& e) {
    throw error(vorn::format_helper("failed to parse %s: %s", path.c_str(), e.what()));
  }
  if (solids.empty()) throw error(vorn::format_helper("failed to parse %s: no solid in the file", path.c_str()));
  return solids;
}

namespace {

// Reads a binary file's records in blocks and hands each triangle whose
// corners are finite to `sink`, in file order; `reserve` hears the record
// count first (when the file's size vouches for it). Returns the facets
// left out for a non-finite corner.
template <class Reserve, class Sink>
size_t read_binary_records(const std::string& path, Reserve reserve, Sink sink) {
  file_ptr f(fopen(path.c_str(), "rb"));
  if (!f) throw error(vorn::format_helper("cannot open \"%s\": %s", path.c_str(), std::strerror(errno)));
  long long size = file_size(f.get());
  unsigned char head[records_start];
  if (fread(head, 1, records_start, f.get()) != size_t(records_start))
    throw error(vorn::format_helper("binary STL \"%s\" is truncated: no complete header", path.c_str()));
  uint32_t count = little_endian_u32(head + header_size);
  // The count only bounds the loop; what is allocated follows the file.
  if (size >= 0) {
    long long held = (size - records_start) / record_size;
    if (held < (long long)count)
      throw error(vorn::format_helper("binary STL \"%s\" is truncated: the header announces %u triangles, the file holds %lld",
                                      path.c_str(), count, held));
    reserve(size_t(count));
  }
  size_t skipped = 0;
  std::vector<unsigned char> block(size_t(record_size) * records_per_read);
  for (uint32_t i = 0; i < count;) {
    uint32_t want = std::min<uint32_t>(count - i, records_per_read);
    size_t got = fread(block.data(), record_size, want, f.get());
    if (got < want)
      throw error(vorn::format_helper("binary STL \"%s\" is truncated: triangle %u of %u is incomplete", path.c_str(),
                                      i + uint32_t(got) + 1, count));
    for (size_t k = 0; k < want; k++) {
      const unsigned char* rec = block.data() + k * record_size;
      triangle_t<3> tri(corner(rec + 12), corner(rec + 24), corner(rec + 36));
      if (finite(tri)) sink(tri);
      else skipped++;
    }
    i += want;
  }
  return skipped;
}

// The form stl_parser reads a file in (see stl.h); throws for a file that
// cannot be opened or is empty.
bool binary_form(const std::string& path) {
  unsigned char head[sniff_size];
  size_t n;
  long long size;
  {
    file_ptr f(fopen(path.c_str(), "rb"));
    if (!f) throw error(vorn::format_helper("cannot open \"%s\": %s", path.c_str(), std::strerror(errno)));
    size = file_size(f.get());
    errno = 0;
    n = fread(head, 1, sniff_size, f.get());
    if (n == 0) {
      const char* why = ferror(f.get()) ? std::strerror(errno ? errno : EIO) : "the file is empty";
      throw error(vorn::format_helper("error determining type of file \"%s\": %s", path.c_str(), why));
    }
  }
  if (size >= records_start && (long long)n >= records_start &&
      size == records_start + record_size * (long long)little_endian_u32(head + header_size))
    return true;
  // Text never holds a NUL; a binary header may start with "solid".
  if (std::memchr(head, 0, n)) return true;
  if (starts_with_solid(head, n)) return false;
  for (size_t i = 0; i < n; i++)
    if (head[i] >= 0x80) return true;
  return false;
}

}  // namespace

std::vector<solid_p> stl_binary_parser(const std::string& path, bool center) {
  solid_p solid(new solid_t);
  solid->skipped_nonfinite = read_binary_records(
      path, [&](size_t count) { solid->triangles.reserve(count); },
      [&](const triangle_t<3>& t) { solid->triangles.push_back(t); });
  if (center) center_solid(*solid);
  return {solid};
}

std::vector<solid_p> stl_parser(const std::string& path, bool center) {
  return binary_form(path) ? stl_binary_parser(path, center) : stl_ascii_parser(path, center);
}

size_t stl_read_triangles(const std::string& path, const std::function<void(size_t)>& reserve,
                          const std::function<void(const triangle_t<3>&)>& sink) {
  if (binary_form(path)) return read_binary_records(path, reserve, sink);
  size_t skipped = 0;
  for (const auto& solid : stl_ascii_parser(path, false)) {
    for (const auto& t : solid->triangles) sink(t);
    skipped += solid->skipped_nonfinite;
  }
  return skipped;
}

// --- writer ---

void write_stl(const std::string& path, const std::vector<triangle_t<3>>& triangles, bool binary) {
  if (binary && triangles.size() > UINT32_MAX)
    throw error(vorn::format_helper("write_stl: %zu triangles are more than a binary STL file can count", triangles.size()));
  file_ptr f(fopen(path.c_str(), binary ? "wb" : "w"));
  if (!f) throw error(vorn::format_helper("unable to open '%s' for writing", path.c_str()));
  auto normal_of = [](const triangle_t<3>& t) {
    vorn::Vec3 n = vorn::cross(t.p1 - t.p0, t.p2 - t.p0);
    double l = n.magnitude();
    return l != 0 ? n / l : vorn::Vec3(1, 0, 0);
  };
  bool ok = true;
  if (binary) {
    std::string header = vorn::format_helper("%-80s", path.c_str()).substr(0, header_size);
    unsigned char head[records_start];
    std::memcpy(head, header.data(), header_size);
    put_u32(head + header_size, uint32_t(triangles.size()));
    ok = fwrite(head, 1, records_start, f.get()) == size_t(records_start);
    unsigned char rec[record_size];
    for (size_t i = 0; ok && i < triangles.size(); i++) {
      const triangle_t<3>& t = triangles[i];
      vorn::Vec3 v[4] = {normal_of(t), t.p0, t.p1, t.p2};
      for (int k = 0; k < 4; k++)
        for (int j = 0; j < 3; j++) put_float(rec + 12 * k + 4 * j, float(v[k][j]));
      rec[48] = rec[49] = 0;
      ok = fwrite(rec, 1, record_size, f.get()) == size_t(record_size);
    }
  } else {
    ok = fprintf(f.get(), "solid %s\n", printable(path).c_str()) >= 0;
    for (size_t i = 0; ok && i < triangles.size(); i++) {
      const triangle_t<3>& t = triangles[i];
      vorn::Vec3 n = normal_of(t);
      ok = fprintf(f.get(),
                   "  facet normal %.17g %.17g %.17g\n    outer loop\n      vertex %.17g %.17g %.17g\n      vertex %.17g "
                   "%.17g %.17g\n      vertex %.17g %.17g %.17g\n    endloop\n  endfacet\n",
                   n.x, n.y, n.z, t.p0.x, t.p0.y, t.p0.z, t.p1.x, t.p1.y, t.p1.z, t.p2.x, t.p2.y, t.p2.z) >= 0;
    }
    ok = ok && fprintf(f.get(), "endsolid\n") >= 0;
  }
  FILE* raw = f.release();
  if (fclose(raw) != 0) ok = false;
  if (!ok) throw error(vorn::format_helper("write_stl: failed writing '%s'", path.c_str()));
}

}  // namespace plyvex
