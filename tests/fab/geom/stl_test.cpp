/*
 * Reads and writes STL files built as byte strings in a scratch directory, covering good, damaged
 * and oddly spelled input. The same file is read in several ways that must agree: stl_parser
 * returns solids, stl_read_triangles streams triangles to callbacks, and the exported tokenizer
 * with read_solid serves as a slow reference for the ASCII parser. Errors are compared by text as
 * well as type. Other tests cover centring, the round trip through write_stl and the cleaning of
 * quoted tokens.
 */
#include "fab/geom/stl.h"

#include <gtest/gtest.h>

#include "support/files.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace plyvex {
namespace {

using vorn::Vec3;

// A scratch directory of this test process, removed with its files at the end.
using StlFiles = plyvex_test::with_scratch_dir<::testing::Test>;

// The normal is written as 0 0 1 whatever the corners are. The format must hold exactly three
// conversions for doubles, as it is passed straight to snprintf with x, y and z.
std::string facet(const Vec3& a, const Vec3& b, const Vec3& c, const char* corner_fmt = "%g %g %g") {
  auto v = [&](const Vec3& p) {
    char buf[200];
    snprintf(buf, sizeof buf, corner_fmt, p.x, p.y, p.z);
    return std::string("      vertex ") + buf + "\n";
  };
  return "  facet normal 0 0 1\n    outer loop\n" + v(a) + v(b) + v(c) + "    endloop\n  endfacet\n";
}

// Two halves of the unit square that share the diagonal from (1, 0, 0) to (0, 1, 0).
const std::string tri1 = facet(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
const std::string tri2 = facet(Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0));

// Binary file: header, the given count, then the records of `tris`.
std::string binary(uint32_t count, const std::vector<std::vector<float>>& tris, const std::string& header = "") {
  std::string s = header;
  // Pads a short header with blanks, or cuts a long one, to the fixed 80 bytes that precede the
  // count.
  s.resize(80, ' ');
  // The count goes out low byte first whatever the host's byte order. It is independent of tris,
  // so a case can announce more triangles than the file holds.
  for (int i = 0; i < 4; i++) s += char(count >> (8 * i));
  for (auto& t : tris) {
    // Three floats for the normal (0, 0, 1) and nine for the corners. With the two attribute bytes
    // appended below, a record takes 48 + 2 = 50 bytes.
    float rec[12] = {0, 0, 1};
    for (int k = 0; k < 9; k++) rec[3 + k] = t[k];
    s.append(reinterpret_cast<const char*>(rec), sizeof rec);
    s += std::string(2, '\0');
  }
  return s;
}

size_t total(const std::vector<solid_p>& solids) {
  size_t n = 0;
  for (auto& s : solids) n += s->triangles.size();
  return n;
}

TEST_F(StlFiles, ReadsOrRefusesEachFixture) {
  // The binary cases store floats, so they need a NaN of that type.
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::string bytes;
    int solids;           // expected solid count; -1: an error is expected
    size_t triangles;     // expected triangle total
    size_t skipped;       // facets dropped for non-finite corners
    std::string message;   // a text the error must hold
  };
  std::string long_token(1023, '7');
  // A first word of solid does not settle the format, as the binary case with such a header shows.
  // A missing endsolid after a whole facet is accepted, but a cut inside a facet is an error.
  // Facets with non-finite corners are dropped and counted, and the rest of the solid is kept. The
  // truncated binary case keeps 84 + 50 + 30 bytes: header and count, one full record and 30 bytes
  // of the second.
  std::vector<Case> cases = {
      {"ascii two facets", "solid cube\n" + tri1 + tri2 + "endsolid cube\n", 1, 2, 0, ""},
      {"ascii name-less solid", "solid\n" + tri1 + "endsolid\n", 1, 1, 0, ""},
      {"ascii two solids and trailing text", "solid a\n" + tri1 + "endsolid a\nsolid b\n" + tri2 + "endsolid b\nbye\n", 2,
       2, 0, ""},
      {"ascii non-ASCII solid name", "solid mod\xc3\xa8le \xe2\x82\xac\n" + tri1 + "endsolid\n", 1, 1, 0, ""},
      {"ascii empty solid", "solid empty\nendsolid empty\n", 1, 0, 0, ""},
      {"ascii crlf line ends", "solid x\r\n  facet normal 0 0 1\r\n outer loop\r\n vertex 0 0 0\r\n vertex 1 0 0\r\n vertex "
                               "0 1 0\r\n endloop\r\n endfacet\r\nendsolid x\r\n",
       1, 1, 0, ""},
      {"ascii upper-case keywords", "SOLID X\n FACET NORMAL 0 0 1\n OUTER LOOP\n VERTEX 0 0 0\n VERTEX 1 0 0\n VERTEX 0 1 "
                                    "0\n ENDLOOP\n ENDFACET\nENDSOLID X\n",
       -1, 0, 0, "expected solid, got SOLID"},
      {"ascii truncated in a facet", "solid x\n" + tri1 + tri2.substr(0, 40), -1, 0, 0, "failed to parse"},
      {"ascii without endsolid after a whole facet", "solid x\n" + tri1, 1, 1, 0, ""},
      {"ascii cut inside a facet", "solid x\n" + tri1.substr(0, tri1.size() - 12), -1, 0, 0, "failed to parse"},
      {"ascii number token shown as read", "solid x\n facet normal 0 1,5 1\n", -1, 0, 0, "expected float, got 1,5"},
      {"ascii long token cut", "solid x\n facet normal 0 " + std::string(60, 'x') + " 1\n", -1, 0, 0,
       "expected float, got " + std::string(40, 'x') + "..."},
      {"ascii 1023-character token", "solid x\n  facet normal " + long_token + " 0 0\n", -1, 0, 0,
       "token longer than 1023 characters"},
      {"ascii two corners", "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n endloop\n",
       -1, 0, 0, "expected a triangle, got 2 vertices"},
      {"ascii four corners", "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n "
                             "vertex 1 1 0\n",
       -1, 0, 0, "expected a triangle, got 4 vertices"},
      {"ascii bad normal", "solid x\n facet normal 0 zero 1\n", -1, 0, 0, "expected float, got zero"},
      {"ascii hostile token is quoted sanitised", "solid x\n facet normal 0 \x1b[2J<script>aaaaaaaaaaaaaaaaaaaaaaa 1\n", -1,
       0, 0, "expected float, got ?"},
      {"ascii NaN coordinates", "solid x\n" + facet(Vec3(NAN, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)) + tri2 + "endsolid\n", 1,
       1, 1, ""},
      {"ascii inf coordinates", "solid x\n" + tri1 + facet(Vec3(INFINITY, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)) + "endsolid\n",
       1, 1, 1, ""},
      {"empty file", "", -1, 0, 0, "error determining type of file"},
      {"binary two triangles", binary(2, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}}), 1, 2, 0, ""},
      {"binary header starting with solid", binary(1, {{0, 0, 0, 1, 0, 0, 0, 1, 0}}, "solid exported"), 1, 1, 0, ""},
      {"binary zero triangles", binary(0, {}), 1, 0, 0, ""},
      {"binary NaN coordinates", binary(2, {{nan, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}}), 1, 1, 1, ""},
      {"binary truncated record", binary(2, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}}).substr(0, 84 + 50 + 30),
       -1, 0, 0, "truncated"},
      {"binary truncated header", binary(0, {}).substr(0, 50) + "\x80", -1, 0, 0, "no complete header"},
      {"binary count larger than the file", binary(0xffffffffu, {{0, 0, 0, 1, 0, 0, 0, 1, 0}}), -1, 0, 0,
       "announces 4294967295 triangles, the file holds 1"},
  };
  // stl_read_triangles hands over the solids' triangles one by one.
  struct streamed {
    std::vector<triangle_t<3>> triangles;
    size_t skipped = 0;
  };
  auto stream = [](const std::string& p) {
    streamed s;
    // The first callback receives a count and merely reserves room, the second gets the triangles
    // in order. The return value is the number of facets skipped.
    s.skipped = stl_read_triangles(
        p, [&](size_t n) { s.triangles.reserve(n); }, [&](const triangle_t<3>& t) { s.triangles.push_back(t); });
    return s;
  };
  // Counts the cases that yielded at least one triangle.
  int ok = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = file("case.stl", c.bytes);
    if (c.solids < 0) {
      // Kept outside the try block so that the streaming reader's message can be compared with it
      // below.
      std::string parser_message;
      try {
        stl_parser(p, false);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        parser_message = e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // The message may contain the path, so its length is allowed on top of a fixed 120. A long
        // token from the file must not make it grow further.
        EXPECT_LT(std::strlen(e.what()), p.size() + 120u) << "message is bounded";
        // The cast matters where char is signed: bytes from 0x80 up would turn negative. Only
        // printable ASCII, 0x20 to 0x7e, may appear, so escape sequences from a file cannot reach
        // a terminal.
        for (const char* s = e.what(); *s; s++) EXPECT_TRUE((unsigned char)*s >= 0x20 && (unsigned char)*s < 0x7f);
      }
      try {
        stream(p);
        ADD_FAILURE() << "no error from stl_read_triangles";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), parser_message);
      }
      // A refused file has no solids, so the comparisons below do not apply.
      continue;
    }
    const streamed s = stream(p);
    std::vector<triangle_t<3>> listed;
    size_t listed_skipped = 0;
    for (auto& solid : stl_parser(p, false)) {
      // Joins the solids in file order, which is the order in which the streaming reader must
      // deliver the same triangles.
      listed.insert(listed.end(), solid->triangles.begin(), solid->triangles.end());
      listed_skipped += solid->skipped_nonfinite;
    }
    // The loop indexes both lists up to the length of one, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(s.triangles.size(), listed.size());
    for (size_t i = 0; i < listed.size(); i++) {
      EXPECT_EQ(s.triangles[i].p0, listed[i].p0);
      EXPECT_EQ(s.triangles[i].p1, listed[i].p1);
      EXPECT_EQ(s.triangles[i].p2, listed[i].p2);
    }
    EXPECT_EQ(s.skipped, listed_skipped);
    auto solids = stl_parser(p, false);
    ASSERT_EQ(int(solids.size()), c.solids);
    EXPECT_EQ(total(solids), c.triangles);
    size_t skipped = 0;
    for (auto& s : solids) {
      skipped += s->skipped_nonfinite;
      // Takes one coordinate from each corner; a NaN or infinity in any of the three makes the sum
      // non-finite. The bad fixtures put theirs in the x of the first corner, which is part of the
      // sum.
      for (auto& t : s->triangles) EXPECT_TRUE(std::isfinite(t.p0.x + t.p1.y + t.p2.z));
    }
    EXPECT_EQ(skipped, c.skipped);
    ok += total(solids) > 0;
  }
  // Guards against a table in which hardly any case gets as far as real triangles.
  EXPECT_GT(ok, 5);
}

