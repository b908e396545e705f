/*
 * Checks the slicing pipeline on small boxes and a sample vase, first one step at a time and then
 * from mesh to sheets, mostly against depths, areas and sheet counts that can be worked out by
 * hand. Tests of the cutting functions turn a mesh into triangles, build a tree from them and cut
 * it with planes given by a frame; later tests hand the whole mesh to the pipeline. There,
 * prepare_slices fills the slices that process_slices works on, layout_slices nests parts on
 * sheets, and compute_slices goes from mesh to layout. Failures travel two ways: a step that fails
 * returns false and leaves one record in the error list, while an exceeded page budget is thrown
 * as too_many_pages_t.
 */
#include "fab/geom/zuzara.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "fab/base/props.h"
#include "fab/base/random.h"
#include "fab/geom/polygon.h"
#include "vorn/debug.h"
#include "fab/base/console.h"
#include "fab/geom/run-state.h"
#include "support/slicer-props.h"
#include "tools/sample-model.h"

namespace plyvex {
namespace {

using slicer::exceptional_error_t;

// A closed, outward-oriented box mesh; open_side (0 to 5) leaves out one side.
vorn::TriMesh box_mesh(Vec3 lo, Vec3 hi, int open_side = -1) {
  vorn::TriMesh mesh;
  std::vector<vorn::TriMesh::VertexHandle> v;
  // The bits of i pick the corner: bit 0 chooses x, bit 1 y and bit 2 z, so corner 5 (binary 101)
  // is (hi.x, lo.y, hi.z). The index table below depends on this numbering.
  for (int i = 0; i < 8; i++)
    v.push_back(mesh.add_vertex(Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z)));
  // Sides in the order low z, high z, low y, high y, low x, high x, which is what open_side
  // counts. Corners run counter-clockwise seen from outside; reversing a row would turn that
  // side's normal inward.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (int i = 0; i < 6; i++) {
    if (i == open_side) continue;
    const int* q = quads[i];
    // Both triangles share the diagonal from q[0] to q[2] and keep the winding of the quad, so a
    // full box has 12 faces that agree in orientation.
    mesh.add_face(v[q[0]], v[q[1]], v[q[2]]);
    mesh.add_face(v[q[0]], v[q[2]], v[q[3]]);
  }
  return mesh;
}

// Copies the corner positions out face by face, in winding order, as input for the triangle tree.
// The result holds no reference to the mesh, so a temporary mesh may be passed.
std::vector<triangle_t<3>> mesh_triangles(const vorn::TriMesh& mesh) {
  std::vector<triangle_t<3>> out;
  for (auto f : mesh.faces()) {
    auto v = mesh.vertex_handles(f);
    out.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
  }
  return out;
}

// The slicer table plus what a host installs.
struct Props {
  prop_manager props;
  Props() {
    // Each instance gets its own table, so a value set in one test cannot leak into another.
    plyvex_test::install_slicer_props(props);
  }
};

