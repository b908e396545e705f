/*
 * Builds small meshes, mostly a unit cube, as STL, OFF, OBJ, PLY and OpenMesh files or streams and
 * checks what comes back from reading them. Two roads are compared: safe_read_mesh returns a list
 * of defects and throws on a broken file, while read_mesh answers with a bool. Face count and
 * volume show whether a repair worked, and a prefilled mesh shows that a failed read changed
 * nothing. Later tests call the importers directly, adding vertices, faces and colours before
 * finish(). OpenMesh's log streams and OFF reader keep state between reads, so some tests depend
 * on the order of their calls.
 */
#include "fab/geom/mesh-io.h"

#include <gtest/gtest.h>

#include "support/files.h"

#include <OpenMesh/Core/System/omstream.hh>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fab/geom/safe-importer.h"
#include "fab/geom/stl.h"
#include "fab/geom/trimesh-importer.h"

namespace plyvex {
namespace {

using vorn::Vec3;
using T3 = triangle_t<3>;
using Options = OpenMesh::IO::Options;

// A scratch directory of this test process, removed with its files at the end.
using MeshFiles = plyvex_test::with_scratch_dir<::testing::Test>;

// The index holds the coordinates as bits: x is bit 0, y bit 1, z bit 2, so corner 5 is (1,0,1).
// Faces and file fixtures refer to these numbers, so the order must not change.
const Vec3 cube_corner[8] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0),
                             Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(0, 1, 1), Vec3(1, 1, 1)};
// Two consecutive triangles make one side of the cube, wound so that the normals point outwards;
// face 0 (0,2,1) looks towards -z. That is why the volume comes out as +1 and why each edge is run
// once in either direction.
const int cube_face[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};

// Swapping the last two corners reverses the winding and keeps the points. The default -1 equals
// no face number, so nothing is flipped.
std::vector<T3> cube(int flipped_face = -1) {
  std::vector<T3> out;
  for (int f = 0; f < 12; f++) {
    const int* c = cube_face[f];
    if (f == flipped_face) out.emplace_back(cube_corner[c[0]], cube_corner[c[2]], cube_corner[c[1]]);
    else out.emplace_back(cube_corner[c[0]], cube_corner[c[1]], cube_corner[c[2]]);
  }
  return out;
}

// OFF text of the unit cube, one face optionally reversed, extra faces appended.
std::string cube_off(int flipped_face = -1, const std::string& extra_vertices = "", int n_extra_vertices = 0,
                     const std::string& extra_faces = "", int n_extra_faces = 0) {
  std::ostringstream s;
  // The header counts include the extras, so the counts passed in must agree with the text passed
  // in, which brings its own line ends. Extra vertices are numbered from 8.
  s << "OFF\n" << 8 + n_extra_vertices << " " << 12 + n_extra_faces << " 0\n";
  for (auto& p : cube_corner) s << p.x << " " << p.y << " " << p.z << "\n";
  s << extra_vertices;
  for (int f = 0; f < 12; f++) {
    const int* c = cube_face[f];
    if (f == flipped_face) s << "3 " << c[0] << " " << c[2] << " " << c[1] << "\n";
    else s << "3 " << c[0] << " " << c[1] << " " << c[2] << "\n";
  }
  s << extra_faces;
  return s.str();
}

// Compares the whole description, so errors of another kind are not counted, and a zero for one
// kind does not mean the list is empty.
int count(const std::vector<mesh_error_p>& errs, const std::string& d) {
  int n = 0;
  for (auto& e : errs) n += e->description() == d;
  return n;
}

// An edge has two halfedges, and a face lies on each one that is not a boundary. A border edge
// thus counts 1 and an inner edge 2; a mesh without edges gives 0.
int max_faces_on_an_edge(const vorn::TriMesh& m) {
  int most = 0;
  for (auto e : m.edges()) most = std::max(most, int(!m.is_boundary(m.halfedge_handle(e, 0))) + int(!m.is_boundary(m.halfedge_handle(e, 1))));
  return most;
}

// A tetrahedron the failed reads must leave untouched.
vorn::TriMesh tetrahedron() {
  vorn::TriMesh m;
  auto a = m.add_vertex(Vec3(0, 0, 0)), b = m.add_vertex(Vec3(1, 0, 0)), c = m.add_vertex(Vec3(0, 1, 0)),
       d = m.add_vertex(Vec3(0, 0, 1));
  // The four faces wind outwards, so each shared edge is run in opposite directions, as OpenMesh
  // needs to join them into a closed mesh.
  m.add_face(a, c, b);
  m.add_face(a, b, d);
  m.add_face(b, c, d);
  m.add_face(c, a, d);
  return m;
}

// The counts are asserted first, so that the handles of a are also valid in b when the points are
// compared. Corners of faces are not compared, just their number. A failed ASSERT leaves this
// helper, not the calling test.
void expect_same(const vorn::TriMesh& a, const vorn::TriMesh& b) {
  ASSERT_EQ(a.n_vertices(), b.n_vertices());
  ASSERT_EQ(a.n_faces(), b.n_faces());
  for (auto v : a.vertices()) EXPECT_EQ(a.point(v), b.point(v));
}

