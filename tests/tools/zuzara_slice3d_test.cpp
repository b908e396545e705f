// `zuzara slice3d` run as a user runs it: slabs nested onto sheets with
// their dowel holes; and the help of the two mesh verbs.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "fab/geom/stl.h"
#include "support/host-run.h"
#include "support/meshes.h"

namespace {

using namespace host_run;
using vorn::Vec3;

// How often the EPS text sets the colour "r g b": once per path drawn in it.
int paths_in(const std::string& eps, const std::string& rgb) {
  int n = 0;
  const std::string key = rgb + " setrgbcolor";
  for (size_t at = eps.find(key); at != std::string::npos; at = eps.find(key, at + 1)) n++;
  return n;
}

struct Slice3dHost : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    plyvex::write_stl((dir / "box.stl").string(),
                      plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1))), true);
  }
};

TEST_F(Slice3dHost, Slice3dNestsOnePiercedPartPerSlabOntoSheets) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int slabs;  // levels 0, d, 2d, ... below the top of the unit box
  };
  const Case cases[] = {
      {"along z, a quarter", {"-slice_depth", "0.25"}, 4},
      {"along x, 0.3 apart", {"-slice_depth", "0.3", "-slice_normal", "1,0,0"}, 4},
      {"the stock's depth", {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "zuzara-plans");
    std::vector<std::string> args = {"slice3d", "box.stl", "-format", "eps", "-stock_width", "6", "-stock_height", "6"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = zuzara(dir, args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::string counts = "slices: " + std::to_string(c.slabs) + ", parts: " + std::to_string(c.slabs);
    EXPECT_NE(o.out.find(counts), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("suggested dowel points: "), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Warnings"), std::string::npos) << o.out;  // one dowel joins every slab
    const fs::path sheet = dir / "zuzara-plans" / "box-sheet-0.eps";
    ASSERT_TRUE(fs::exists(sheet));
    EXPECT_FALSE(fs::exists(dir / "zuzara-plans" / "box-sheet-1.eps"));
    const std::string eps = slurp(sheet);
    EXPECT_EQ(paths_in(eps, "0.000000 0.000000 1.000000"), c.slabs);  // outlines in blue
    EXPECT_EQ(paths_in(eps, "0.000000 1.000000 0.000000"), c.slabs);  // a dowel hole in each
  }
}

TEST_F(Slice3dHost, Slice3dOfAModelNoThickerThanOneSlabFailsClearly) {
  Outcome o = zuzara(dir, {"slice3d", "box.stl", "-slice_depth", "1.5"});
  EXPECT_EQ(o.code, 2) << o.out << o.err;  // a slice_depth the model cannot take
  EXPECT_NE(o.err.find("not thicker than one slab"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir / "zuzara-plans"));
}

TEST_F(Slice3dHost, Slice3dAndRepairHaveTheirHelpAndAreListed) {
  Outcome all = zuzara(dir, {"--help"});
  ASSERT_EQ(all.code, 0);
  for (const char* line : {"\n  slice3d ", "\n  repair "}) EXPECT_NE(all.out.find(line), std::string::npos) << line;
  struct Case {
    const char* technique;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      {"slice3d", {"  -auto_dowels <bool>", "  -slice_depth <double>", "  -dowel_points <vector<Vec2>>", "S-<slab>"}},
      {"repair",
       {"Mesh repair:", "  -output <string>", "  -overwrite <bool>", "  -decimate <int>  default 0; at least 0",
        "  -skinny_degrees <double>  default 175 deg; from 90 to 180", "  -shrinkwrap_distance <double>",
        "  -remesh_length <double>", "  -symmetry <bool>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    Outcome o = zuzara(dir, {c.technique, "--help"});
    ASSERT_EQ(o.code, 0);
    for (const char* w : c.words) EXPECT_NE(o.out.find(w), std::string::npos) << w;
  }
}

}  // namespace
