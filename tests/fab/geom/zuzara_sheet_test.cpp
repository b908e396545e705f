// Every placed polygon of a slicing run lies on its sheet, for every
// technique and every nesting algorithm: the layouts place parts by their
// boxes, so a box left stale by a change of the polygons (notches, pieces,
// dowel holes) would put outlines off the stock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fab/base/props.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/stl.h"
#include "fab/geom/zuzara.h"
#include "support/files.h"
#include "support/layout_check.h"
#include "support/meshes.h"
#include "support/slicer-props.h"
#include "tools/sample-model.h"

namespace plyvex {
namespace {

vorn::TriMesh sample_vase() {
  plyvex_test::scratch_dir d;
  write_stl(d.at("vase.stl"), sample::vase(), true);
  vorn::TriMesh mesh;
  safe_read_mesh(mesh, d.at("vase.stl"), 1e-7, 1e-5, true, false, OpenMesh::IO::Options());
  return mesh;
}

// Two boxes side by side, one taller: a model of a different kind.
vorn::TriMesh blocks() {
  vorn::TriMesh mesh = plyvex_test::box_mesh(vorn::Vec3(0, 0, 0), vorn::Vec3(3, 2, 4));
  vorn::TriMesh other = plyvex_test::box_mesh(vorn::Vec3(3.5, 0.5, 0), vorn::Vec3(5, 1.5, 2.5));
  mesh.add_mesh(other);
  return mesh;
}

// How far the farthest point of any polygon of any placed part lies beyond
// the sheet, and which part.
std::pair<double, std::string> worst_overhang(const Layout_t& layout, Vec2 sheet) {
  std::pair<double, std::string> worst(0, "");
  for (const auto& page : layout)
    for (const LayoutInfo& info : page)
      for (const auto& poly : plyvex_test::placed_polygons(info))
        for (const Vec2& q : poly) {
          double out = std::max({-q.x, -q.y, q.x - sheet.x, q.y - sheet.y});
          if (out > worst.first) worst = {out, info.part->name};
        }
  return worst;
}

struct technique_t {
  const char* name;
  std::vector<std::string> words;
};

// Every technique on both models with one nesting algorithm.
void expect_every_polygon_on_its_sheet(const char* layout_name) {
  const technique_t techniques[] = {
      {"stacked", {}},
      {"stacked with dowel holes", {"-do_dowels", "1", "-dowel_points", "0,3", "-dowel_diameter", "0.25"}},
      {"interlocked", {"-is_waffle", "1", "-slice_depth", "0.6", "-waffle_depth", "0.6"}},
      {"radial", {"-is_waffle", "1", "-slice_depth", "0.6", "-radial_slices", "4"}},
      {"curve", {"-is_waffle", "1", "-slice_depth", "0.6", "-waffle_depth", "0.6", "-spline_points",
                 "-2.5,0.5,0,2,2.5,0.5"}},
      {"split", {"-split_large_parts", "1", "-stock_width", "3", "-stock_height", "3"}},
  };
  struct model_t {
    const char* name;
    vorn::TriMesh mesh;
  };
  const model_t models[] = {{"vase", sample_vase()}, {"blocks", blocks()}};
  int runs = 0;
  for (const model_t& m : models)
    for (const technique_t& t : techniques) {
        SCOPED_TRACE(std::string(m.name) + ", " + t.name + ", " + layout_name);
        prop_manager props;
        plyvex_test::install_slicer_props(props);
        props.set_prop<double>("stock_width", 12);
        props.set_prop<double>("stock_height", 8);
        std::vector<const char*> words;
        for (const std::string& w : t.words) words.push_back(w.c_str());
        words.push_back("-layout_algorithm");
        words.push_back(layout_name);
        auto begin = words.begin(), end = words.end();
        while (begin != end) props.parse_arg(begin, end);
        std::vector<slice_p> slices;
        std::vector<Layout_t> layout;
        std::vector<part_p> parts;
        std::vector<error_p> errors;
        bool ok = slicer::compute_slices(m.mesh, props, slices, layout, parts, errors, 0);
        std::string listed;
        for (const auto& e : errors) listed += e->str() + "\n";
        ASSERT_TRUE(ok) << listed;
        ASSERT_FALSE(layout.empty());
        ASSERT_FALSE(layout.back().empty());
        auto [out, name] = worst_overhang(layout.back(), slicer::sheet_size(props));
        EXPECT_LE(out, 1e-6) << name << " is " << out << " in beyond the sheet";
        runs++;
      }
  EXPECT_EQ(runs, 2 * 6);
}

TEST(SlicedSheets, EveryPlacedPolygonLiesOnItsSheetSimple) { expect_every_polygon_on_its_sheet("simple"); }
TEST(SlicedSheets, EveryPlacedPolygonLiesOnItsSheetHoleFill) { expect_every_polygon_on_its_sheet("holeFill"); }
TEST(SlicedSheets, EveryPlacedPolygonLiesOnItsSheetCombination) { expect_every_polygon_on_its_sheet("combination"); }
TEST(SlicedSheets, EveryPlacedPolygonLiesOnItsSheetAdvanced) { expect_every_polygon_on_its_sheet("advanced"); }

}  // namespace
}  // namespace plyvex