// A file that ends after a whole facet but before "endsolid" gives the
// solid, and says what was missing.
TEST_F(StlFiles, MissingEndsolidIsAWarning) {
  std::string p = file("open.stl", "solid x\n" + tri1 + tri1);
  // The warning is printed to standard output, so the capture must start before the parse and be
  // collected right after it.
  testing::internal::CaptureStdout();
  auto solids = stl_parser(p, false);
  std::string said = testing::internal::GetCapturedStdout();
  ASSERT_EQ(solids.size(), 1u);
  EXPECT_EQ(solids[0]->triangles.size(), 2u);
  EXPECT_NE(said.find("warning: the STL solid ends without endsolid after 2 facets"), std::string::npos) << said;
}

TEST_F(StlFiles, AsciiKeepsCornersInFileOrder) {
  // The literals 3e2 and 0x10 are evaluated by the C++ compiler, and %g writes them as 300 and 16.
  // The file itself therefore holds plain decimal numbers.
  auto solids = stl_parser(file("a.stl", "solid s\n" + facet(Vec3(0.5, -2, 3e2), Vec3(1, 0x10, 0), Vec3(0, 1, 7)) +
                                             "endsolid\n"),
                           false);
  ASSERT_EQ(total(solids), 1u);
  const auto& t = solids[0]->triangles[0];
  EXPECT_EQ(t.p0, Vec3(0.5, -2, 300));
  EXPECT_EQ(t.p1, Vec3(1, 16, 0));
  EXPECT_EQ(t.p2, Vec3(0, 1, 7));
}

