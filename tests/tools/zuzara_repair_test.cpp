// `zuzara repair` run as a user runs it: the repaired model written by the
// output's extension, the steps that may follow, and refused outputs.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fab/geom/mesh-io.h"
#include "fab/geom/stl.h"
#include "support/host-run.h"
#include "support/meshes.h"

namespace {

using namespace host_run;
using vorn::Vec3;

// The names in the folder.
std::set<std::string> listing(const fs::path& dir) {
  // Directory iteration has no fixed order, so the names go into a set. Tests compare it with the
  // whole expected folder, so one stray or missing file fails them.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

struct RepairHost : HostTest {
  // The unit cube without one of its twelve triangles.
  void write_holed_cube(const std::string& name) {
    std::vector<plyvex::triangle_t<3>> triangles =
        plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    // Dropping one triangle leaves 12 - 1 = 11 and a single three-edged hole, the counts the first
    // test expects in the report.
    triangles.erase(triangles.begin() + 5);
    plyvex::write_stl((dir / name).string(), triangles, true);
  }
  // The file read back as the host reads a model (welded, no other repair).
  vorn::TriMesh read_back(const std::string& name) {
    vorn::TriMesh mesh;
    auto defects = plyvex::safe_read_mesh(mesh, (dir / name).string(), 1e-7, 1e-5, false, false, {});
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(defects.empty()) << defects.front()->description();
    return mesh;
  }
};

TEST_F(RepairHost, RepairWritesTheClosedModelAsStlOrObjByTheExtension) {
  write_holed_cube("holed.stl");
  // The second name is in capitals, so the extension must be matched without regard to case. Both
  // turns repair the same holed.stl.
  for (const char* output : {"fixed.stl", "FIXED.OBJ"}) {
    SCOPED_TRACE(output);
    Outcome o = zuzara(dir, {"repair", "holed.stl", "-output", output});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("as read: 1 hole, 0 intersections, 11 triangles"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("repaired: 0 holes, 0 intersections"), std::string::npos) << o.out;
    const vorn::TriMesh fixed = read_back(output);
    EXPECT_TRUE(plyvex_test::closed_manifold(fixed));
    // A closed surface could still have the wrong shape. Filling the flat hole must give back the
    // unit cube's volume of 1.
    EXPECT_NEAR(fixed.volume(), 1.0, 1e-6);
    // An OBJ is text with vertex and face lines; a binary STL counts its triangles after an 80-byte header.
    const std::string text = slurp(dir / output);
    // Index 6 is the first letter of the extension, 's' or 'O', because both names have a
    // five-letter stem. A stem of another length would break this choice.
    if (output[6] == 'O') {
      EXPECT_NE(text.find("\nv "), std::string::npos);
      EXPECT_NE(text.find("\nf "), std::string::npos);
    } else {
      // The 84 is the header plus a four-byte count, and each triangle takes 50 bytes: 12
      // triangles make 684.
      ASSERT_EQ(text.size(), 84 + 50 * fixed.n_faces());
    }
  }
  // Written through a temporary name that is gone.
  EXPECT_EQ(listing(dir), (std::set<std::string>{"holed.stl", "fixed.stl", "FIXED.OBJ", "stdout.txt", "stderr.txt"}));
}

TEST_F(RepairHost, RepairRefusesAnOutputItMustNotWriteAndWritesNothing) {
  write_holed_cube("holed.stl");
  write("taken.stl", "mine");
  const std::string model = slurp(dir / "holed.stl");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // The cases share one folder, and each relies on the ones before it having changed nothing.
  // Those that name the model as output also pass -overwrite, so the refusal cannot come from the
  // check for an existing file.
  const Case cases[] = {
      {"no output", {"repair", "holed.stl"}, 2, "-output FILE is required"},
      {"unknown extension", {"repair", "holed.stl", "-output", "fixed.ply"}, 2, "must end in .stl or .obj"},
      {"the model itself", {"repair", "holed.stl", "-output", "holed.stl", "-overwrite"}, 2, "the model file itself"},
      {"the model by another path", {"repair", "holed.stl", "-output", "./holed.stl", "-overwrite"}, 2,
       "the model file itself"},
      {"an existing file", {"repair", "holed.stl", "-output", "taken.stl"}, 2, "give -overwrite"},
      {"a folder", {"repair", "holed.stl", "-output", ".", "-overwrite"}, 2, "must end in .stl or .obj"},
      {"no model", {"repair", "nowhere.stl", "-output", "fixed.stl"}, 3, "nowhere.stl"},
      {"a setting the step cannot use", {"repair", "holed.stl", "-output", "fixed.stl", "-remesh", "-remesh_length",
                                         "1e-6"},
       2, "zuzara: remesh_length 1e-06 is too short"},
      {"a missing folder", {"repair", "holed.stl", "-output", "nowhere/fixed.stl"}, 6, "could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = zuzara(dir, c.args);
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    // Both streams are joined, so a case does not fix which one carries the message.
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"holed.stl", "taken.stl", "stdout.txt", "stderr.txt"}));
    EXPECT_EQ(slurp(dir / "holed.stl"), model);
    EXPECT_EQ(slurp(dir / "taken.stl"), "mine");
  }
  // With -overwrite an existing output is replaced.
  Outcome o = zuzara(dir, {"repair", "holed.stl", "-output", "taken.stl", "-overwrite"});
  // This run comes after the loop because it replaces taken.stl, which every case expects to still
  // hold "mine".
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(plyvex_test::closed_manifold(read_back("taken.stl")));
}