TEST(ZuzaraProperties, InstallsTheTableWithItsDefaultsAndRules) {
  Props p;
  const prop_manager& props = p.props;
  const char* const names[] = {
      "is_check_thinness", "is_waffle", "is_outline", "is_label_parts", "split_large_parts", "min_point_spacing",
      "biscuit_gap_size", "filter_area", "slice_depth", "waffle_depth", "slice_offset", "waffle_offset",
      "slice_normal", "slice_up", "radial_slices", "radial_offset", "radial_center", "biscuit",
      "biscuit_diameter", "kerf", "max_label_size", "stock_width", "stock_height", "stock_depth", "gap_size",
      "gap_spacing", "max_connector_size", "depths1", "depths2", "spline_points", "dowel_points",
      "auto_scale_spline", "auto_dowel_points", "notch_smooth_factor", "notch_smooth_angle", "dogbone_angle",
      "dogbone_length", "layout_algorithm", "symmetric", "scale_search_tolerance", "scale_search_iterations",
      "flipped_parts", "dowel_diameter", "dowel_area_tolerance", "dowel_border_tolerance", "do_dowels",
      "dowel_sides"};
  // The count guards the list itself: the loop below would not notice a name dropped from it.
  ASSERT_EQ(std::size(names), 47u);
  for (const char* n : names) {
    SCOPED_TRACE(n);
    // An assertion rather than an expectation, because the lookup with at() on the next line would
    // throw for a missing name.
    ASSERT_TRUE(props.has_prop(n));
    // flipped_parts is the one listed property allowed to have an empty help text.
    EXPECT_TRUE(n == std::string("flipped_parts") || !props.props.at(n)->help.empty());
  }
  EXPECT_EQ(props.get_value_of<double>("waffle_depth"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(props.get_value_of<double>("waffle_offset"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(props.get_value_of<std::string>("layout_algorithm"), "simple");
  EXPECT_EQ(props.props.at("kerf")->help, "full width of the cutting tool;\nall outputs are adjusted to accomodate");
  EXPECT_EQ(props.props.at("kerf")->units, "in");
  EXPECT_EQ(props.props.at("radial_offset")->units, "rad");
  EXPECT_TRUE(props.props.at("slice_depth")->is_auto);
  EXPECT_TRUE(props.props.at("split_large_parts")->advanced);
  EXPECT_EQ(props.props.at("slice_normal")->category, 0);
  EXPECT_EQ(props.props.at("spline_points")->category, 1);
}

TEST(ZuzaraProperties, RefusesAnUnknownLayoutAlgorithmAndReinstallResetsIt) {
  Props p;
  p.props.set_prop<std::string>("layout_algorithm", "holeFill");
  // An unknown name is dropped without an exception and the earlier valid choice stays in force.
  p.props.set_prop<std::string>("layout_algorithm", "bogus");
  EXPECT_EQ(p.props.get_value_of<std::string>("layout_algorithm"), "holeFill");
  p.props.set_prop<double>("kerf", 0.01);
  // Installing over a filled table treats the two values differently: layout_algorithm goes back
  // to its default, while the kerf set by the caller survives.
  slicer::install_properties(p.props);
  EXPECT_EQ(p.props.get_value_of<std::string>("layout_algorithm"), "simple");
  EXPECT_EQ(p.props.get_value_of<double>("kerf"), 0.01);
}

TEST(ZuzaraProperties, SheetIsThePageUnlessBothPageSidesAreMinusOne) {
  Props p;
  EXPECT_EQ(slicer::sheet_size(p.props), Vec2(48, 24));
  p.props.set_prop<double>("page_width", 11.0);
  // One page side is enough to switch from stock to page. The side still at -1 is passed through
  // as it is and does not fall back to the stock height of 24.
  EXPECT_EQ(slicer::sheet_size(p.props), Vec2(11, -1));
  p.props.set_prop<double>("page_height", 8.5);
  EXPECT_EQ(slicer::sheet_size(p.props), Vec2(11, 8.5));
}

TEST(ZuzaraErrors, TextsOfTheRecords) {
  std::runtime_error empty("");
  // The separator is written even when the exception has no text, so the context can still be
  // read.
  EXPECT_EQ(exceptional_error_t("slicing error", empty).str(), "slicing error: ");
  auto named = [](const char* name) {
    part_p p(new part_t(4, 0.002));
    p->name = name;
    return p;
  };
  slicer::multiple_components_error_t components({{named("1"), named("2")}, {named("Z-3"), named("Y-1")}});
  EXPECT_EQ(components.str(),
            "parts fall into multiple connected components; model will fall apart\ncomponents = [1,2] [Z-3,Y-1]");
  EXPECT_EQ(slicer::part_too_small_error_t().str(), "part is smaller than filter area.");
  slice_p s(new slice_t("Y", mat_t<3>::id(), 5, 0, {}));
  slicer::multiple_notches_error_t notches(s, part_p(), {});
  EXPECT_EQ(notches.str(), "multiple notches against slice 5");
  // This drops the last owner held here. The record must not keep the slice alive, and its text
  // has to change to the fallback instead of reading a slice that is gone.
  s.reset();
  EXPECT_EQ(notches.str(), "multiple notches against a removed slice");
}

void expect_column(const mat_t<3>& m, int j, Vec3 v) {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(m(i, j), v[i], 1e-15) << "column " << j << " row " << i;
}

TEST(SliceFrame, ParallelUpIsReplacedByAPerpendicular) {
  // With up parallel to the normal, the cross product of the two is zero and gives no in-plane
  // axis, so a substitute up is needed. The expected columns still form a right-handed frame:
  // (0,1,0) x (-1,0,0) = (0,0,1).
  mat_t<3> f = zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 0, 1));
  expect_column(f, 0, Vec3(0, 1, 0));
  expect_column(f, 1, Vec3(-1, 0, 0));
  expect_column(f, 2, Vec3(0, 0, 1));
  // A zero normal has no direction to normalize; the frame then takes the x axis as its normal.
  expect_column(zuzara::slice_frame(Vec3(0, 0, 0), Vec3(0, 1, 0)), 2, Vec3(1, 0, 0));
}

TEST(SliceFrame, IsOrthonormalWithTheNormalLast) {
  boost::random::mt19937 gen(7);
  auto draw = [&] { return random_real(gen, -1.0, 1.0); };
  for (int k = 0; k < 200; k++) {
    Vec3 n(draw(), draw(), draw()), u(draw(), draw(), draw());
    // Makes 67 of the 200 draws hit the parallel case, which random vectors would practically
    // never produce.
    if (k % 3 == 0) u = n * 2.0;  // parallel
    mat_t<3> f = zuzara::slice_frame(n, u);
    // The transpose times the matrix is the identity exactly when the columns have unit length and
    // are mutually perpendicular.
    EXPECT_LT((f.transpose() * f - mat_t<3>::id()).norm(), 1e-12);
    EXPECT_LT((f.col(2) - n.normalized()).magnitude(), 1e-12);
  }
}

// Adds up the parts, so a section that falls into several pieces can still be compared by one
// number.
double total_area(const slice_p& s) {
  double a = 0;
  for (const part_p& p : s->parts) a += poly_area(p->polygons);
  return a;
}

TEST(SliceOneWay, EvenDepthsCentredOnTheModel) {
  Props p;
  vorn::TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  abb_tree_t<3, 2> tree(mesh_triangles(cube));
  // An empty depth list asks for evenly spaced planes, here 0.15 apart with no offset.
  auto slices = zuzara::slice_one_way(tree, "", zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0)), 0.15, 0, {},
                                      true, p.props);
  ASSERT_EQ(slices.size(), 7u);
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    // With t = ceil(1 / 0.15) = 7 the start is 0.5 - 7.5 * 0.075 = -0.0625, below the cube. The
    // next seven planes, 0.0875 to 0.9875, cut it and the one at 1.1375 misses.
    EXPECT_NEAR(slices[i]->depth, 0.0875 + 0.15 * i, 1e-12);
    EXPECT_EQ(slices[i]->parameter, slices[i]->depth);
    EXPECT_EQ(slices[i]->index, i + 1);
    ASSERT_EQ(slices[i]->parts.size(), 1u);
    EXPECT_EQ(slices[i]->parts[0]->name, std::to_string(i + 1));
    EXPECT_NEAR(total_area(slices[i]), 1.0, 1e-9);
  }
}

