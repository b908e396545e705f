// The edge-joinery technique behind the seam: the kind it is asked for, and
// the model's degenerate edges and vertices as error records.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <array>
#include <string>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/edge-joinery.h"
#include "fab/geom/edges-technique.h"
#include "support/meshes.h"

namespace {

using namespace plyvex;
using vorn::Vec3;
namespace fs = boost::filesystem;

struct EdgesTechnique : ::testing::Test {
  prop_manager props;
  const technique& edges = edges_technique();
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / fs::unique_path("edges-technique-%%%%-%%%%");
    install_host_properties(props);
    edges.install(props);
    props.set_prop<std::string>("output_dir", (dir / "plans").string());
    props.set_prop<std::string>("filename", "box");
    props.set_prop<bool>("verbose", false);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(EdgesTechnique, IsListedAndRefusesAKindNotBuiltBeforeAnyWork) {
  EXPECT_EQ(find_technique("edges"), &edges);
  const vorn::TriMesh box = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  for (const char* kind : {"nosuch", "Miter", ""}) {
    SCOPED_TRACE(kind);
    props.set_prop<std::string>("joinery", kind);
    run_context context;
    try {
      edges.run(box, props, context);
      FAIL() << "an unknown kind ran";
    } catch (const invalid_input_error& e) {
      EXPECT_EQ(std::string(e.what()), unbuilt_joinery_message(kind));
      EXPECT_NE(std::string(e.what()).find("unknown joinery kind '" + std::string(kind) + "' (built: "),
                std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "plans"));
  }
  // Every kind of the edge joinery is built and found by its name.
  for (const std::string& kind : edge_joinery::all_joinery_kind_names())
    EXPECT_NE(edge_joinery::find_joinery_kind(kind), nullptr) << kind;
}

TEST_F(EdgesTechnique, DegenerateEdgesAreErrorRecordsNamingThemAndNothingIsWritten) {
  if (edge_joinery::joinery_kinds().empty()) GTEST_SKIP() << "no edge-joinery kind is built";
  // Corner 7 of the box moved onto corner 6: the edge between them has no length.
  vorn::TriMesh squashed = plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  squashed.set_point(OpenMesh::VertexHandle{7}, squashed.point(OpenMesh::VertexHandle{6}));
  const int e = squashed.edge_handle(OpenMesh::VertexHandle{6}, OpenMesh::VertexHandle{7}).idx();
  for (const edge_joinery::joinery_kind_t& kind : edge_joinery::joinery_kinds()) {
    SCOPED_TRACE(kind.name);
    props.set_prop<std::string>("joinery", kind.name);
    run_context context;
    const technique_result result = edges.run(squashed, props, context);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0]->str().rfind("edge " + std::to_string(e) + " (vertices ", 0), 0u)
        << result.errors[0]->str();
    EXPECT_FALSE(fs::exists(dir / "plans") && !fs::is_empty(dir / "plans"));
  }
}

}  // namespace

// A kind's own findings (here a sliver tetrahedron's edges meeting at angles
// too small for the balls) come back with the result, which still succeeds
// and writes its files; a cube frame has none.
TEST_F(EdgesTechnique, AKindsFindingsComeBackWithTheResult) {
  vorn::TriMesh sliver;
  std::vector<OpenMesh::VertexHandle> v;
  for (Vec3 p : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 20)}) v.push_back(sliver.add_vertex(p));
  for (auto [a, b, c] : {std::array<int, 3>{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}})
    sliver.add_face(v[size_t(a)], v[size_t(b)], v[size_t(c)]);
  props.set_prop<std::string>("joinery", "ball");
  props.set_prop<std::string>("format", "eps");
  run_context context;
  technique_result sharp = edges.run(sliver, props, context);
  EXPECT_TRUE(sharp.ok) << sharp.report;
  ASSERT_FALSE(sharp.errors.empty());
  for (const error_p& e : sharp.errors) EXPECT_EQ(e->str().rfind("small angle ", 0), 0u) << e->str();
  fs::remove_all(dir / "plans");
  technique_result square = edges.run(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(10, 10, 10)), props, context);
  EXPECT_TRUE(square.ok) << square.report;
  EXPECT_TRUE(square.errors.empty());
}