TEST_F(StlFiles, CentringMovesEachSolidsBoxCentreToTheOrigin) {
  // The first box runs from (10, 10, 10) to (12, 14, 12) with centre (11, 12, 11), the second from
  // (-4, 0, 0) to (0, 2, 0) with centre (-2, 1, 0). One shared shift could not bring both to the
  // origin.
  std::string two = "solid a\n" + facet(Vec3(10, 10, 10), Vec3(12, 10, 10), Vec3(10, 14, 12)) + "endsolid\nsolid b\n" +
                    facet(Vec3(-4, 0, 0), Vec3(0, 0, 0), Vec3(0, 2, 0)) + "endsolid\n";
  auto solids = stl_parser(file("two.stl", two), true);
  ASSERT_EQ(solids.size(), 2u);
  for (auto& s : solids) {
    box_t<3> b = bounding_box(s->triangles);
    EXPECT_EQ(b.ctr(), Vec3(0, 0, 0));
  }
  // (12, 10, 10) minus the centre (11, 12, 11). These small whole numbers are exact in floating
  // point, so plain equality is enough.
  EXPECT_EQ(solids[0]->triangles[0].p1, Vec3(1, -2, -1));
}

// Writing and reading back gives the same corners: exactly in ASCII (%.17g),
// rounded to float32 in binary; the degenerate triangle gets normal (1, 0, 0).
TEST_F(StlFiles, WriteThenReadRoundTrip) {
  // Values such as 0.1 and 1.0 / 3 have no exact binary form, so they reveal a lost digit. 1e-7
  // beside 1e7 tests the range, and the three equal corners have no normal that could be computed.
  std::vector<triangle_t<3>> tris = {
      triangle_t<3>(Vec3(0.1, 0.2, 0.3), Vec3(1.0 / 3, 0, 0), Vec3(0, 1e-7, 1e7)),
      triangle_t<3>(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(1, 1, 1)),
      triangle_t<3>(Vec3(-5, 2, 0), Vec3(3, 2, 0), Vec3(0, 8, 0.25)),
  };
  for (bool bin : {false, true}) {
    SCOPED_TRACE(bin ? "binary" : "ascii");
    std::string p = path(bin ? "out.stl" : "out-a.stl");
    write_stl(p, tris, bin);
    auto solids = stl_parser(p, false);
    ASSERT_EQ(solids.size(), 1u);
    ASSERT_EQ(solids[0]->triangles.size(), tris.size());
    for (size_t i = 0; i < tris.size(); i++) {
      const auto& a = tris[i];
      const auto& b = solids[0]->triangles[i];
      for (int k = 0; k < 3; k++) {
        // The expected value: rounded to float and widened again for a binary file, unchanged for
        // ASCII.
        auto r = [&](double x) { return bin ? double(float(x)) : x; };
        EXPECT_EQ(b.p0[k], r(a.p0[k]));
        EXPECT_EQ(b.p1[k], r(a.p1[k]));
        EXPECT_EQ(b.p2[k], r(a.p2[k]));
      }
    }
  }
  // The degenerate triangle's normal as written.
  std::string p = path("deg.stl");
  write_stl(p, {tris[1]}, true);
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Header and count take 84 bytes and the single record 50, so the normal starts at offset 84.
  ASSERT_EQ(bytes.size(), 84u + 50u);
  float n[3];
  // Copied bytewise, since the floats in the string need not be aligned for direct access.
  std::memcpy(n, bytes.data() + 84, sizeof n);
  EXPECT_EQ(n[0], 1.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(n[2], 0.0f);
  // The writer puts the path at the start of the 80-byte header. The comparison can hold only
  // while the scratch path fits in there.
  EXPECT_EQ(bytes.substr(0, p.size()), p);
}

TEST_F(StlFiles, OpenFailuresAreErrors) {
  EXPECT_THROW(stl_parser(dir + "/missing.stl", false), std::runtime_error);
  EXPECT_THROW(stl_ascii_parser(dir + "/missing.stl", false), std::runtime_error);
  EXPECT_THROW(stl_binary_parser(dir + "/missing.stl", false), std::runtime_error);
  // The missing directory makes opening fail, and that is reported even though there are no
  // triangles to write.
  EXPECT_THROW(write_stl(dir + "/no/such/dir.stl", {}, false), std::runtime_error);
  // That the call throws was established above, so this block looks at the wording alone.
  try {
    stl_parser(dir + "/missing.stl", false);
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open \""), std::string::npos);
  }
}