TEST(SliceOneWay, ListedDepthsAreSortedAndPlanesMissingTheModelUseNoIndex) {
  Props p;
  abb_tree_t<3, 2> tree(mesh_triangles(box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1))));
  // A depth list overrides the spacing and the offset: the offset of 5.0 would push planes far off
  // the unit cube, yet the cuts land on the listed values. The plane at 3.0 meets nothing and
  // yields no slice.
  auto slices = zuzara::slice_one_way(tree, "Z", mat_t<3>::id(), 0.15, 5.0, {0.7, 3.0, 0.2}, true, p.props);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0]->depth, 0.2);
  EXPECT_EQ(slices[1]->depth, 0.7);
  EXPECT_EQ(slices[1]->name(), "Z-2");
}

// Moving and turning the model together with the slicing frame changes
// neither the number of slices nor their areas.
TEST(SliceOneWay, TransformedCopiesGiveTheSameSections) {
  Props p;
  // The height 1.23 is no multiple of the 0.1 spacing, so ceil(12.3) = 13 holds up under rounding.
  // The last planes lie at 1.14 and 1.24, a clear 0.01 from the top, and the slice count cannot
  // flip after the turn.
  vorn::TriMesh base = box_mesh(Vec3(0, 0, 0), Vec3(2, 1, 1.23));
  mat_t<3> frame = zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0));
  auto reference = zuzara::slice_one_way(abb_tree_t<3, 2>(mesh_triangles(base)), "", frame, 0.1, 0, {}, true, p.props);
  ASSERT_FALSE(reference.empty());
  const double angles[] = {0.4, 1.1, 2.5};
  for (double a : angles) {
    SCOPED_TRACE(a);
    vorn::TriMesh moved = base;
    Vec3 axis = Vec3(1, 2, 3).normalized();
    mat_t<3> r;  // Rodrigues rotation about axis by a
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        r(i, j) = (i == j ? std::cos(a) : 0) + (1 - std::cos(a)) * axis[i] * axis[j];
    // The loop gave the symmetric part of the rotation; these three lines add sin(a) times the
    // cross-product matrix of the axis, which is antisymmetric and so takes opposite signs across
    // the diagonal.
    r(0, 1) -= std::sin(a) * axis.z, r(1, 0) += std::sin(a) * axis.z;
    r(0, 2) += std::sin(a) * axis.y, r(2, 0) -= std::sin(a) * axis.y;
    r(1, 2) -= std::sin(a) * axis.x, r(2, 1) += std::sin(a) * axis.x;
    Vec3 shift(5, -3, 2);
    // Rotate first, then shift. The offset below uses the unrotated shift and would be wrong for
    // the other order.
    for (auto v : moved.vertices()) moved.set_point(v, r * moved.point(v) + shift);
    mat_t<3> turned = r * frame;
    // Depth is measured along the frame's third column, so the shift changes each depth by its
    // component along the turned normal. Subtracting it makes the two runs comparable.
    double offset = dot(shift, turned.col(2));
    auto slices = zuzara::slice_one_way(abb_tree_t<3, 2>(mesh_triangles(moved)), "", turned, 0.1, 0, {}, true,
                                        p.props);
    ASSERT_EQ(slices.size(), reference.size());
    for (size_t i = 0; i < slices.size(); i++) {
      EXPECT_NEAR(slices[i]->depth - offset, reference[i]->depth, 1e-9);
      EXPECT_NEAR(total_area(slices[i]), total_area(reference[i]), 1e-7);  // outlines are jittered by 1e-9 of their extent
    }
  }
}

