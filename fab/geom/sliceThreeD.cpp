// 3D slices: slab levels, slab cuts and their outlines, and the dowels that
// join the slabs.
#include "fab/geom/sliceThreeD.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/plane.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/repair.h"
#include "fab/geom/slice.h"
#include "fab/geom/union-find.h"
#include "fab/geom/zuzara-finishing.h"
#include "fab/geom/zuzara-fitting.h"
#include "fab/geom/zuzara.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

// Frames come from unit vectors and cross products; farther off is a
// broken caller.
constexpr double frame_tolerance = 1e-10;
// A top slab thinner than this (inches) is not made: the slab below reaches
// to the top.
const double thinnest_top_slab = 0.001;
// Relative snapping tolerance of the slab cuts (times the mean edge length).
const double cut_tolerance = 1e-4;
// A boundary loop is a cut outline when all its vertices lie this close to
// the outline plane.
const double outline_plane_tolerance = 1e-6;
// The fixed diameter of a 6-sided dowel, and the largest corner count of a
// hole.
const double hex_dowel_diameter = 0.2756;
// Tool radii below this draw no dogbones.
const double no_length = 1e-6;

bool orthonormal(const mat_t<3>& frame) {
  return (frame.transpose() * frame - mat_t<3>::id()).norm() < frame_tolerance;
}

// The plane through s * axis with normal m.
plane_t level_plane(const Vec3& axis, double s, const Vec3& m) { return plane_t(s * axis, m); }

// The lowest and highest n . v over the corners of the tree's triangles.
std::pair<double, double> extent_along(const abb_tree_t<3, 2>& tree, const Vec3& n) {
  double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
  for (size_t i = 0; i < tree.leaves.size(); i++) {
    const triangle_t<3> t = tree.simplex_at(i);
    for (const Vec3& v : {t.p0, t.p1, t.p2}) {
      lo = std::min(lo, dot(n, v));
      hi = std::max(hi, dot(n, v));
    }
  }
  return {lo, hi};
}

// The outline of the slab's cut face on plane P, in the frame's plane.
std::vector<std::vector<Vec2>> cut_outline(const vorn::TriMesh& slab, const plane_t& P, const mat_t<3>& frame) {
  std::vector<segment_t<3>> segments;
  for (const boundary_loop_t& loop : find_boundary_loops(slab)) {
    const bool on_plane = std::all_of(loop.begin(), loop.end(), [&](OpenMesh::HalfedgeHandle h) {
      return dist_point_to_plane(slab.point(slab.to_vertex_handle(h)), P) < outline_plane_tolerance;
    });
    if (!on_plane) continue;
    for (OpenMesh::HalfedgeHandle h : loop)
      segments.emplace_back(slab.point(slab.to_vertex_handle(h)), slab.point(slab.from_vertex_handle(h)));
  }
  if (segments.empty()) return {};
  return remove_self_intersections(lines_to_polygons<2>(zuzara::project(frame, segments)));
}

long id_of(const part_p& part) { return long(reinterpret_cast<std::intptr_t>(part.get())); }

// The hole of a 3D-slice dowel: the square slot for 4 sides, else the
// regular polygon of that many corners, clockwise from the +x side.
std::vector<Vec2> hole_3d(const slicer::dowel_size_t& size, Vec2 centre) {
  if (size.sides == 4) return slicer::dowel_hole(size, centre);
  std::vector<Vec2> hole;
  slicer::push_back_arc(centre, Vec2(size.hole / 2, 0), size.sides, -2 * M_PI, hole);
  hole.pop_back();
  return hole;
}

}  // namespace

sliceThreeD_t::sliceThreeD_t(std::string base_name, mat_t<3> frame, int index, double depth,
                             const std::vector<part_p>& parts, vorn::trimesh_p mesh)
    : base_name(std::move(base_name)), frame(frame), index(index), depth(depth), parts(parts), mesh(mesh) {
  if (!orthonormal(frame))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/sliceThreeD", __LINE__,
                                  "(frame.transpose()*frame-mat_t<3>::id()).norm() < 1e-10", nullptr);
}

Vec3 sliceThreeD_t::normal() const { return frame.col(2); }

std::string sliceThreeD_t::name() const {
  return vorn::format_helper("%s%s%d", base_name.c_str(), base_name.empty() ? "" : "-", index);
}