// The whole file read token by token with the exported readers: the
// reference for stl_ascii_parser.
std::vector<solid_p> read_token_by_token(const std::string& path) {
  std::vector<solid_p> out;
  FILE* f = fopen(path.c_str(), "r");
  // A file that cannot be opened gives an empty list here, where the parsers throw.
  if (!f) return out;
  tokenizer_t t(f);
  // Stops at the end of the file, where next gives null, or at the first word between solids other
  // than solid. Trailing text is thus ignored.
  for (const char* s = t.next(); s && !std::strcmp(s, "solid"); s = t.next()) out.push_back(read_solid(t, false));
  fclose(f);
  return out;
}

// Seeded ASCII files in many spellings: numbers in fixed, exponent, short
// and hexadecimal form, with a '+' sign, as nan or inf; every separator the
// grammar allows and long runs of them; names that are long, missing or on
// the keyword's own line; files past a megabyte so that tokens and names
// straddle the reader's chunks. The parser must give exactly what reading
// token by token gives.
TEST_F(StlFiles, AsciiSpellingsReadAsTokenByToken) {
  // The fixed seed makes failures repeatable.
  boost::random::mt19937 gen(77);
  boost::random::uniform_int_distribution<int> pick(0, 99);
  boost::random::uniform_real_distribution<double> coord(-1e3, 1e3);
  const char* plain[] = {"%.17g", "%g", "%.3e", "%.6E", "%.1f", "%.0f"};
  const char* odd[] = {"%+g", "%a", "nan", "inf", "-inf"};
  const char* blank[] = {" ", "\t", "\n", "\r\n", " \v ", "\f", "   \n\n   "};
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    // True in rounds 3 and 7. The other rounds contain no nan or inf, which the count at the end
    // of the loop relies on.
    bool odd_numbers = round % 4 == 3;
    // The first round is the big one. A facet has 21 separators and 3 in 100 of them are 3000
    // blanks, so padding alone averages about 1900 bytes per facet, or some 11 MB for 6000 facets.
    int facets = round == 0 ? 6000 : 40 + 30 * round;
    auto sep = [&] { return pick(gen) < 97 ? std::string(blank[pick(gen) % 7]) : std::string(3000, ' '); };
    auto number = [&] {
      char buf[64];
      // One number in ten is whole, from -50 to 49, and the rest are spread over -1000 to 1000.
      double v = pick(gen) < 10 ? double(pick(gen) - 50) : coord(gen);
      int k = pick(gen);
      // In the other rounds a k below 8 falls through to the next branch. The entries of odd that
      // start with a percent sign are formats, the others are copied as they stand.
      if (odd_numbers && k < 8) {
        const char* f = odd[k % 5];
        if (f[0] == '%') snprintf(buf, sizeof buf, f, v);
        else snprintf(buf, sizeof buf, "%s", f);
      } else if (k < 12) {
        // Dividing by 1000 leaves at most one digit before the point, and buf + 1 drops it.
        // Without abs a negative value would lose its minus sign instead and keep the zero.
        snprintf(buf, sizeof buf, "%.4f", std::abs(v) / 1e3);  // "0.xxxx", shortened below to ".xxxx"
        return std::string(buf + 1);
      } else if (k < 16) {
        snprintf(buf, sizeof buf, "%.0f.", v);  // "12."
      } else {
        snprintf(buf, sizeof buf, plain[k % 6], v);
      }
      return std::string(buf);
    };
    std::string text;
    for (int solid = 0; solid < 1 + round % 3; solid++) {
      int name = pick(gen);
      // Three solids in ten have no name, and one in ten has a name of 1.5 million characters. The
      // line break ends the name, so the first facet must start on a new line.
      text += "solid" + (name < 30 ? std::string("\n") : name < 40 ? " " + std::string(1500000, 'n') + "\n" : " part 7\n");
      for (int i = 0; i < facets; i++) {
        text += "facet" + sep() + "normal";
        for (int k = 0; k < 3; k++) text += sep() + number();
        text += sep() + "outer" + sep() + "loop";
        for (int c = 0; c < 3; c++) {
          text += sep() + "vertex";
          for (int k = 0; k < 3; k++) text += sep() + number();
        }
        text += sep() + "endloop" + sep() + "endfacet" + sep();
      }
      text += "endsolid" + std::string(pick(gen) < 50 ? " part 7" : "") + "\n";
    }
    // Odd rounds add words after the last solid, which both readers have to leave alone.
    if (round % 2) text += "trailing words\n";
    std::string p = file("spell.stl", text);
    auto want = read_token_by_token(p);
    auto got = stl_ascii_parser(p, false);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i]->triangles.size(), want[i]->triangles.size());
      EXPECT_EQ(got[i]->skipped_nonfinite, want[i]->skipped_nonfinite);
      for (size_t t = 0; t < got[i]->triangles.size(); t++) {
        const auto &a = got[i]->triangles[t], &b = want[i]->triangles[t];
        // Exact equality is usable because facets with NaN corners are dropped before this point;
        // a NaN would not even equal itself.
        ASSERT_TRUE(a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2) << "solid " << i << " triangle " << t;
      }
    }
    // Agreement alone would miss a facet that both readers lose. With finite numbers none may be
    // dropped, so the total must be the number of facets written in each solid times the solids.
    if (!odd_numbers) {
      EXPECT_EQ(total(got), size_t(facets) * got.size());
    }
  }
}

TEST(StlSanitize, BoundsAndReplaces) {
  // A null pointer is what the tokenizer gives at the end of a file, so it gets a readable name of
  // its own.
  EXPECT_EQ(sanitize(nullptr), "<eof>");
  EXPECT_EQ(sanitize("abc DEF 123"), "abc DEF 123");
  // The percent sign is replaced although it is printable, along with line breaks, tabs and the
  // escape byte.
  EXPECT_EQ(sanitize("a\nb\rc\td%\x1b"), "a?b?c?d??");
  EXPECT_EQ(sanitize(std::string(50, 'x')).size(), 20u);
  // Replacement works byte by byte, so each two-byte UTF-8 letter turns into two question marks.
  EXPECT_EQ(sanitize("\xc3\xa9t\xc3\xa9"), "??t??");
}

}  // namespace
}  // namespace plyvex