// The planes of one axis are cut side by side; the slices must be those of
// the one-thread run (the planes in order on the calling thread): same
// depths, numbers, names and part outlines to the bit, and the same
// messages in the same order. Seeded random frames and spacings through a
// finer sample vase (and a model with holes in its sections).
TEST(SliceOneWay, PlanesCutSideBySideGiveTheOneThreadSlices) {
  vorn::TriMesh vase;
  {
    const auto tris = sample::vase_of_size(30000);
    std::map<std::vector<double>, vorn::TriMesh::VertexHandle> ids;
    // Merges corners whose coordinates are exactly equal, so that neighbouring triangles share
    // vertices. try_emplace leaves a known point alone and reports a new one through fresh, whose
    // handle is then filled in.
    auto id = [&](const Vec3& p) {
      auto [it, fresh] = ids.try_emplace({p.x, p.y, p.z});
      if (fresh) it->second = vase.add_vertex(p);
      return it->second;
    };
    for (const auto& t : tris) vase.add_face(id(t.p0), id(t.p1), id(t.p2));
  }
  vorn::TriMesh frame_box = box_mesh(Vec3(0, 0, 0), Vec3(3, 2, 1));
  {
    vorn::TriMesh inner = box_mesh(Vec3(1, 0.5, 0.25), Vec3(2, 1.5, 0.75));  // a cavity: holes in the sections
    std::vector<vorn::TriMesh::VertexHandle> v;
    // v translates vertex numbers of the inner box into handles of the outer mesh. That works
    // because vertices() visits them in index order.
    for (auto h : inner.vertices()) v.push_back(frame_box.add_vertex(inner.point(h)));
    for (auto f : inner.faces()) {
      const auto c = inner.vertex_handles(f);
      // Corners are added in reverse, which turns the inner box inside out: its normals point into
      // the cavity, as the boundary of a hollow requires.
      frame_box.add_face(v[size_t(c[2].idx())], v[size_t(c[1].idx())], v[size_t(c[0].idx())]);
    }
  }
  // One seeded generator feeds both models and all rounds, so adding or moving a draw changes the
  // cases that follow it.
  rng_t gen(2024);
  int compared = 0;
  for (const vorn::TriMesh* model : {&vase, &frame_box}) {
    const abb_tree_t<3, 2> tree(mesh_triangles(*model));
    for (int round = 0; round < 3; round++) {
      SCOPED_TRACE(round);
      Props p;
      // With z at least 0.2 the normal can be neither zero nor parallel to the up vector (0,1,0),
      // so the frame never needs its fallbacks here.
      const Vec3 normal(random_real(gen, -1, 1), random_real(gen, -1, 1), random_real(gen, 0.2, 1));
      const mat_t<3> frame = zuzara::slice_frame(normal, Vec3(0, 1, 0));
      const double spacing = random_real(gen, 0.05, 0.4), offset = random_real(gen, -0.1, 0.1);
      auto run = [&](int threads, std::string& messages) {
        run_state state;
        state.threads = threads;
        // The thread count and the message sink apply until the lambda returns. The slices are
        // therefore cut inside it, and the messages are copied out before the sink goes away.
        scoped_run_state in_force(state);
        collecting_sink sink;
        scoped_console_sink keep(sink);
        auto slices = zuzara::slice_one_way(tree, "Z", frame, spacing, offset, {}, true, p.props);
        messages = sink.text();
        return slices;
      };
      std::string one_messages;
      const auto one = run(1, one_messages);
      ASSERT_FALSE(one.empty());
      for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        std::string messages;
        const auto many = run(threads, messages);
        // The whole text is compared, so messages from planes finishing in a different order would
        // fail even if the set of messages were the same.
        EXPECT_EQ(messages, one_messages);
        ASSERT_EQ(many.size(), one.size());
        for (size_t i = 0; i < one.size(); i++) {
          // Exact equality is meant, here and for the outlines: a tolerance would hide results
          // that depend on how planes were shared among threads.
          EXPECT_EQ(many[i]->depth, one[i]->depth);
          EXPECT_EQ(many[i]->parameter, one[i]->parameter);
          EXPECT_EQ(many[i]->index, one[i]->index);
          EXPECT_EQ(many[i]->name(), one[i]->name());
          ASSERT_EQ(many[i]->parts.size(), one[i]->parts.size());
          for (size_t k = 0; k < one[i]->parts.size(); k++) {
            EXPECT_EQ(many[i]->parts[k]->name, one[i]->parts[k]->name);
            EXPECT_TRUE(many[i]->parts[k]->polygons == one[i]->parts[k]->polygons) << one[i]->parts[k]->name;
            EXPECT_TRUE(many[i]->parts[k]->gaps == one[i]->parts[k]->gaps) << one[i]->parts[k]->name;
            compared++;
          }
        }
      }
    }
  }
  // Shows that the nested loops did compare parts and did not pass by running over nothing.
  EXPECT_GT(compared, 20);
}