TEST_F(RepairHost, RepairThenDecimateReachesTheTargetAndStaysClosed) {
  vorn::TriMesh sphere;
  plyvex_test::add_sphere(sphere, 3, Vec3(0, 0, 0), 1);  // 512 triangles
  plyvex::write_stl((dir / "ball.stl").string(), plyvex_test::mesh_triangles(sphere), true);
  // The second turn finds small.stl from the first, hence -overwrite in the arguments.
  for (int target : {100, 37}) {
    SCOPED_TRACE(target);
    Outcome o = zuzara(dir, {"repair", "ball.stl", "-output", "small.stl", "-overwrite", "-decimate",
                             std::to_string(target)});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const vorn::TriMesh small = read_back("small.stl");
    // A collapse takes two triangles away.
    EXPECT_LE(small.n_faces(), size_t(target));
    // A closed triangle mesh has an even number of faces, so a target of 37 can only be met with
    // 36. The lower bound leaves room for that one.
    EXPECT_GE(small.n_faces(), size_t(target - 1));
    EXPECT_TRUE(plyvex_test::closed_manifold(small));
  }
}

TEST_F(RepairHost, RepairPrintsTheSymmetryPlaneThroughTheMiddleOfAnOffsetBox) {
  // A 1 x 2 x 4 box away from the origin: mirror planes only across its axes.
  const Vec3 lo(3, 5, 7), hi(4, 7, 11), middle = (lo + hi) * 0.5;
  plyvex::write_stl((dir / "box.stl").string(), plyvex_test::mesh_triangles(plyvex_test::box_mesh(lo, hi)), true);
  Outcome o = zuzara(dir, {"repair", "box.stl", "-output", "box-fixed.obj", "-symmetry"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const size_t at = o.out.find("symmetry plane: ");
  ASSERT_NE(at, std::string::npos) << o.out;
  Vec3 p, n;
  // sscanf returns how many numbers it stored, so 6 means p and n are completely filled before
  // they are used.
  ASSERT_EQ(std::sscanf(o.out.c_str() + at, "symmetry plane: point (%lf, %lf, %lf), normal (%lf, %lf, %lf)", &p.x,
                        &p.y, &p.z, &n.x, &n.y, &n.z),
            6)
      << o.out;
  // Being somewhere on the plane is not enough: the printed point must be the box's centre, (3.5,
  // 6, 9).
  EXPECT_NEAR((p - middle).magnitude(), 0, 1e-6);
  // Absolute values accept a normal pointing either way along any of the three axes.
  const double largest = std::max(std::abs(n.x), std::max(std::abs(n.y), std::abs(n.z)));
  EXPECT_NEAR(largest, 1, 1e-4);  // along one axis
  // Without the unit length, a slanted normal such as (1, 1, 0) would pass the check above.
  EXPECT_NEAR(n.magnitude(), 1, 1e-9);
}

}  // namespace