TEST_F(MeshFiles, SafeReadOfStlFilesReportsAndRepairs) {
  struct Case {
    const char* name;
    std::vector<T3> tris;
    bool binary;
    int edge_reports, vertex_reports, nonfinite_reports;
    size_t faces;
    double volume;
  };
  // A thirteenth triangle with one NaN coordinate. It must be reported once and left out, leaving
  // the 12 faces of the cube as they were.
  auto with_nan = cube();
  with_nan.push_back(T3(Vec3(NAN, 0, 0), Vec3(0.5, 0.5, 0.5), Vec3(0.2, 0.2, 0.2)));
  // Reversing face 4 makes its three edges run the same way as in the neighbouring faces, hence 3
  // edge reports, and its three corners give 3 vertex reports. Volume 1 and 12 faces then show
  // that it was turned back and not dropped.
  std::vector<Case> cases = {
      {"closed cube, ascii", cube(), false, 0, 0, 0, 12, 1.0},
      {"closed cube, binary", cube(), true, 0, 0, 0, 12, 1.0},
      {"one face reversed", cube(4), false, 3, 3, 0, 12, 1.0},
      {"NaN corner left out, model intact", with_nan, true, 0, 0, 1, 12, 1.0},
      {"zero triangles", {}, true, 0, 0, 0, 0, 0.0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("case.stl");
    write_stl(p, c.tris, c.binary);
    vorn::TriMesh m;
    auto errs = safe_read_mesh(m, p, 1e-6, 1e-6, true, false, Options());
    EXPECT_EQ(count(errs, "a nonmanifold edge"), c.edge_reports);
    EXPECT_EQ(count(errs, "a nonmanifold vertex"), c.vertex_reports);
    EXPECT_EQ(count(errs, "non-finite coordinates"), c.nonfinite_reports);
    EXPECT_EQ(m.n_faces(), c.faces);
    EXPECT_NEAR(m.volume(), c.volume, 1e-6);
    // The file without triangles leaves a mesh without points, so there is no bounding box to
    // compare.
    if (c.faces) {
      EXPECT_FALSE(m.has_boundary());
      auto box = m.bounding_box();
      EXPECT_EQ(box.min, Vec3(0, 0, 0));
      EXPECT_EQ(box.max, Vec3(1, 1, 1));
    }
  }
}

TEST_F(MeshFiles, ReadingTwiceAppendsTwice) {
  std::string p = path("cube.stla");
  write_stl(p, cube(), false);
  vorn::TriMesh m;
  // The second cube lies exactly on the first, yet it is neither merged with it nor dropped as a
  // duplicate: 12 + 12 faces, and the volumes add up to 2.
  safe_read_mesh(m, p, 0, 0, true, false, Options());
  safe_read_mesh(m, p, 0, 0, true, false, Options());
  EXPECT_EQ(m.n_faces(), 24u);
  EXPECT_NEAR(m.volume(), 2.0, 1e-12);
}

// Broken files are errors, and the caller's mesh stays as it was.
TEST_F(MeshFiles, FailedReadLeavesTheMeshUnchanged) {
  // Ends after the second vertex of the first facet, so no triangle is complete.
  std::string ascii = "solid x\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n";
  std::string binary(80, ' ');
  // After the 80-byte header comes the count 5, low byte first. Five records of 50 bytes would
  // need 250 bytes, but 60 follow: one record and a part of the second. The explicit length 4 is
  // needed because the literal contains zero bytes.
  binary += std::string("\x05\0\0\0", 4) + std::string(60, '\0');
  struct Case {
    const char* name;
    std::string file;  // empty: no such file
    std::string bytes;
  };
  // An empty file name means that nothing is written, and the word "off" in the case name then
  // selects which missing path is tried. The corner count 3000000000 in the last row is larger
  // than a signed 32-bit integer can hold.
  std::vector<Case> cases = {{"truncated ascii stl", "t.stl", ascii},
                             {"truncated binary stl", "b.stl", binary},
                             {"empty stl", "e.stl", ""},
                             {"missing stl", "", ""},
                             {"missing off", "", ""},
                             {"off with a broken header", "h.off", "OFF\nthree 12 0\n"},
                             {"unknown extension", "x.qqq", "hello"},
                             // OpenMesh's reader would stop the process on these.
                             {"obj face naming no vertex", "f.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf /2\n"},
                             {"obj face without corners", "g.obj", "v 0 0 0\nf\n"},
                             {"off face with billions of corners", "c.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3000000000 0 1 2\n"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = c.file.empty() ? dir + (std::string(c.name).find("off") != std::string::npos ? "/none.off" : "/none.stl")
                                   : file(c.file, c.bytes);
    vorn::TriMesh m = tetrahedron();
    EXPECT_THROW(safe_read_mesh(m, p, 1e-6, 1e-6, true, false, Options()), std::runtime_error);
    expect_same(m, tetrahedron());
    // On the other formats the same failure is tried through read_mesh, which reports it by
    // returning false instead of throwing. The size test keeps the subtraction in substr from
    // wrapping round.
    if (p.size() > 4 && p.substr(p.size() - 4) != ".stl") {
      EXPECT_FALSE(read_mesh(m, p, Options()));
      expect_same(m, tetrahedron());
    }
  }
}

TEST_F(MeshFiles, OffThroughOpenMeshIsRepaired) {
  // Three faces on the edge 0-1: a fin hanging off the cube's bottom edge.
  std::string fin = cube_off(-1, "0.5 -1 0\n", 1, "3 0 1 8\n", 1);
  // A vertex_reports of -1 means that the number is not checked. The fin has vertex 8 and uses
  // edge 0-1, which faces 0 and 4 of the cube already share.
  struct Case {
    const char* name;
    std::string text;
    int edge_reports, vertex_reports;
    size_t faces;
  };
  std::vector<Case> cases = {{"closed cube", cube_off(), 0, 0, 12},
                             {"one face reversed", cube_off(7), 3, 3, 12},
                             {"fin on an edge", fin, 1, -1, 13}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = file("m.off", c.text);
    vorn::TriMesh m;
    auto errs = safe_read_mesh(m, p, 1e-6, 1e-6, true, false, Options());
    EXPECT_EQ(count(errs, "a nonmanifold edge"), c.edge_reports);
    if (c.vertex_reports >= 0) {
      EXPECT_EQ(count(errs, "a nonmanifold vertex"), c.vertex_reports);
    }
    EXPECT_EQ(m.n_faces(), c.faces);
    EXPECT_LE(max_faces_on_an_edge(m), 2);
    // Holds for the fin as well: its three corners lie in the plane z = 0 together with the
    // origin, so it adds no volume to the cube.
    EXPECT_NEAR(m.volume(), 1.0, 1e-12);
  }
}

TEST_F(MeshFiles, ObjQuadsAreSplitIntoTriangles) {
  // OBJ numbers its vertices from 1, so 1 2 3 4 names all four. The square is open on every side,
  // yet with the flags passed here its border gives no report.
  std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
  vorn::TriMesh m;
  auto errs = safe_read_mesh(m, file("q.obj", obj), 0, 0, false, false, Options());
  EXPECT_TRUE(errs.empty());
  EXPECT_EQ(m.n_faces(), 2u);
  EXPECT_NEAR(m.area(), 1.0, 1e-12);
}

TEST_F(MeshFiles, ReadMeshRepairsAReversedFaceByTurningIt) {
  vorn::TriMesh m;
  ASSERT_TRUE(read_mesh(m, file("r.off", cube_off(7)), Options()));
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_FALSE(m.has_boundary());
  EXPECT_NEAR(m.volume(), 1.0, 1e-12);
  // The named property tells the two results apart: it is present after the reversed face needed a
  // repair and absent on the mesh read from a clean file.
  OpenMesh::VPropHandleT<std::vector<OpenMesh::VertexHandle>> assoc;
  EXPECT_TRUE(m.get_property_handle(assoc, "associated vertices"));
  vorn::TriMesh clean;
  ASSERT_TRUE(read_mesh(clean, file("c.off", cube_off()), Options()));
  EXPECT_FALSE(clean.get_property_handle(assoc, "associated vertices"));
}

// Writing then reading gives the same shape, through our STL writer and
// through OpenMesh's writers, including its native format (which the
// importers receive as raw connectivity).
TEST_F(MeshFiles, WriteThenReadRoundTrip) {
  vorn::TriMesh src;
  safe_read_mesh(src, file("src.off", cube_off()), 0, 0, true, false, Options());
  src.request_vertex_colors();
  // The extension selects the format for writing and for reading. Each round uses new meshes a and
  // b, because safe_read_mesh adds to what a mesh already holds.
  for (const char* ext : {"stl", "off", "obj", "ply", "om"}) {
    SCOPED_TRACE(ext);
    std::string p = path(std::string("out.") + ext);
    write_mesh(p, src);
    vorn::TriMesh a, b;
    auto errs = safe_read_mesh(a, p, 1e-9, 1e-9, true, false, Options());
    EXPECT_TRUE(errs.empty());
    EXPECT_EQ(a.n_faces(), 12u);
    EXPECT_NEAR(a.volume(), 1.0, 1e-6);
    ASSERT_TRUE(read_mesh(b, p, Options()));
    EXPECT_EQ(b.n_faces(), 12u);
    EXPECT_NEAR(b.volume(), 1.0, 1e-6);
  }
  // A file that cannot be opened for writing must raise an error, so that a caller does not take
  // the mesh as saved.
  EXPECT_THROW(write_mesh(dir + "/no/such/dir/x.off", src), std::runtime_error);
}

TEST_F(MeshFiles, LogStreamsAreRestored) {
  // The two streams start in opposite states, so code that just switched both on or both off
  // afterwards would fail one of the checks. One read throws and one succeeds, which covers both
  // ways out.
  omerr().enable();
  omlog().disable();
  vorn::TriMesh m;
  EXPECT_THROW(safe_read_mesh(m, dir + "/none.off", 0, 0, true, false, Options()), std::runtime_error);
  safe_read_mesh(m, file("ok.off", cube_off()), 0, 0, true, false, Options());
  EXPECT_TRUE(omerr().is_enabled());
  EXPECT_FALSE(omlog().is_enabled());
  // The streams are shared by the whole process, so logging is switched on again for the tests
  // that follow.
  omlog().enable();
}

// Header counts never size an allocation (or a reader's loop) beyond what
// the file holds: such a file is refused. Under the sanitizer build a
// trusted count of 2e9 would abort the test on the allocation.
TEST_F(MeshFiles, HugeHeaderCountsAreRefused) {
  // The header announces two billion vertices and faces, a number that still fits a 32-bit int,
  // while the file holds three vertices and one face. The refusal must therefore come from
  // comparing the counts with the data, not from a number that fails to parse.
  std::string p = file("huge.off", "OFF\n2000000000 2000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  vorn::TriMesh m = tetrahedron();
  EXPECT_THROW(safe_read_mesh(m, p, 0, 0, true, false, Options()), std::runtime_error);
  EXPECT_FALSE(read_mesh(m, p, Options()));
  expect_same(m, tetrahedron());
  // The stream road gets its format as an argument, since there is no file name to take an
  // extension from.
  std::ifstream in(p);
  EXPECT_THROW(safe_read_mesh(m, in, "off", 0, 0, true, false, Options()), std::runtime_error);
  expect_same(m, tetrahedron());
}

// Words of binary fixtures.
template <class T>
void put(std::string& s, T v, bool big_endian = false) {
  // The type of the argument sets the width: put(s, 3) appends four bytes, an unsigned char one.
  // The bytes are copied in the order of the host, and the flag reverses them, which yields
  // big-endian on a little-endian machine. T must be trivially copyable.
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  if (big_endian) std::reverse(b, b + sizeof v);
  s.append(b, sizeof v);
}

// The unit cube as PLY (ascii, binary_little_endian or binary_big_endian);
// `list` is the list's length and index types.
std::string cube_ply(const std::string& format, const std::string& list = "uchar int") {
  std::ostringstream h;
  h << "ply\nformat " << format << " 1.0\ncomment unit cube\nelement vertex 8\nproperty float x\nproperty float y\n"
    << "property float z\nelement face 12\nproperty list " << list << " vertex_indices\nend_header\n";
  std::string s = h.str();
  bool big = format == "binary_big_endian";
  for (auto& p : cube_corner) {
    // std::to_string writes six decimals, so a 1 becomes "1.000000". One of the refusal cases
    // below searches for exactly that text in order to replace it.
    if (format == "ascii") s += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    else for (int k = 0; k < 3; k++) put(s, float(p[k]), big);
  }
  for (auto& f : cube_face) {
    if (format == "ascii") {
      s += "3 " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + "\n";
      continue;
    }
    // rfind with position 0 tests whether the string starts with "uchar". The length is then one
    // byte, otherwise four, and indices take four bytes in both layouts, so a binary face is 13 or
    // 16 bytes long.
    if (list.rfind("uchar", 0) == 0) put(s, (unsigned char)3, big);
    else put(s, 3, big);
    for (int k = 0; k < 3; k++) put(s, f[k], big);
  }
  return s;
}

// The unit cube as binary OFF; `corners` replaces the first face's corner count.
std::string cube_off_binary(int corners = 3, int first_index = 0) {
  std::string s = "OFF BINARY\n";
  // The three counts are vertices, faces and edges. With the 11-byte keyword line this puts the
  // vertices at byte 23 and the faces 96 bytes later, 16 bytes each; the truncated case relies on
  // these sizes.
  put(s, 8), put(s, 12), put(s, 0);
  for (auto& p : cube_corner)
    for (int k = 0; k < 3; k++) put(s, float(p[k]));
  for (int f = 0; f < 12; f++) {
    put(s, f == 0 ? corners : 3);
    put(s, f == 0 ? first_index : cube_face[f][0]);
    put(s, cube_face[f][1]), put(s, cube_face[f][2]);
  }
  return s;
}

// PLY and binary OFF files are walked before OpenMesh reads them: good
// files in every layout read into the closed cube; headers and bodies whose
// counts, lengths or types OpenMesh would trust into huge loops or
// allocations (or read as garbage) are refused with a clear error, and the
// caller's mesh stays as it was, on both reading roads.
TEST_F(MeshFiles, PlyAndBinaryOffAreCheckedBeforeReading) {
  std::string ply = cube_ply("binary_little_endian");
  std::string header_end = "end_header\n";
  // Offset of the first byte after the header. The 8 vertices of three floats take 8 * 12 = 96
  // bytes from here, and the first face follows them.
  size_t body = ply.find(header_end) + header_end.size();
  std::string long_list = ply.substr(0, body) + ply.substr(body, 8 * 12);
  // One face that announces 200 indices and brings three, so the list would run past the end of
  // the file.
  put(long_list, (unsigned char)200);
  put(long_list, 0), put(long_list, 1), put(long_list, 2);
  std::string huge_list = cube_ply("binary_big_endian", "int int");
  size_t first_face = huge_list.find(header_end) + header_end.size() + 8 * 12;
  // Overwrites the four length bytes of the first face with 2147483647, high byte first, the
  // largest signed 32-bit value. The file keeps its size.
  huge_list.replace(first_face, 4, "\x7f\xff\xff\xff");
  std::string ascii = cube_ply("ascii");
  struct Case {
    const char* name;
    std::string ext, bytes;
    const char* message;  // empty: the file reads into the cube
  };
  // Each replacement works on a copy, so the rows do not affect one another. Where a value is
  // swapped inside the body, padding such as "one     " keeps the length. The PLY cut by 7 bytes
  // loses part of its last 13-byte face, and the binary OFF ends 4 bytes into its second face.
  // Index 8 is the first one beyond the eight vertices.
  std::vector<Case> cases = {
      {"ascii PLY", "ply", ascii, ""},
      {"little-endian PLY", "ply", ply, ""},
      {"big-endian PLY with int lengths", "ply", cube_ply("binary_big_endian", "int int"), ""},
      {"binary OFF", "off", cube_off_binary(), ""},
      {"PLY list longer than the file", "ply", long_list, "longer than the file"},
      {"PLY list of two billion", "ply", huge_list, "longer than the file"},
      {"PLY list length of type float", "ply", cube_ply("ascii", "float int"), "not an integer"},
      {"PLY unknown value type", "ply", std::string(ascii).replace(ascii.find("float x"), 5, "real "), "unknown PLY property type"},
      {"PLY unknown format", "ply", std::string(ascii).replace(ascii.find("ascii"), 5, "utf16"), "unknown PLY format"},
      {"PLY without end_header", "ply", ascii.substr(0, ascii.find("end_header")), "without end_header"},
      {"PLY element count beyond the file", "ply",
       std::string(ascii).replace(ascii.find("vertex 8"), 8, "vertex 800000"), "exceeds the file"},
      {"PLY count that is not a number", "ply", std::string(ascii).replace(ascii.find("face 12"), 7, "face x2"),
       "malformed PLY element count"},
      {"PLY text value that is not a number", "ply", std::string(ascii).replace(ascii.find("1.000000"), 8, "one     "),
       "malformed PLY value"},
      {"PLY body cut short", "ply", ply.substr(0, ply.size() - 7), "ends inside its data"},
      {"binary OFF corner count of two billion", "off", cube_off_binary(2000000000), "malformed face 1"},
      {"binary OFF corner beyond the vertices", "off", cube_off_binary(3, 8), "malformed face 1"},
      {"binary OFF cut short", "off", cube_off_binary().substr(0, 11 + 12 + 96 + 20), "exceed the file"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = file("case." + c.ext, c.bytes);
    vorn::TriMesh m = tetrahedron();
    // An empty message marks a good file. It is read by both roads into new meshes, and continue
    // skips the refusal checks.
    if (!*c.message) {
      vorn::TriMesh got;
      EXPECT_TRUE(safe_read_mesh(got, p, 1e-6, 1e-6, true, false, Options()).empty());
      EXPECT_EQ(got.n_faces(), 12u);
      EXPECT_NEAR(got.volume(), 1.0, 1e-9);
      vorn::TriMesh direct;
      EXPECT_TRUE(read_mesh(direct, p, Options()));
      EXPECT_EQ(direct.n_faces(), 12u);
      continue;
    }
    try {
      safe_read_mesh(m, p, 1e-6, 1e-6, true, false, Options());
      // Reached when the read returned normally. ADD_FAILURE records the failure and lets the test
      // go on to the other checks for this file.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(read_mesh(m, p, Options()));
    std::ifstream in(p, std::ios::binary);
    EXPECT_THROW(safe_read_mesh(m, in, c.ext, 0, 0, true, false, Options()), std::runtime_error);
    expect_same(m, tetrahedron());
  }
}

// OpenMesh's OFF reader keeps the layout of the last header it checked; a
// text stream read after a binary OFF file must still be read as text.
// OpenMesh's own format is read on trial in a child process first: a
// malformed file that would stop its reader (and so the whole program) is a
// read error, the caller's mesh untouched; a sound file, by path or stream,
// reads as before. The malformed files were found by fuzzing (their first
// byte only picked the format there).
TEST_F(MeshFiles, MalformedOmFilesAreReadErrorsNotCrashes) {
  struct Case {
    const char* input;
    const char* says;
  };
  const Case cases[] = {
      {"om-vertex-chunk-dimension", "stopped"},
      {"om-crash-2", "stopped"},
      {"om-crash-3", "stopped"},
      {"om-texcoord-chunk-dimension", "stopped"},
  };
  vorn::TriMesh keep;
  safe_read_mesh(keep, file("keep.off", cube_off()), 0, 0, true, false, Options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string bytes = plyvex_test::slurp(std::string(PLYVEX_TEST_DATA) + "/mesh-read-regressions/" + c.input);
    // Must stand before substr(1), which throws std::out_of_range on an empty string; without it
    // an empty input would be reported as an unrelated exception.
    ASSERT_FALSE(bytes.empty());
    const std::string p = file(std::string(c.input) + ".om", bytes.substr(1));
    vorn::TriMesh m = keep;
    try {
      safe_read_mesh(m, p, 0, 0, true, false, Options());
      ADD_FAILURE() << "read without an error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // The message has to contain the path too, so that a user who reads several files can tell
      // which one was bad.
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    }
    EXPECT_EQ(m.n_faces(), keep.n_faces());
    EXPECT_FALSE(read_mesh(m, p, Options()));
    EXPECT_EQ(m.n_faces(), keep.n_faces());
    std::istringstream in(bytes.substr(1));
    EXPECT_THROW(safe_read_mesh(m, in, "om", 0, 0, true, false, Options()), std::runtime_error);
    EXPECT_EQ(m.n_faces(), keep.n_faces());
  }
  // The counterpart to the malformed inputs: a file written from the intact cube must pass the
  // trial and come back without a report through the stream road.
  const std::string good = path("good.om");
  write_mesh(good, keep);
  std::ifstream in(good, std::ios::binary);
  vorn::TriMesh from_stream;
  EXPECT_TRUE(safe_read_mesh(from_stream, in, "om", 1e-9, 1e-9, true, false, Options()).empty());
  EXPECT_EQ(from_stream.n_faces(), 12u);
  EXPECT_NEAR(from_stream.volume(), 1.0, 1e-6);
}

TEST_F(MeshFiles, OffStreamAfterABinaryOffFile) {
  vorn::TriMesh first;
  // Has to run first and in the same process, as it leaves the binary layout behind in the reader.
  // The text stream below would not test anything special without it.
  safe_read_mesh(first, file("first.off", cube_off_binary()), 1e-6, 1e-6, true, false, Options());
  ASSERT_EQ(first.n_faces(), 12u);
  std::istringstream in(cube_off());
  vorn::TriMesh m;
  EXPECT_TRUE(safe_read_mesh(m, in, "off", 1e-6, 1e-6, true, false, Options()).empty());
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_NEAR(m.volume(), 1.0, 1e-12);
}

TEST(MeshStream, ReadsOffFromAStream) {
  // No scratch directory is needed, so this is a plain TEST. The reversed face shows that the
  // stream road repairs just as the path road does.
  std::istringstream in(cube_off(7));
  vorn::TriMesh m;
  auto errs = safe_read_mesh(m, in, "off", 1e-6, 1e-6, true, false, Options());
  EXPECT_EQ(m.n_faces(), 12u);
  EXPECT_NEAR(m.volume(), 1.0, 1e-12);
  std::istringstream bad("OFF\nx\n");
  vorn::TriMesh t = tetrahedron();
  EXPECT_THROW(safe_read_mesh(t, bad, "off", 0, 0, true, false, Options()), std::runtime_error);
  expect_same(t, tetrahedron());
}

// --- the importers driven directly, as a reader would ---

TEST(SafeImporter, CollectsQuadsDuplicatesAndCarriesAttributes) {
  vorn::TriMesh target;
  target.request_vertex_colors();
  target.request_face_colors();
  // Calls the importer as an OpenMesh reader would: vertices, faces and colours through its
  // methods, then finish(), after which the target is checked. The colours were requested on the
  // target beforehand.
  SafeTriMeshImporter imp(target, false);
  imp.prepare();
  std::vector<OpenMesh::VertexHandle> v;
  for (auto p : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}) v.push_back(imp.add_vertex(OpenMesh::Vec3f(float(p.x), float(p.y), float(p.z))));
  EXPECT_FALSE(imp.add_face({v[0], v[1], v[2], v[3]}).is_valid());  // a quad: two triangles
  EXPECT_FALSE(imp.add_face({v[0], v[2], v[1]}).is_valid());        // the first again, reversed
  EXPECT_FALSE(imp.add_face({v[0], v[0], v[1]}).is_valid());
  // The returned handles are invalid even for the quad that was accepted, so the count is what
  // tells: two triangles from the quad, none from the reversed duplicate or from the face with two
  // equal corners.
  EXPECT_EQ(imp.n_faces(), 2u);
  imp.set_color(v[0], OpenMesh::Vec3uc(10, 20, 30));
  imp.set_color(v[1], OpenMesh::Vec4f(1.0f, 0.5f, 0.0f, 1.0f));
  imp.finish();
  ASSERT_EQ(target.n_faces(), 2u);
  EXPECT_EQ(target.color(OpenMesh::VertexHandle(0)), vorn::TriMesh::Color(10, 20, 30, 255));
  // Float channels are scaled by 255 and rounded, so 0.5 gives 127.5 and then 128. The three-byte
  // colour above gets alpha 255.
  EXPECT_EQ(target.color(OpenMesh::VertexHandle(1)), vorn::TriMesh::Color(255, 128, 0, 255));
  auto fv = target.vertex_handles(OpenMesh::FaceHandle(1));
  std::vector<int> idx = {fv[0].idx(), fv[1].idx(), fv[2].idx()};
  // A triangle may be stored starting at any corner. Rotating the smallest index to the front
  // removes that freedom but keeps the winding: (2,3,0) becomes (0,2,3), whereas a reversed face
  // would become (0,3,2) and fail.
  std::rotate(idx.begin(), std::min_element(idx.begin(), idx.end()), idx.end());
  EXPECT_EQ(idx, (std::vector<int>{0, 2, 3}));
}

TEST(SafeImporter, SplitCopiesShareTheReadersColour) {
  // Two triangles touching at one vertex (two fans): the vertex is split and
  // both copies get its colour.
  vorn::TriMesh target;
  target.request_vertex_colors();
  SafeTriMeshImporter imp(target, true);
  auto c = imp.add_vertex(OpenMesh::Vec3f(0, 0, 0));
  auto a1 = imp.add_vertex(OpenMesh::Vec3f(1, 0, 0)), a2 = imp.add_vertex(OpenMesh::Vec3f(1, 1, 0));
  auto b1 = imp.add_vertex(OpenMesh::Vec3f(-1, 0, 0)), b2 = imp.add_vertex(OpenMesh::Vec3f(-1, -1, 0));
  imp.add_face({c, a1, a2});
  imp.add_face({c, b1, b2});
  // The colour is set through the one handle the reader knows, before finish(). It must reach both
  // vertices that stand at the origin afterwards.
  imp.set_color(c, OpenMesh::Vec3uc(1, 2, 3));
  imp.finish();
  int coloured = 0;
  for (auto v : target.vertices())
    if (target.point(v) == Vec3(0, 0, 0)) {
      EXPECT_EQ(target.color(v), vorn::TriMesh::Color(1, 2, 3, 255));
      coloured++;
    }
  EXPECT_EQ(coloured, 2);
  // Points without faces must not be lost: finish() with no triangles still leaves the single
  // vertex in the target.
  vorn::TriMesh only_points;
  SafeTriMeshImporter pts(only_points, true);
  pts.add_vertex(OpenMesh::Vec3f(1, 2, 3));
  pts.finish();
  EXPECT_EQ(only_points.n_vertices(), 1u);
  EXPECT_EQ(only_points.n_faces(), 0u);
}

TEST(TriMeshImporter, RefusedFacesAreRetriedWithCopiesOfSurroundedVertices) {
  vorn::TriMesh m;
  m.request_vertex_colors();
  TriMeshImporter imp(m);
  imp.prepare();
  std::vector<OpenMesh::VertexHandle> v;
  // Points on a parabola: all distinct and no three on a line, so a refusal below comes from the
  // connectivity or the handles, not from the shape.
  for (int i = 0; i < 8; i++) v.push_back(imp.add_vertex(OpenMesh::Vec3f(float(i), float(i * i), 0)));
  // Edge 0-1 taken by two faces; a third face on it is refused at first.
  EXPECT_TRUE(imp.add_face({v[0], v[1], v[2]}).is_valid());
  EXPECT_TRUE(imp.add_face({v[1], v[0], v[3]}).is_valid());
  // The first face runs the edge from 0 to 1 and the second from 1 to 0, so both sides are taken.
  // This one asks for 0 to 1 again.
  EXPECT_FALSE(imp.add_face({v[0], v[1], v[4]}).is_valid());
  EXPECT_FALSE(imp.add_face({v[3], v[3], v[5]}).is_valid());   // equal corners: retried
  EXPECT_FALSE(imp.add_face({v[3], OpenMesh::VertexHandle(9999), v[5]}).is_valid());  // dropped
  // Holds the face on the full edge and the one with equal corners. The face with handle 9999 is
  // not kept, since there is no such vertex to copy.
  EXPECT_EQ(imp.failed_faces.size(), 2u);
  imp.set_color(v[6], OpenMesh::Vec3uc(7, 8, 9));
  EXPECT_EQ(m.color(v[6]), vorn::TriMesh::Color(7, 8, 9, 255));
  imp.add_texture_information(1, "first.png");
  imp.add_texture_information(1, "second.png");
  imp.finish();
  // Two faces accepted at once plus the two retried in finish().
  EXPECT_EQ(m.n_faces(), 4u);  // nothing with valid corners is lost
  OpenMesh::MPropHandleT<std::map<int, std::string>> tex;
  ASSERT_TRUE(m.get_property_handle(tex, "TextureMapping"));
  // Both calls used id 1, and the first name stays.
  EXPECT_EQ(m.property(tex).at(1), "first.png");
}

TEST(TriMeshImporter, AssociatedVerticesFormOneGroup) {
  vorn::TriMesh m;
  TriMeshImporter imp(m);
  auto v = imp.add_vertex(OpenMesh::Vec3f(0, 0, 0));
  // Added by hand because the importer is used here without a retry. The property must exist on
  // the mesh before copies are made, as the group lists are read from it.
  m.add_property(imp.associated, "associated vertices");
  auto c1 = imp.make_associated_vertex(v);
  auto c2 = imp.make_associated_vertex(v);
  EXPECT_EQ(m.point(c1), m.point(v));
  auto group = [&](OpenMesh::VertexHandle x) {
    auto g = m.property(imp.associated, x);
    std::sort(g.begin(), g.end());
    return g;
  };
  // A group lists the other members and not the vertex itself, so v sees both copies, and each
  // copy sees v and its sibling. Making c2 from v must therefore update the list of c1 as well.
  // The lists are sorted first, so their stored order does not matter.
  EXPECT_EQ(group(v), (std::vector<OpenMesh::VertexHandle>{c1, c2}));
  EXPECT_EQ(group(c1), (std::vector<OpenMesh::VertexHandle>{v, c2}));
  EXPECT_EQ(group(c2), (std::vector<OpenMesh::VertexHandle>{v, c1}));
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

// Text OFF as files hold it: comments anywhere (before the keyword too),
// blank lines, face colours after the corners. Each reads whole, by path
// and by stream alike; an empty input or one whose counts are not met is an
// error on both roads (the stream road looped on an empty input).
TEST_F(MeshFiles, OffWithCommentsAndColoursReadsWholeOrNotAtAll) {
  const std::string cube = cube_off();
  // Steps past the given number of line ends and inserts there; 0 would mean the very start. The
  // text must have at least that many lines, otherwise the search wraps round to the beginning.
  auto insert_after_line = [](std::string text, int line, const std::string& what) {
    size_t at = 0;
    for (int i = 0; i < line; i++) at = text.find('\n', at) + 1;
    return text.insert(at, what);
  };
  std::string coloured;
  {
    std::istringstream in(cube);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) coloured += line + (n++ >= 10 ? " 0.5 0.25 1.0\n" : "\n");
  }
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // empty: the whole cube
  };
  const Case cases[] = {
      {"plain", cube, ""},
      {"a comment among the faces", insert_after_line(cube, 16, "# the second half\n"), ""},
      {"a comment and a blank line before the keyword", "# exported by hand\n\n" + cube, ""},
      {"comments after values", std::string(cube).insert(cube.find('\n', cube.find('\n', 4) + 1), " # a corner"), ""},
      {"float face colours", coloured, ""},
      {"fewer faces than announced", std::string(cube).replace(cube.find("8 12"), 4, "8 20"), "before face 13"},
      {"empty", "", "no OFF data"},
      {"only comments", "# nothing\n", "no OFF data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = file("case.off", c.text);
    vorn::TriMesh by_path, by_stream;
    std::string path_error, stream_error;
    // Each road has its own try block, so the stream is still read when the path road has thrown,
    // and both messages can be checked.
    try {
      safe_read_mesh(by_path, p, 1e-6, 1e-6, true, false, Options());
    } catch (const std::runtime_error& e) {
      path_error = e.what();
    }
    try {
      std::istringstream in(c.text);
      safe_read_mesh(by_stream, in, "off", 1e-6, 1e-6, true, false, Options());
    } catch (const std::runtime_error& e) {
      stream_error = e.what();
    }
    if (*c.message) {
      EXPECT_NE(path_error.find(c.message), std::string::npos) << path_error;
      EXPECT_NE(stream_error.find(c.message), std::string::npos) << stream_error;
      // Both meshes started empty, so a sum of zero shows that neither road left a partly read
      // cube behind.
      EXPECT_EQ(by_path.n_faces() + by_stream.n_faces(), 0u);
      continue;
    }
    EXPECT_EQ(path_error, "");
    EXPECT_EQ(stream_error, "");
    EXPECT_EQ(by_path.n_faces(), 12u);
    EXPECT_EQ(by_stream.n_faces(), 12u);
    EXPECT_NEAR(by_path.volume(), 1.0, 1e-12);
    vorn::TriMesh repaired;  // the repairing importer's road reads it alike
    EXPECT_TRUE(read_mesh(repaired, p, Options()));
    EXPECT_EQ(repaired.n_faces(), 12u);
  }
}

// Header lines OpenMesh's reader passes over are not refused before it; a
// keyword hidden among such words still is.
TEST_F(MeshFiles, PlyHeaderLinesTheReaderAcceptsAreAccepted) {
  const std::string ascii = cube_ply("ascii");
  // Inserting at this offset puts a whole extra line in front of the first element, where the
  // header is still being read.
  const size_t vertex = ascii.find("element vertex");
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // The first two additions leave the elements and their data as they were, so the full cube must
  // come back. The third hides the word "element" behind an unknown first word, and that file must
  // throw.
  const Case cases[] = {
      {"texture file line", std::string(ascii).insert(vertex, "TextureFile cube.png\n"), true},
      {"extra word after the version", std::string(ascii).replace(ascii.find("1.0\n"), 4, "1.0 x\n"), true},
      {"keyword among unknown words", std::string(ascii).insert(vertex, "note element extra 3\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::TriMesh m;
    if (c.reads) {
      EXPECT_NO_THROW(safe_read_mesh(m, file("c.ply", c.text), 0, 0, true, false, Options()));
      EXPECT_EQ(m.n_faces(), 12u);
    } else {
      EXPECT_THROW(safe_read_mesh(m, file("c.ply", c.text), 0, 0, true, false, Options()), std::runtime_error);
    }
  }
}

TEST_F(MeshFiles, ADirectoryIsNamedAsOne) {
  vorn::TriMesh m;
  try {
    // The path does not exist at this point, and the outcome of this read is deliberately not
    // checked.
    safe_read_mesh(m, path("sub.stl"), 0, 0, true, false, Options());
  } catch (...) {
  }
  // From here the same .stl path names a directory, so the extension alone would still select the
  // STL reader; the message must say what the path really is.
  std::filesystem::create_directory(path("sub.stl"));
  try {
    safe_read_mesh(m, path("sub.stl"), 0, 0, true, false, Options());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is a directory"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace plyvex