TEST(SliceRadial, HalfSectionsBeyondTheHub) {
  Props p;
  p.props.set_prop<int>("radial_slices", 4);
  p.props.set_prop<double>("stock_depth", 0.2);
  abb_tree_t<3, 2> tree(mesh_triangles(box_mesh(Vec3(-1, -1, -1), Vec3(1, 1, 1))));
  // No angles are given, so the four half-planes are spread evenly over the full turn, a quarter
  // turn apart.
  auto slices = zuzara::slice_radial(tree, p.props, "Y", zuzara::slice_frame(Vec3(0, 0, 1), Vec3(0, 1, 0)), {});
  ASSERT_EQ(slices.size(), 4u);
  // Hub radius 0.2 / (2 tan(pi/4)) = 0.1: each half-section is (1 - 0.1) x 2.
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    // For radial slices the parameter holds the angle, unlike parallel slices, where it equals the
    // depth.
    EXPECT_NEAR(slices[i]->parameter, i * M_PI / 2, 1e-12);
    EXPECT_NEAR(total_area(slices[i]), 1.8, 1e-7);  // Booleans jitter points by 1e-9 of the extent
    EXPECT_EQ(slices[i]->name(), "Y-" + std::to_string(i + 1));
  }
}

TEST(SliceRadial, AShortAngleListIsARangeError) {
  Props p;
  p.props.set_prop<int>("radial_slices", 3);
  abb_tree_t<3, 2> tree(mesh_triangles(box_mesh(Vec3(-1, -1, -1), Vec3(1, 1, 1))));
  // Three slices are asked for but two angles listed, so the third lookup has nothing to read. It
  // surfaces as an exception because the cutter is called directly, without the stage that turns
  // exceptions into records.
  EXPECT_THROW(zuzara::slice_radial(tree, p.props, "Y", mat_t<3>::id(), {0.0, 1.0}), std::out_of_range);
}

// Holds what a run hands back, in containers that outlive the call. Tests can thus look at what is
// left after a false return or an exception.
struct RunOutput {
  std::vector<slice_p> slices;
  std::vector<Layout_t> layout;
  std::vector<part_p> parts;
  std::vector<error_p> errors;
};

TEST(PrepareSlices, StacksTheModelAndInterlocksWithWaffle) {
  Props p;
  vorn::TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  RunOutput r;
  ASSERT_TRUE(slicer::prepare_slices(cube, p.props, r.slices, r.parts, r.errors));
  EXPECT_EQ(r.slices.size(), 7u);
  EXPECT_TRUE(r.errors.empty());
  p.props.set_prop<bool>("is_waffle", true);
  p.props.set_prop<double>("waffle_depth", 0.3);
  // The same output object is used again on purpose: the slices of the first call must be
  // replaced, or the count of Z slices below would be too high.
  ASSERT_TRUE(slicer::prepare_slices(cube, p.props, r.slices, r.parts, r.errors));
  int z = 0, y = 0;
  for (const slice_p& s : r.slices) (s->base_name == "Z" ? z : y)++;
  EXPECT_EQ(z, 7);
  EXPECT_EQ(y, 3);  // t = ceil(1 / 0.3) = 4: start 0.5 - 4.5 * 0.15 = -0.175, planes at 0.125, 0.425, 0.725
  // Slices of the second axis come after those of the first, so the last element is the highest Y
  // plane.
  EXPECT_EQ(r.slices.back()->name(), "Y-3");
  EXPECT_NEAR(r.slices.back()->depth, 0.725, 1e-12);
}