namespace slicer {

std::vector<slice_p> as_slices(const std::vector<sliceThreeD_p>& slices) {
  std::vector<slice_p> views;
  for (const sliceThreeD_p& s : slices) {
    // Built without parts, so that nothing is renamed, then given them.
    slice_p view(new slice_t(s->base_name, s->frame, s->index, s->depth, {}));
    view->parts = s->parts;
    views.push_back(view);
  }
  return views;
}

std::vector<sliceThreeD_p> slice3d(const abb_tree_t<3, 2>& tree, const vorn::TriMesh& mesh, const prop_manager& props,
                                   mat_t<3> frame) {
  const double depth = props.get_value_of<double>("slice_depth");
  if (!(depth > 0) || !std::isfinite(depth))
    throw invalid_input_error(vorn::format_helper("slice3d: slice_depth %g is not a positive length", depth));
  if (!orthonormal(frame)) throw invalid_input_error("slice3d: the slicing frame is not orthonormal");
  // Levels 1.-2.
  if (tree.box().empty() || tree.leaves.size() == 0)
    throw invalid_input_error("slice3d: the model has no triangles");
  const Vec3 n = frame.col(2);
  const auto [lo, hi] = extent_along(tree, n);
  if (!((hi - lo) / depth <= double(max_3d_levels)))
    throw invalid_input_error(vorn::format_helper(
        "slice3d: slice_depth %g is too small for a model %g thick (more than %ld slabs)", depth, hi - lo,
        max_3d_levels));
  // 3.-4. Levels; no top slab thinner than the limit.
  std::vector<double> levels;
  double t = lo;
  do {
    levels.push_back(t);
    t += depth;
  } while (t < hi);
  if (hi - levels.back() <= thinnest_top_slab) levels.pop_back();
  if (levels.size() < 2)
    throw invalid_input_error(vorn::format_helper(
        "slice3d: the model is %g thick along the slicing axis, not thicker than one slab (slice_depth %g): "
        "nothing to cut",
        hi - lo, depth));

  const double gap_spacing = props.get_value_of<double>("gap_spacing");
  const double gap_size = props.get_value_of<double>("gap_size");
  const double min_point_spacing = props.get_value_of<double>("min_point_spacing");
  std::vector<sliceThreeD_p> slices;
  const size_t last = levels.size() - 1;
  for (size_t i = 0; i < levels.size(); i++) {
    const double level = levels[i];
    // 1. The slab: below its top, above its bottom, or both.
    vorn::Ref<vorn::TriMesh> slab =
        i == 0 ? cut(mesh, level_plane(n, level + depth, n), false, cut_tolerance)
               : cut(mesh, level_plane(n, level, -n), false, cut_tolerance);
    if (i != 0 && i != last) slab = cut(*slab, level_plane(n, level + depth, n), false, cut_tolerance);
    // 2.-5. The outline on the top face (the bottom face of the top slab).
    const double outline_level = i == last ? level : level + depth;
    const auto polygons = cut_outline(*slab, level_plane(n, outline_level, n), frame);
    // 6.-7. Parts and the record.
    std::vector<part_p> parts = make_parts(polygons, gap_spacing, gap_size, min_point_spacing);
    if (parts.empty()) continue;
    slices.push_back(sliceThreeD_p(new sliceThreeD_t("slice", frame, int(i), outline_level, parts, slab->copy())));
  }
  debug("slices = %d\n", int(slices.size()));
  if (slices.empty())
    throw model_error("slice3d: no slab has a cut outline; the mesh must be closed");
  return slices;
}

bool process_3Dslices(const prop_manager& props, std::vector<sliceThreeD_p>& slices, std::vector<error_p>& errors) {
  // 1. Sizes: no raise to the stock depth and no slot or cross kinds.
  dowel_size_t size = dowel_size(props);
  size.sides = props.get_value_of<int>("dowel_sides");
  size.diameter = size.sides == 6 ? hex_dowel_diameter : props.get_value_of<double>("dowel_diameter");
  size.hole = size.diameter + size.kerf;
  if (std::abs(size.tool_radius) < no_length) size.tool_radius = 0;
  // 2.-3. Every part of every slab may hold a dowel.
  dowel_candidates_t candidates;
  for (size_t i = 0; i < slices.size(); i++)
    for (size_t k = 0; k < slices[i]->parts.size(); k++) candidates[int(i)].insert(int(k));
  if (props.get_value_of<std::vector<Vec2>>("dowel_points").empty()) return false;
  // 4. Placement.
  std::vector<slice_p> views = as_slices(slices);
  std::vector<dowel> dowels;
  manual_dowel(views, props, candidates, Vec2(size.hole / 2, size.hole / 2), dowels);
  // 5.-6. Join.
  union_find_t joined;
  for (const dowel& d : dowels)
    for (const auto& [slice, part] : d.slice_parts) joined.merge(id_of(views.at(slice)->parts.at(part)), id_of(d.home_part));
  if (dowels.empty()) return false;
  // 7. Holes, each followed by the centre in the part's biscuit points.
  for (const dowel& d : dowels) {
    const std::vector<Vec2> hole = hole_3d(size, d.position);
    std::vector<part_p> pierced;
    for (const auto& [slice, part] : d.slice_parts) pierced.push_back(views.at(slice)->parts.at(part));
    pierced.push_back(d.home_part);
    for (const part_p& part : pierced) {
      part->install_polygon(hole, Vec3(0, 1, 0), 0);
      part->biscuit_points.push_back(d.position);
    }
  }
  // 8. Component check (3D parts carry no names, so no split pieces join).
  complain_about_multiple_components(views, joined, errors);
  return true;
}

}  // namespace slicer
}  // namespace plyvex
