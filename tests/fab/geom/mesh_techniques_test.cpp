// The repair and 3D-slice techniques behind the seam: their stages stop on
// a cancel, the repair works on a copy of the model, the 3D slices' parts
// are named and nested.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/technique.h"
#include "support/meshes.h"

namespace {

using namespace plyvex;
using vorn::Vec3;

// Each instance has its own property set, so values set for one case do not carry over to the
// next. The lookup result is dereferenced unchecked, so the name must be one that find_technique
// knows.
struct installed {
  prop_manager props;
  const technique& t;
  explicit installed(const char* name) : t(*find_technique(name)) {
    install_host_properties(props);
    t.install(props);
  }
};

// The unit cube without one of its triangles.
vorn::TriMesh holed_cube() {
  vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  // Deleting a face only marks it in its status, so the status has to be requested first. The
  // garbage collection then drops it, leaving 11 of the 12 triangles and a gap with three boundary
  // edges.
  mesh.request_face_status();
  mesh.delete_face(*mesh.faces_begin(), false);
  mesh.garbage_collection();
  return mesh;
}

TEST(MeshTechniques, RepairAndSlice3dStopAtTheStageTheyAreCancelledIn) {
  struct Case {
    const char* technique;
    const char* stage;
  };
  const Case cases[] = {
      {"repair", "checking the model"}, {"repair", "repairing"},  {"repair", "checking the repair"},
      {"repair", "decimating"},         {"repair", "remeshing"},  {"repair", "finding the symmetry plane"},
      {"slice3d", "slicing"},           {"slice3d", "dowels"},    {"slice3d", "laying out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.technique) + ": " + c.stage);
    installed in(c.technique);
    if (std::string(c.technique) == "repair") {
      // These three settings switch on the optional work, so that the decimating, remeshing and
      // symmetry stages are reached and can be cancelled.
      in.props.set_checked<int>("decimate", 10);
      in.props.set_checked<bool>("remesh", true);
      in.props.set_checked<bool>("symmetry", true);
    } else {
      in.props.set_checked<double>("slice_depth", 0.3);
    }
    const vorn::TriMesh mesh = std::string(c.technique) == "repair"
                                   ? holed_cube()
                                   : plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    collecting_sink sink;
    run_context context;
    context.sink = &sink;
    std::vector<std::string> seen;
    // The cancel is raised from inside the run's own progress report, on the context the run was
    // given. Repeated reports of one stage are recorded once.
    context.progress = [&](const std::string& stage, double) {
      if (seen.empty() || seen.back() != stage) seen.push_back(stage);
      if (stage == c.stage) context.cancel = true;
    };
    try {
      in.t.run(mesh, in.props, context);
      FAIL() << "the run was not cancelled";
    } catch (const cancelled_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("cancelled during ") + c.stage);
    }
    ASSERT_FALSE(seen.empty());
    // The cancelled stage must also be the last one reported: a later entry would mean the run
    // went on after the cancel.
    EXPECT_EQ(seen.back(), c.stage);
  }
}

TEST(MeshTechniques, RepairClosesACopyAndLeavesTheModelAsItWas) {
  installed in("repair");
  const vorn::TriMesh mesh = holed_cube();
  collecting_sink sink;
  run_context context;
  context.sink = &sink;
  const technique_result r = in.t.run(mesh, in.props, context);
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.mesh);
  EXPECT_TRUE(plyvex_test::closed_manifold(*r.mesh));
  // The missing triangle lay in a flat side, so a flat patch brings back exactly the unit cube's
  // volume.
  EXPECT_NEAR(r.mesh->volume(), 1.0, 1e-9);
  // The input must still have its hole after the run.
  EXPECT_EQ(mesh.n_faces(), 11u);
  EXPECT_EQ(plyvex_test::boundary_edge_count(mesh), 3);
  EXPECT_NE(r.report.find("as read: 1 hole"), std::string::npos) << r.report;
  EXPECT_NE(sink.text().find("repair done."), std::string::npos) << sink.text();
}

TEST(MeshTechniques, Slice3dNamesThePartsOfEachSlabAndSharesThemWithItsSlices) {
  installed in("slice3d");
  in.props.set_checked<double>("slice_depth", 0.3);
  // Two boxes side by side: two parts in every slab.
  vorn::TriMesh mesh = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  mesh.add_mesh(plyvex_test::box_mesh(Vec3(2, 0, 0), Vec3(3, 1, 1)));
  collecting_sink sink;
  run_context context;
  context.sink = &sink;
  const technique_result r = in.t.run(mesh, in.props, context);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.slices.size(), 4u);  // levels 0, 0.3, 0.6, 0.9
  std::set<std::string> names;
  for (const slice_p& s : r.slices) {
    ASSERT_EQ(s->parts.size(), 2u);
    for (size_t k = 0; k < 2; k++) {
      // Part numbers start at 1 within each slice: k = 1 in the slice with index 2 gives "S-2-2".
      EXPECT_EQ(s->parts[k]->name, "S-" + std::to_string(s->index) + "-" + std::to_string(k + 1));
      names.insert(s->parts[k]->name);
    }
  }
  // Four slices of two parts make 8 names; the set drops duplicates, so a repeated name would
  // lower the count.
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(r.parts.size(), 8u);
  ASSERT_FALSE(r.layouts.empty());
  // Adds up the parts over the sheets of the last layout.
  size_t placed = 0;
  for (const auto& sheet : r.layouts.back()) placed += sheet.size();
  EXPECT_EQ(placed, 8u);
}

}  // namespace