// A failing step records its context and the exception's text, and the
// stage stops with false; nothing is left half made.
TEST(PrepareSlices, FailuresAreRecordedWithTheSlicingContext) {
  struct Case {
    const char* name;
    const char* property;
    double value;
    int open_side;
    const char* expected;
  };
  // A null property leaves the table at its defaults. Side 2 is the one at y = 0, so without it
  // the outline cut by a z plane lacks an edge and its end points find no partner. The zero and
  // negative lengths must be refused before they are used as a step.
  const Case cases[] = {
      {"open mesh", nullptr, 0, 2, "slicing error: lines_to_polygons: failed to pair up points; input mesh must be nonmanifold or have a boundary"},
      {"zero slice depth", "slice_depth", 0, -1, "slicing error: slice_depth must be a finite length greater than 0 (it is 0)"},
      {"negative slice depth", "slice_depth", -0.1, -1, "slicing error: slice_depth must be a finite length greater than 0 (it is -0.1)"},
      {"zero gap spacing", "gap_spacing", 0, -1, "slicing error: gap_spacing must be a finite length greater than 0 (it is 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    if (c.property) p.props.set_prop<double>(c.property, c.value);
    RunOutput r;
    // Seeds the outputs with an old slice and an old part to tell the two apart afterwards: a
    // failed run empties the slices but leaves the caller's parts in place.
    r.slices.push_back(slice_p(new slice_t("", mat_t<3>::id(), 1, 0, {})));
    part_p kept(new part_t(4, 0.002));
    r.parts.push_back(kept);
    EXPECT_FALSE(slicer::prepare_slices(box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1), c.open_side), p.props, r.slices,
                                        r.parts, r.errors));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0]->str(), c.expected);
    EXPECT_TRUE(r.slices.empty());
    ASSERT_EQ(r.parts.size(), 1u);
  }
}

// The model is cut at the plane through radial_center and mirrored; the
// first-axis planes start at that plane whatever slice_offset says.
TEST(PrepareSlices, SymmetricSlicesTheMirroredHalfFromTheCentre) {
  Props p;
  p.props.set_prop<bool>("symmetric", true);
  p.props.set_prop<Vec3>("radial_center", Vec3(0, 0, 0.3));
  // An offset that would move the planes if it were used; the depths below show that it is not.
  p.props.set_prop<double>("slice_offset", 0.07);
  vorn::TriMesh box = box_mesh(Vec3(0, 0, -0.05), Vec3(1, 1, 1));
  RunOutput r;
  ASSERT_TRUE(slicer::prepare_slices(box, p.props, r.slices, r.parts, r.errors));
  for (const auto& e : r.errors) ADD_FAILURE() << e->str();
  // Kept z in [-0.05, 0.3], mirrored to [0.3, 0.65]: planes at 0, 0.15, ..., 0.6.
  ASSERT_EQ(r.slices.size(), 5u);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // Steps of 0.15 in both directions from the centre plane at 0.3 give 0, 0.15, 0.3, 0.45 and
    // 0.6. The next ones, -0.15 and 0.75, miss the mirrored body.
    EXPECT_NEAR(r.slices[i]->depth, 0.15 * i, 1e-12);
    EXPECT_NEAR(total_area(r.slices[i]), 1.0, 1e-7);
  }
  EXPECT_NEAR(box.volume(), 1.05, 1e-12);  // the caller's mesh is untouched
}

TEST(PrepareSlices, ASpacingFarTooSmallIsRefusedNotRun) {
  Props p;
  // On a model one unit high this spacing asks for about a billion planes. The refusal has to come
  // from the computed count, before the planes are cut.
  p.props.set_prop<double>("slice_depth", 1e-9);
  RunOutput r;
  EXPECT_FALSE(slicer::prepare_slices(box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)), p.props, r.slices, r.parts, r.errors));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0]->str().find("more than the 100000 allowed"), std::string::npos) << r.errors[0]->str();
}

TEST(PrepareSlices, AModelWithoutFacesGivesNoSlices) {
  Props p;
  RunOutput r;
  // Having nothing to cut counts as success, with no slices and no record.
  EXPECT_TRUE(slicer::prepare_slices(vorn::TriMesh(), p.props, r.slices, r.parts, r.errors));
  EXPECT_TRUE(r.slices.empty());
  EXPECT_TRUE(r.errors.empty());
}

