#include "fab/geom/zuzara-notches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "fab/base/props.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"
#include "fab/geom/text.h"
#include "fab/geom/zuzara.h"
#include "support/meshes.h"
#include "support/slicer-props.h"

namespace plyvex {
namespace {

const double pi = 3.14159265358979323846;

// The slicer table plus what a host installs.
struct Props {
  prop_manager props;
  Props() {
    plyvex_test::install_slicer_props(props);
  }
};

using polygons_t = std::vector<std::vector<Vec2>>;

std::vector<Vec2> rect(double x0, double y0, double x1, double y1) {
  return {Vec2(x0, y0), Vec2(x1, y0), Vec2(x1, y1), Vec2(x0, y1)};
}

// A slice of the first family: the plane z = depth, parts in (x, y).
mat_t<3> z_frame() { return mat_t<3>::id(); }
// A slice of the second family: the plane y = depth, parts in (x, z).
mat_t<3> y_frame() {
  mat_t<3> f;
  f.set_col(0, Vec3(1, 0, 0));
  f.set_col(1, Vec3(0, 0, 1));
  f.set_col(2, Vec3(0, 1, 0));
  return f;
}

// The frame turned by the angle about the unit axis (Rodrigues): a turned
// scene has the same 2D parts in every slice.
mat_t<3> turned(const mat_t<3>& frame, Vec3 axis, double angle) {
  mat_t<3> out;
  for (int j = 0; j < 3; j++) {
    const Vec3 v = frame.col(j);
    out.set_col(j, v * std::cos(angle) + cross(axis, v) * std::sin(angle) + axis * dot(axis, v) * (1 - std::cos(angle)));
  }
  return out;
}

slice_p make(const std::string& base, mat_t<3> frame, int index, double depth, const polygons_t& polygons) {
  return slice_p(new slice_t(base, frame, index, depth, make_parts(polygons, 4, 0, 0.002)));
}

// What the slots took from a part: the pieces of its old outline that are gone.
polygons_t removed(const polygons_t& before, const part_p& part) {
  polygons_t out;
  for (auto& piece : polygon_difference(before, part->polygons))
    if (poly_area(piece) > 1e-9) out.push_back(piece);
  return out;
}

box_t<2> box_of(const polygons_t& polygons) {
  box_t<2> b;
  for (const auto& p : polygons)
    for (const Vec2& x : p) b = b.add(x);
  return b;
}

size_t strokes_of(const std::string& text) {
  std::vector<std::vector<Vec2>> out;
  place_text(text, Vec2(0, 0), 1, Vec2(1, 0), align_center, &out);
  return out.size();
}

std::multiset<std::string> texts(const std::vector<error_p>& errors) {
  std::multiset<std::string> out;
  for (const auto& e : errors) out.insert(e->str());
  return out;
}

// Two slices crossing along the line y = 1, z = 0.5: a 2 x 2 square in the
// plane z = 0.5 (slice 1) and a 2 x 1 plate in the plane y = 1 (slice 88).
// Each gets one slot from the middle of the crossing (x = 1) out through
// opposite edges, as wide as the stock less the kerf the cutter removes,
// labelled with the partner's number on the solid side of the slot bottom.
// A flipped part takes its slot from the other edge, at the same crossing.
TEST(Notch, TwoCrossingSlicesGetOneSlotEachFromOppositeEdges) {
  struct Case {
    const char* name;
    double smooth_factor;
    double edge_width;  // width of the slot where it leaves the part
    bool flipped;       // the square is listed in "flipped_parts"
    double turn;        // the whole scene turned about the origin (radians)
  };
  const double sd = 0.2, k = 0.01;
  const Case cases[] = {{"straight mouth", 0, sd - k, false, 0},
                        {"flared mouth", 1, 2 * sd - k, false, 0},
                        {"flipped square", 0, sd - k, true, 0},
                        {"turned scene", 0, sd - k, false, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<double>("stock_depth", sd);
    p.props.set_prop<double>("kerf", k);
    p.props.set_prop<double>("notch_smooth_factor", c.smooth_factor);
    if (c.flipped) p.props.set_prop<std::vector<std::string>>("flipped_parts", {"Z-1"});
    const Vec3 axis = Vec3(1, 2, 3) / std::sqrt(14.0);
    std::vector<slice_p> slices = {make("Z", turned(z_frame(), axis, c.turn), 1, 0.5, {rect(0, 0, 2, 2)}),
                                   make("Y", turned(y_frame(), axis, c.turn), 88, 1, {rect(0, 0, 2, 1)})};
    part_p P = slices[0]->parts[0], Q = slices[1]->parts[0];
    ASSERT_EQ(P->name, "Z-1");
    const polygons_t P0 = P->polygons, Q0 = Q->polygons;
    std::vector<error_p> errors;
    slicer::notch(slices, p.props, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(P->errors.empty());
    EXPECT_TRUE(Q->errors.empty());
    EXPECT_EQ(P->flipped, c.flipped);

    const polygons_t gone_P = removed(P0, P), gone_Q = removed(Q0, Q);
    ASSERT_EQ(gone_P.size(), 1u);
    ASSERT_EQ(gone_Q.size(), 1u);
    // The slot bottoms sit half a kerf past the middle, so that the cut
    // reaches it; one slot runs out through x = 2, the other through x = 0.
    const box_t<2> bp = box_of(gone_P), bq = box_of(gone_Q);
    const box_t<2>& right = c.flipped ? bq : bp;
    const box_t<2>& left = c.flipped ? bp : bq;
    EXPECT_NEAR(right.min.x, 1 + k / 2, 1e-7);
    EXPECT_NEAR(right.max.x, 2, 1e-7);
    EXPECT_NEAR(left.min.x, 0, 1e-7);
    EXPECT_NEAR(left.max.x, 1 - k / 2, 1e-7);
    EXPECT_NEAR(bp.max.y - bp.min.y, c.edge_width, 1e-7);
    EXPECT_NEAR(bq.max.y - bq.min.y, c.edge_width, 1e-7);
    EXPECT_NEAR(bp.min.y + bp.max.y, 2 * 1.0, 1e-7);  // centred on the crossing line
    EXPECT_NEAR(bq.min.y + bq.max.y, 2 * 0.5, 1e-7);
    if (c.smooth_factor == 0) {
      EXPECT_NEAR(poly_area(gone_P), (sd - k) * (1 - k / 2), 1e-7);
      EXPECT_NEAR(poly_area(gone_Q), (sd - k) * (1 - k / 2), 1e-7);
    } else {
      EXPECT_GT(poly_area(gone_P), (sd - k) * (1 - k / 2));
    }

    // Each slot is labelled with the other slice's number, beyond the slot
    // bottom, inside the part.
    ASSERT_NE(strokes_of("88"), strokes_of("1"));
    EXPECT_EQ(P->labels.size(), strokes_of("88"));
    EXPECT_EQ(Q->labels.size(), strokes_of("1"));
    const double p_side = bp.min.x > 1 ? -1 : 1;  // labels lie on the side away from the slot
    for (const auto& stroke : P->labels)
      for (const Vec2& x : stroke) EXPECT_TRUE(p_side * (x.x - 1) > 0 && polygon_inside(P0, x)) << x;
    for (const auto& stroke : Q->labels)
      for (const Vec2& x : stroke) EXPECT_TRUE(-p_side * (x.x - 1) > 0 && polygon_inside(Q0, x)) << x;

    ASSERT_EQ(P->notch_partners.size(), 1u);
    ASSERT_EQ(Q->notch_partners.size(), 1u);
    EXPECT_EQ(P->notch_partners[0].lock(), Q);
    EXPECT_EQ(Q->notch_partners[0].lock(), P);
  }
}

// Notching never stops on geometric trouble: it records it on the parts
// and cuts what it can. P lies in the plane z = 0.5 (slice 1), Q in the
// plane y = 1 (slice 88); they cross along y = 1, z = 0.5.
TEST(Notch, ProblemsAreRecordedOnThePartsAndTheRestIsCut) {
  const std::string hole = "notch intersects hole in part";
  const std::string multiple_88 = "multiple notches against slice 88", multiple_1 = "multiple notches against slice 1";
  const std::string same = "two spline parts intersect (notching occurs only between spline parts and non-spline parts)";
  struct Case {
    const char* name;
    polygons_t P;
    std::string q_base;
    mat_t<3> q_frame;
    double q_depth;
    polygons_t Q;
    std::multiset<std::string> p_errors, q_errors;
    size_t p_slots, q_slots;
    bool joined;
    double hollow = 0;  // length of the crossing both slots take (a slot ran on into the next stretch)
  };
  const std::vector<Vec2> U = {Vec2(0, 0), Vec2(3, 0), Vec2(3, 2), Vec2(2, 2),
                               Vec2(2, 0.5), Vec2(1, 0.5), Vec2(1, 2), Vec2(0, 2)};
  const Case cases[] = {
      {"the crossing line runs through a hole", {rect(0, 0, 2, 2), rect(0.5, 0.98, 0.7, 1.02)}, "Y", y_frame(), 1,
       {rect(0, 0, 2, 1)}, {hole}, {}, 1, 1, true},
      // Q's slot for the far arm must run out through Q's edge, so its two
      // slots merge into one; it runs on over P's near arm, whose upper half
      // (x from 0.5 to 1) P's own slot takes too: reported.
      {"crossed in two stretches", {U}, "Y", y_frame(), 1, {rect(0, 0, 3, 1)}, {multiple_88, multiple_88},
       {multiple_1}, 2, 1, true, 0.5},
      {"two slices of one family", {rect(0, 0, 2, 2)}, "Z", y_frame(), 1, {rect(0, 0, 2, 1)}, {same}, {same}, 0, 0,
       false},
      {"parallel slices", {rect(0, 0, 2, 2)}, "Y", z_frame(), 0.7, {rect(0, 0, 2, 2)}, {}, {}, 0, 0, false},
      {"crossing line outside the partner", {rect(0, 0, 2, 2)}, "Y", y_frame(), 1, {rect(5, 0, 6, 1)}, {}, {}, 0, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<double>("stock_depth", 0.2);
    p.props.set_prop<double>("kerf", 0.01);
    std::vector<slice_p> slices = {make("Z", z_frame(), 1, 0.5, c.P), make(c.q_base, c.q_frame, 88, c.q_depth, c.Q)};
    part_p P = slices[0]->parts[0], Q = slices[1]->parts[0];
    const polygons_t P0 = P->polygons, Q0 = Q->polygons;
    std::vector<error_p> errors;
    slicer::notch(slices, p.props, errors);
    EXPECT_EQ(texts(P->errors), c.p_errors);
    EXPECT_EQ(texts(Q->errors), c.q_errors);
    EXPECT_EQ(removed(P0, P).size(), c.p_slots);
    EXPECT_EQ(removed(Q0, Q).size(), c.q_slots);
    EXPECT_EQ(P->labels.empty(), c.p_slots == 0);
    EXPECT_EQ(P->notch_partners.size(), c.joined ? 1u : 0u);
    // A hollow joint is reported by both names.
    std::vector<error_p> others;
    double hollow = 0;
    for (const auto& e : errors)
      if (auto* run_on = dynamic_cast<slicer::slot_runs_on_error_t*>(e.get())) {
        EXPECT_EQ(run_on->first_name + " " + run_on->second_name, "Z-1 Y-88");
        hollow += run_on->length;
      } else {
        others.push_back(e);
      }
    EXPECT_NEAR(hollow, c.hollow, 1e-9);
    // Parts that nothing joins are reported as a model that falls apart.
    ASSERT_EQ(others.size(), c.joined ? 0u : 1u);
    if (!c.joined) {
      EXPECT_EQ(others[0]->str().rfind("parts fall into multiple connected components", 0), 0u);
    }
  }
}

// The dogbones replace the two bottom corners of a slot by half circles of
// the cutter's radius through them, relieving the corner sideways, downwards
// or diagonally.
TEST(Notch, DogbonesRelieveTheSlotBottomCorners) {
  slicer::notch_options_t o;
  o.stock_depth = 0.2;
  o.kerf = 0.01;
  o.tool_diameter = 0.05;
  o.dogbone_length = 1;
  const double h = (o.stock_depth - o.kerf) / 2, rho = o.tool_diameter / 2, s0 = o.kerf / 2;
  const double d = rho / std::sqrt(2.0);
  struct Case {
    const char* name;
    double angle;
    double min_x, max_y;  // of the slot outline: how far the reliefs reach
  };
  const Case cases[] = {{"sideways", 0, s0, h + rho},
                        {"downwards", pi / 2, s0 - rho, h},
                        {"diagonal", pi / 4, s0 + d - rho, h - d + rho}};
  const std::vector<Vec2> plain = [&] {
    slicer::notch_options_t none = o;
    none.tool_diameter = 0;
    return slicer::poly_notch(Vec2(0, 0), Vec2(1, 0), 0, 1, 1, 1, none);
  }();
  ASSERT_EQ(plain.size(), 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o.dogbone_angle = c.angle;
    const std::vector<Vec2> slot = slicer::poly_notch(Vec2(0, 0), Vec2(1, 0), 0, 1, 1, 1, o);
    ASSERT_EQ(slot.size(), 6u + 2 * 9);
    EXPECT_GT(signed_poly_area(slot), signed_poly_area(plain));
    const box_t<2> b = box_of({slot});
    EXPECT_NEAR(b.min.x, c.min_x, 1e-7);
    EXPECT_NEAR(b.max.y, c.max_y, 1e-7);
    EXPECT_NEAR(b.min.y, -c.max_y, 1e-7);  // the two corners mirror each other
    // Both corners lie on their arcs, and the walls are untouched beyond them.
    for (const Vec2& corner : {Vec2(s0, h), Vec2(s0, -h)}) {
      double nearest = 1e9;
      for (const Vec2& x : slot) nearest = std::min(nearest, (x - corner).magnitude());
      EXPECT_LT(nearest, 1e-12) << corner;
    }
    EXPECT_EQ(std::vector<Vec2>(slot.end() - 6, slot.end()), std::vector<Vec2>(plain.end() - 6, plain.end()));
  }
}

// Properties that give no finite slot are refused before any cut.
TEST(Notch, SettingsWithoutAFiniteSlotAreRefused) {
  struct Case {
    const char* name;
    const char* property;
    double value;
  };
  const Case cases[] = {{"zero stock depth", "stock_depth", 0},
                        {"flared mouth at angle 0", "notch_smooth_angle", 0},
                        {"flared mouth at a right angle", "notch_smooth_angle", 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<double>("notch_smooth_factor", 0.5);
    p.props.set_prop<double>(c.property, c.value);
    std::vector<slice_p> slices;
    std::vector<error_p> errors;
    EXPECT_THROW(slicer::notch(slices, p.props, errors), std::invalid_argument);
  }
}

struct RunOutput {
  std::vector<slice_p> slices;
  std::vector<Layout_t> layout;
  std::vector<part_p> parts;
  std::vector<error_p> errors;
};

// Outer outlines of the first-axis parts as the preparation made them.
std::map<const part_t*, polygons_t> outlines_of(const std::vector<slice_p>& slices) {
  std::map<const part_t*, polygons_t> out;
  for (const slice_p& s : slices)
    for (const part_p& part : s->parts) out[part.get()] = part->polygons;
  return out;
}

// Interlocked runs of a 2 x 2 x 1 box through the whole pipeline: every
// first-axis part (a 2 x 2 square about the vertical axis) is slotted once
// per second-axis slice, and loses exactly the slots' area.
TEST(Notch, InterlockedRunsFinishWithEveryCrossingSlotted) {
  const double sd = 0.155, k = 0.002, w = sd - k;  // the defaults
  // Straight second axis: planes y = -0.75, -0.15, 0.45, each slot running
  // from the square's middle x = 0 out through an edge.
  const double straight = 3 * w * (1 - k / 2);
  // n fins beyond the hub r0: along the direction at angle t a slot runs
  // from the middle of [r0, d] (d where the direction leaves the square)
  // out through the edge.
  auto radial = [&](int n) {
    const double step = 2 * pi / n, r0 = sd / (2 * std::tan(step / 2));
    double area = 0;
    for (int i = 0; i < n; i++) {
      const double t = i * step, d = 1 / std::max(std::abs(std::cos(t)), std::abs(std::sin(t)));
      area += w * ((d - r0) / 2 - k / 2);
    }
    return area;
  };
  struct Case {
    const char* name;
    int radial_slices;
    bool symmetric;
    double slot_area;   // taken from each first-axis part
    bool fins_overlap;  // three fins 120 degrees apart overlap near the hub
  };
  const Case cases[] = {
      {"straight second axis", 0, false, straight, false},
      {"three radial slices", 3, false, radial(3), true},
      {"four radial slices", 4, false, radial(4), false},
      {"six radial slices", 6, false, radial(6), false},
      {"straight and symmetric", 0, true, straight, false},
      {"four radial and symmetric", 4, true, radial(4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<bool>("is_waffle", true);
    p.props.set_prop<double>("slice_depth", 0.3);
    p.props.set_prop<double>("waffle_depth", 0.6);
    p.props.set_prop<int>("radial_slices", c.radial_slices);
    p.props.set_prop<bool>("symmetric", c.symmetric);
    p.props.set_prop<Vec3>("radial_center", Vec3(0, 0, 0.5));
    const vorn::TriMesh box = plyvex_test::box_mesh(Vec3(-1, -1, 0), Vec3(1, 1, 1));
    RunOutput r;
    ASSERT_TRUE(slicer::prepare_slices(box, p.props, r.slices, r.parts, r.errors));
    const auto before = outlines_of(r.slices);
    std::vector<part_p> to_nest;
    std::vector<Vec2> points;
    ASSERT_TRUE(slicer::process_slices(box, p.props, r.slices, r.parts, to_nest, r.errors, points, 0));
    ASSERT_TRUE(slicer::layout_slices(p.props, r.layout, to_nest, r.errors, 0));
    for (const auto& e : r.errors) ADD_FAILURE() << e->str();
    int z_parts = 0, second = 0;
    for (const slice_p& s : r.slices) {
      if (s->base_name == "Y") second++;
      for (const part_p& part : s->parts) {
        bool overlap = false;
        for (const auto& e : part->errors) {
          overlap |= e->str().rfind("two spline parts intersect", 0) == 0;
          if (e->str().rfind("two spline parts intersect", 0) != 0) ADD_FAILURE() << part->name << ": " << e->str();
        }
        EXPECT_EQ(overlap, c.fins_overlap && s->base_name == "Y") << part->name;
        if (s->base_name != "Z") continue;
        z_parts++;
        EXPECT_EQ(int(part->notch_partners.size()), c.radial_slices ? c.radial_slices : 3) << part->name;
        EXPECT_NEAR(poly_area(before.at(part.get())) - poly_area(part->polygons), c.slot_area, 1e-6) << part->name;
      }
    }
    EXPECT_EQ(z_parts, 3);
    EXPECT_EQ(second, c.radial_slices ? c.radial_slices : 3);
  }
}


// The blocked-pair records of a run, as "first second" name pairs.
std::vector<std::string> blocked_pairs(const std::vector<error_p>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors)
    if (auto* b = dynamic_cast<slicer::blocked_pair_error_t*>(e.get())) {
      EXPECT_NE(e->str().find(b->first_name), std::string::npos);
      EXPECT_NE(e->str().find(b->second_name), std::string::npos);
      out.push_back(b->first_name + " " + b->second_name);
    }
  return out;
}

// A plate whose outline is the rectangle [0, 5] x [0, h] less the narrow
// cove (2.4, 2.6) x (c, h]: a line across it at a height above c leaves it
// over the cove and comes back.
std::vector<Vec2> cove_plate(double h, double c) {
  return {Vec2(0, 0), Vec2(5, 0), Vec2(5, h), Vec2(2.6, h), Vec2(2.6, c), Vec2(2.4, c), Vec2(2.4, h), Vec2(0, h)};
}

// Two parts crossing where their common line leaves both and comes back:
// each stretch gets its slots from the same sides, so the two parts keep
// alternating teeth along the line and no straight motion (along the line,
// or across the partner's plane and then along it) puts them together:
// P keeps x in [0, 1.2] and [2.6, 3.8] of the line, Q [1.2, 2.4] and
// [3.8, 5], and P's arms (x in [0, 2.4] and [2.6, 5] beside the line) leave
// no gap wide enough to pass Q's teeth. (With a cove as wide as the teeth,
// the arms would just pass.)
// One plate crossing such a part, or two plain plates, go together.
TEST(NotchAssembly, PairsWhoseTeethAlternateAreReported) {
  struct Case {
    const char* name;
    polygons_t P, Q;  // P in the plane z = 0.5, Q in the plane y = 1
    bool blocked;
  };
  const Case cases[] = {
      {"both parts leave the line over a cove", {cove_plate(2, 0.5)}, {cove_plate(1, 0.25)}, true},
      {"only one part has the cove", {cove_plate(2, 0.5)}, {rect(0, 0, 5, 1)}, false},
      {"two plain plates", {rect(0, 0, 5, 2)}, {rect(0, 0, 5, 1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<double>("stock_depth", 0.2);
    p.props.set_prop<double>("kerf", 0.01);
    std::vector<slice_p> slices = {make("Z", z_frame(), 1, 0.5, c.P), make("Y", y_frame(), 88, 1, c.Q)};
    std::vector<error_p> errors;
    slicer::notch(slices, p.props, errors);
    ASSERT_EQ(slices[0]->parts[0]->notch_partners.size(), 1u);  // the pair was notched
    EXPECT_EQ(blocked_pairs(errors), c.blocked ? std::vector<std::string>{"Z-1 Y-88"} : std::vector<std::string>{});
  }
}

// A closed mesh of unit cubes: the faces between a filled and an empty cell.
vorn::TriMesh voxel_mesh(int nx, int ny, int nz, const std::function<bool(int, int, int)>& filled) {
  vorn::TriMesh mesh;
  std::map<std::array<int, 3>, vorn::TriMesh::VertexHandle> vertices;
  auto vertex = [&](std::array<int, 3> p) {
    auto it = vertices.find(p);
    if (it == vertices.end()) it = vertices.emplace(p, mesh.add_vertex(Vec3(p[0], p[1], p[2]))).first;
    return it->second;
  };
  auto in = [&](int i, int j, int k) {
    return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz && filled(i, j, k);
  };
  for (int i = 0; i < nx; i++)
    for (int j = 0; j < ny; j++)
      for (int k = 0; k < nz; k++) {
        if (!in(i, j, k)) continue;
        for (int d = 0; d < 3; d++)
          for (int sign : {1, -1}) {
            std::array<int, 3> n = {i, j, k};
            n[d] += sign;
            if (in(n[0], n[1], n[2])) continue;
            const int u = (d + 1) % 3, v = (d + 2) % 3;
            std::array<int, 3> o = {i, j, k};
            if (sign > 0) o[d]++;
            std::array<int, 3> ou = o, ouv = o, ov = o;
            ou[u]++;
            ouv[u]++;
            ouv[v]++;
            ov[v]++;
            std::array<vorn::TriMesh::VertexHandle, 4> q = {vertex(o), vertex(ou), vertex(ouv), vertex(ov)};
            if (sign < 0) std::swap(q[1], q[3]);
            mesh.add_face(q[0], q[1], q[2]);
            mesh.add_face(q[0], q[2], q[3]);
          }
      }
  return mesh;
}

// A closed prism over a regular polygon of n corners: radius r, z from 0 to h.
vorn::TriMesh cylinder_mesh(int n, double r, double h) {
  vorn::TriMesh mesh;
  std::vector<vorn::TriMesh::VertexHandle> bottom, top;
  for (int i = 0; i < n; i++) {
    const double t = 2 * pi * i / n;
    bottom.push_back(mesh.add_vertex(Vec3(r * std::cos(t), r * std::sin(t), 0)));
    top.push_back(mesh.add_vertex(Vec3(r * std::cos(t), r * std::sin(t), h)));
  }
  const auto b = mesh.add_vertex(Vec3(0, 0, 0)), c = mesh.add_vertex(Vec3(0, 0, h));
  for (int i = 0; i < n; i++) {
    const int j = (i + 1) % n;
    mesh.add_face(bottom[i], bottom[j], top[j]);
    mesh.add_face(bottom[i], top[j], top[i]);
    mesh.add_face(b, bottom[j], bottom[i]);
    mesh.add_face(c, top[i], top[j]);
  }
  return mesh;
}

// Interlocked runs through the processing stage: a block with a channel
// cut into it from two sides (the crossing lines of the upper slices leave
// the model over the channel and come back, as on a scanned animal's
// neck) reports its blocked pairs by name; a box and a cylinder report
// none. In every run each piece on a sheet is one outline with a name of
// its own, and every label stroke lies on its part.
TEST(NotchAssembly, InterlockedRunsReportBlockedPairsAndLeaveNamedPiecesWithLabelsOnMaterial) {
  struct Case {
    const char* name;
    vorn::TriMesh mesh;
    bool blocked;
  };
  const Case cases[] = {
      {"block with a channel",
       voxel_mesh(10, 4, 4, [](int i, int j, int k) { return !(i == 4 && j >= 1 && k >= 1); }), true},
      {"box", plyvex_test::box_mesh(Vec3(-1, -1, 0), Vec3(1, 1, 1)), false},
      {"cylinder", cylinder_mesh(48, 1.5, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<bool>("is_waffle", true);
    p.props.set_prop<double>("slice_depth", 0.5);
    p.props.set_prop<double>("waffle_depth", 0.5);
    RunOutput r;
    ASSERT_TRUE(slicer::prepare_slices(c.mesh, p.props, r.slices, r.parts, r.errors));
    std::vector<part_p> to_nest;
    std::vector<Vec2> points;
    ASSERT_TRUE(slicer::process_slices(c.mesh, p.props, r.slices, r.parts, to_nest, r.errors, points, 0));
    const std::vector<std::string> blocked = blocked_pairs(r.errors);
    EXPECT_EQ(!blocked.empty(), c.blocked);
    for (const std::string& pair : blocked)
      EXPECT_TRUE(pair.rfind("Z-", 0) == 0 && pair.find(" Y-") != std::string::npos) << pair;
    std::set<std::string> names;
    size_t slotted = 0, labels = 0;
    for (const slice_p& s : r.slices)
      for (const part_p& part : s->parts) {
        EXPECT_TRUE(names.insert(part->name).second) << part->name;
        int outlines = 0;
        for (const auto& polygon : part->polygons) outlines += signed_poly_area(polygon) > 0;
        EXPECT_EQ(outlines, 1) << part->name;
        slotted += !part->notch_partners.empty();
        for (const auto& stroke : part->labels) {
          labels++;
          for (const Vec2& x : stroke) EXPECT_TRUE(polygon_inside(part->polygons, x)) << part->name << " " << x;
        }
      }
    EXPECT_GT(slotted, 4u);
    EXPECT_GT(labels, slotted);
  }
}

// Slots that cut a piece off a part: every piece becomes a part named after
// the part with a suffix of its own, carrying the labels on it, or is
// removed when smaller than the filter area; the part's record lists them.
// P has a head joined to its body by a neck narrower than the slot, right on
// the crossing line; the slot cuts the neck and halves the head.
TEST(NotchFragments, PiecesCutOffAreNamedPartsOrRemovedUnderTheFilterArea) {
  const polygons_t P = {{Vec2(0, 0), Vec2(2, 0), Vec2(2, 0.95), Vec2(2.1, 0.95), Vec2(2.1, 0.5), Vec2(3, 0.5),
                         Vec2(3, 1.5), Vec2(2.1, 1.5), Vec2(2.1, 1.05), Vec2(2, 1.05), Vec2(2, 2), Vec2(0, 2)}};
  const double half_head = 0.9 * (0.5 - (0.2 - 0.01) / 2);  // each half of the head beside the slot
  struct Case {
    const char* name;
    double filter_area;
    std::vector<std::string> names;
  };
  const Case cases[] = {{"pieces above the filter area", 0.125, {"Z-1", "Z-1.2", "Z-1.3"}},
                        {"pieces below the filter area", 0.5, {"Z-1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Props p;
    p.props.set_prop<double>("stock_depth", 0.2);
    p.props.set_prop<double>("kerf", 0.01);
    p.props.set_prop<double>("filter_area", c.filter_area);
    std::vector<slice_p> slices = {make("Z", z_frame(), 1, 0.5, P), make("Y", y_frame(), 88, 1, {rect(0, 0, 3, 1)})};
    std::vector<error_p> errors;
    slicer::notch(slices, p.props, errors);
    std::vector<std::string> names;
    double head = 0;
    for (const part_p& part : slices[0]->parts) {
      names.push_back(part->name);
      ASSERT_EQ(part->polygons.size(), 1u) << part->name;
      if (part != slices[0]->parts[0]) head += poly_area(part->polygons);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_NEAR(head, (c.names.size() - 1) * half_head, 1e-9);
    const part_p& main = slices[0]->parts[0];
    ASSERT_EQ(main->errors.size(), 1u);
    auto* record = dynamic_cast<slicer::part_fragments_error_t*>(main->errors[0].get());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kept, c.names);
    EXPECT_EQ(record->removed_areas.size(), 3 - c.names.size());
    for (const std::string& name : c.names) EXPECT_NE(record->str().find(name), std::string::npos);
  }
}

// Where the partner only grazes the part within the slot's width (its
// plane lies just beyond the part's edge), the slot's label is still drawn
// on the part's material.
TEST(NotchLabels, AGrazingPartnersLabelLiesOnThePart) {
  Props p;
  p.props.set_prop<double>("stock_depth", 0.2);
  p.props.set_prop<double>("kerf", 0.01);
  std::vector<slice_p> slices = {make("Z", z_frame(), 1, 0.5, {rect(0, 0, 2, 2)}),
                                 make("Y", y_frame(), 88, 2.05, {rect(0, 0, 2, 1)})};
  const part_p P = slices[0]->parts[0];
  const polygons_t P0 = P->polygons;
  std::vector<error_p> errors;
  slicer::notch(slices, p.props, errors);
  ASSERT_EQ(P->notch_partners.size(), 1u);
  ASSERT_EQ(P->labels.size(), strokes_of("88"));
  for (const auto& stroke : P->labels)
    for (const Vec2& x : stroke) EXPECT_TRUE(polygon_inside(P->polygons, x)) << x;
}

}  // namespace
}  // namespace plyvex

namespace plyvex {
namespace {

// A curve bent tighter than the model is wide: slices standing across it
// meet inside the model. The run names the crossing slices.
TEST(CurveSlices, CrossingSlicesAreNamedInAWarning) {
  prop_manager props;
  plyvex_test::install_slicer_props(props);
  std::vector<const char*> words = {"-is_waffle", "1", "-slice_depth", "0.5", "-waffle_depth", "0.3",
                                    "-spline_points", "-0.3,-0.5,0,0.5,0.3,-0.5", "-stock_width", "12",
                                    "-stock_height", "8"};
  auto begin = words.begin(), end = words.end();
  while (begin != end) props.parse_arg(begin, end);
  vorn::TriMesh mesh = plyvex_test::box_mesh(vorn::Vec3(-2, -2, -1), vorn::Vec3(2, 2, 1));
  std::vector<slice_p> slices;
  std::vector<Layout_t> layout;
  std::vector<part_p> parts;
  std::vector<error_p> errors;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  slicer::compute_slices(mesh, props, slices, layout, parts, errors, 0);
  std::string said = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  size_t marked = 0;
  for (const slice_p& s : slices)
    for (const part_p& p : s->parts)
      for (const error_p& e : p->errors) marked += dynamic_cast<slicer::two_spline_parts_intersect_t*>(e.get()) != nullptr;
  ASSERT_GT(marked, 0u) << "the fixture must make curve slices cross";
  const size_t at = said.find("warning: slices ");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_NE(said.find(" cross each other", at), std::string::npos) << said;
  EXPECT_NE(said.find(slices.back()->base_name + "-", at), std::string::npos) << said;  // named
}

}  // namespace
}  // namespace plyvex
