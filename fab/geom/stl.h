// STL files, ASCII and binary, read and written without OpenMesh.
//
// stl_parser detects the form and returns the solids of the file. Every
// failure is a std::runtime_error the caller sees: a file that cannot be
// opened, an empty file, a binary file shorter than its header announces,
// an ASCII file that breaks the grammar or ends inside a solid. Facets with
// a non-finite coordinate (nan, inf) are left out and counted in the
// solid's `skipped_nonfinite`. Texts quoted from a file are sanitised and
// bounded (`sanitize`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/triangle.h"
#include "vorn/vector.h"

namespace plyvex {

// One solid of a file: its triangles in file order.
struct solid_t {
  std::vector<triangle_t<3>> triangles;
  // Facets dropped because a corner had a non-finite coordinate.
  size_t skipped_nonfinite = 0;

  // Multiplies every coordinate of every corner by s.
  void scale(double s);
};
using solid_p = boost::shared_ptr<solid_t>;

// Detects the form and reads the solids: binary when the size matches the
// record count of the header or the first 1024 bytes hold a NUL; else ASCII
// when the text starts with "solid"; else binary when those bytes hold one
// of 0x80 or more; else ASCII. An empty file throws.
// `center` moves each solid so that its box centre lies at the origin.
std::vector<solid_p> stl_parser(const std::string& path, bool center);
std::vector<solid_p> stl_ascii_parser(const std::string& path, bool center);
// One solid; throws when the file is shorter than its triangle count says.
std::vector<solid_p> stl_binary_parser(const std::string& path, bool center);

// Reads the file as stl_parser reads it (the same forms, the same errors)
// and hands every kept triangle, solid after solid in file order, to
// `sink`; `reserve` may first hear how many a binary file holds. Returns
// the facets left out for a non-finite corner. A binary file is read
// through a small buffer, never held whole.
size_t stl_read_triangles(const std::string& path, const std::function<void(size_t)>& reserve,
                          const std::function<void(const triangle_t<3>&)>& sink);

// Writes the triangles as one solid; throws on any open or write failure
// and for more triangles than a binary file can count.
void write_stl(const std::string& path, const std::vector<triangle_t<3>>& triangles, bool binary);

// Whitespace tokenizer over an open file, tokens terminated in place in a
// fixed buffer (a token must be shorter than 1023 characters).
struct tokenizer_t {
  static constexpr int max_token = 1023;

  FILE* file;
  char buffer[max_token + 1];
  char* cursor;
  bool at_eof = false;
  bool line_ended = false;

  explicit tokenizer_t(FILE* f);
  // The next token, null at the end of input; valid until the next call.
  const char* next();
  // The next token must equal word; throws "parser expected %s, got %s".
  void expect(const char* word);
  // Moves the unread text to the front and refills behind it.
  void read_more();
  // Skips the rest of the current line (nothing when the last token ended it).
  void skip_line();
};

double read_float(tokenizer_t& t);
vorn::Vec3 read_vector(tokenizer_t& t);
vorn::Vec3 read_normal(tokenizer_t& t);
triangle_t<3> read_loop(tokenizer_t& t);
triangle_t<3> read_facet(tokenizer_t& t);
// Reads facets up to "endsolid"; facets with a non-finite corner are counted
// and dropped. Throws when the input ends before "endsolid".
solid_p read_solid(tokenizer_t& t, bool center);

// Token text for messages: at most 20 characters, each one that is not a
// letter, digit or blank (and every line feed) replaced by '?'; "<eof>" for null.
std::string sanitize(const char* text);
std::string sanitize(const std::string& text);

}  // namespace plyvex