TEST(Filter, MarksPartsWhoseOuterAreaIsAtMostTheLimit) {
  std::vector<std::vector<Vec2>> polys = {{Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)},
                                          {Vec2(5, 0), Vec2(5.5, 0), Vec2(5.5, 0.5), Vec2(5, 0.5)}};
  slice_p s(new slice_t("", mat_t<3>::id(), 1, 0, make_parts(polys, 4, 0, 0.002)));
  // 0.5 * 0.5 is exactly 0.25 in binary, so this really tests the inclusive comparison and not
  // rounding. The return value is the number of parts marked.
  EXPECT_EQ(slicer::filter(s, 0.25), 1);  // the 0.5 square's area equals the limit
  int marked = 0;
  for (const part_p& p : s->parts) {
    if (p->errors.empty()) continue;
    marked++;
    EXPECT_EQ(p->errors[0]->str(), "part is smaller than filter area.");
    EXPECT_NEAR(poly_area(p->polygons[0]), 0.25, 1e-12);
  }
  EXPECT_EQ(marked, 1);
  // Marking does not remove: the small part stays in its slice and carries the error.
  EXPECT_EQ(s->parts.size(), 2u);
}

TEST(ProcessSlices, APageBudgetIsCheckedByAreaBeforeAnyOtherStep) {
  Props p;
  p.props.set_prop<bool>("is_waffle", true);  // notching comes after the area check
  // The stacked sections alone cover 7 square units, while two 1 x 1 sheets offer 2, so no packing
  // could succeed and the check can stop early.
  p.props.set_prop<double>("stock_width", 1.0);
  p.props.set_prop<double>("stock_height", 1.0);
  RunOutput r;
  vorn::TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  ASSERT_TRUE(slicer::prepare_slices(cube, p.props, r.slices, r.parts, r.errors));
  std::vector<part_p> to_nest;
  std::vector<Vec2> points;
  EXPECT_THROW(slicer::process_slices(cube, p.props, r.slices, r.parts, to_nest, r.errors, points, 2),
               slicer::too_many_pages_t);
  // Exceeding the budget is reported by the exception alone; the error list stays empty.
  EXPECT_TRUE(r.errors.empty());
  std::vector<slice_p> none;
  // No slices means no area, yet a negative budget is still refused. Zero, which other tests pass,
  // sets no limit.
  EXPECT_THROW(slicer::process_slices(cube, p.props, none, r.parts, to_nest, r.errors, points, -1),
               slicer::too_many_pages_t);
}

part_p rectangle_part(double w, double h) {
  return make_parts({{Vec2(0, 0), Vec2(w, 0), Vec2(w, h), Vec2(0, h)}}, 4, 0, 0.002)[0];
}

TEST(LayoutSlices, APartLargerThanTheSheetIsRefusedByName) {
  Props p;
  p.props.set_prop<double>("stock_width", 24.0);
  p.props.set_prop<double>("stock_height", 12.0);
  // The 30 x 5 part is longer than either side of the 24 x 12 sheet, so turning it would not help.
  std::vector<part_p> parts = {rectangle_part(2, 2), rectangle_part(30, 5)};
  parts[1]->name = "Z-3";
  // Starts with a leftover entry to show that a refused layout clears the output and does not
  // leave an old result behind.
  std::vector<Layout_t> layout(1);
  std::vector<error_p> errors;
  EXPECT_FALSE(slicer::layout_slices(p.props, layout, parts, errors, 0));
  EXPECT_TRUE(layout.empty());
  ASSERT_EQ(errors.size(), 1u);
  const std::string text = errors[0]->str();
  EXPECT_EQ(text.rfind("part layout: 1 part is larger than the 24 x 12 sheet", 0), 0u) << text;
  EXPECT_NE(text.find("Z-3"), std::string::npos);
}

TEST(LayoutSlices, PhysicsLayoutNeedsStepsBetweenFrames) {
  Props p;
  p.props.set_prop<std::string>("layout_algorithm", "advanced");
  // With zero steps per frame the physics layout would never advance, so the value must be refused
  // with a record that names the property.
  p.props.set_prop<int>("layout_steps_per_frame", 0);
  std::vector<part_p> parts = {rectangle_part(2, 2)};
  std::vector<Layout_t> layout;
  std::vector<error_p> errors;
  EXPECT_FALSE(slicer::layout_slices(p.props, layout, parts, errors, 0));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->str().rfind("part layout: ", 0), 0u);
  EXPECT_NE(errors[0]->str().find("layout_steps_per_frame"), std::string::npos) << errors[0]->str();
}

// The finishing steps that are not part of this run are switched off.
void plain_run(prop_manager& props) {
  props.set_prop<bool>("is_outline", false);
  props.set_prop<bool>("biscuit", false);
  props.set_prop<bool>("is_label_parts", false);
}

TEST(ComputeSlices, EveryPartIsPlacedOnceInsideTheSheet) {
  Props p;
  plain_run(p.props);
  p.props.set_prop<double>("stock_width", 4.0);
  p.props.set_prop<double>("stock_height", 3.0);
  RunOutput r;
  vorn::TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  ASSERT_TRUE(slicer::compute_slices(cube, p.props, r.slices, r.layout, r.parts, r.errors, 0));
  EXPECT_TRUE(r.errors.empty());
  ASSERT_EQ(r.layout.size(), 1u);
  std::map<part_t*, int> placed;
  for (const auto& page : r.layout.back())
    for (const LayoutInfo& info : page) {
      // Counting by address tells a part placed twice from two parts of the same shape. Seven keys
      // with a count of one mean that none was lost or repeated.
      placed[info.part.get()]++;
      Vec2 extent = info.part->bbox.dims();
      EXPECT_GE(info.position.x, 0);
      EXPECT_GE(info.position.y, 0);
      // The position is the low corner of the part's box, so adding the box size gives the far
      // corner that has to stay on the sheet.
      EXPECT_LE(info.position.x + extent.x, 4.0);
      EXPECT_LE(info.position.y + extent.y, 3.0);
    }
  ASSERT_EQ(r.slices.size(), 7u);
  EXPECT_EQ(placed.size(), 7u);
  for (const auto& [part, count] : placed) EXPECT_EQ(count, 1);
  // 1.2 x 1.2 with the clearance: 3 x 2 per sheet, so two sheets.
  EXPECT_EQ(r.layout.back().size(), 2u);
}

TEST(ComputeSlices, DefaultFinishingLabelsEveryPart) {
  Props p;
  p.props.set_prop<double>("stock_width", 12.0);
  p.props.set_prop<double>("stock_height", 12.0);
  RunOutput r;
  vorn::TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 1));
  ASSERT_TRUE(slicer::compute_slices(cube, p.props, r.slices, r.layout, r.parts, r.errors, 0));
  // Checked apart from the return value, so that a record left by a successful run also fails the
  // test, with its text shown.
  for (const auto& e : r.errors) ADD_FAILURE() << e->str();
  ASSERT_EQ(r.slices.size(), 7u);
  for (const slice_p& s : r.slices) {
    ASSERT_EQ(s->parts.size(), 1u);
    EXPECT_FALSE(s->parts[0]->labels.empty()) << s->name();
  }
}

TEST(ComputeSlices, AModelWithoutSectionsStillGivesOneLayout) {
  Props p;
  plain_run(p.props);
  RunOutput r;
  EXPECT_TRUE(slicer::compute_slices(vorn::TriMesh(), p.props, r.slices, r.layout, r.parts, r.errors, 0));
  EXPECT_TRUE(r.slices.empty());
  ASSERT_EQ(r.layout.size(), 1u);
  // The single layout has no pages. Code that reads layout.back() after a successful run therefore
  // finds an element even for an empty model.
  EXPECT_TRUE(r.layout[0].empty());
}

TEST(ComputeSlices, ABudgetMetByAreaButNotByPackingThrowsFromTheLayout) {
  Props p;
  plain_run(p.props);
  p.props.set_prop<double>("stock_width", 2.0);
  p.props.set_prop<double>("stock_height", 2.0);
  vorn::TriMesh cube = box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  RunOutput r;
  // 7 unit squares: 7 <= 2 x 4 by area, but one 1.2-wide square per 2 x 2 sheet.
  EXPECT_THROW(slicer::compute_slices(cube, p.props, r.slices, r.layout, r.parts, r.errors, 2),
               slicer::too_many_pages_t);
  // The layout is stored before the budget is checked, so after the exception the caller can still
  // see that seven sheets were needed.
  EXPECT_EQ(r.layout.size(), 1u);
  EXPECT_EQ(r.layout.back().size(), 7u);
  RunOutput enough;
  // A budget equal to the need passes: seven sheets are allowed and seven are used.
  EXPECT_TRUE(slicer::compute_slices(cube, p.props, enough.slices, enough.layout, enough.parts, enough.errors, 7));
}

}  // namespace
}  // namespace plyvex
