// The slicer: stacked, interlocked and radial slices of a triangle mesh, the
// property table every step reads, its error records, and the three-stage
// slicing run (preparation, processing, lay-out) behind compute_slices.
//
// Every parameter lives in the caller's prop_manager (install_properties);
// nothing here keeps settings of its own. Within a stage each step is
// guarded: a std::exception it throws becomes an exceptional_error_t
// "<context>: <what>" in the caller's error list and the stage returns
// false; later stages then do not run.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <exception>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/base/mat.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/layout.h"
#include "fab/geom/part.h"
#include "fab/geom/segment.h"
#include "fab/geom/slice.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace slicer {

// Installs the slicer's 47 properties (with their help texts, units,
// categories and bounds) and, between "layout_algorithm" and "symmetric",
// the physics layout properties. Existing plain properties stay; the
// "layout_algorithm" enumeration is always replaced.
void install_properties(prop_manager& props);

// ---- Error records --------------------------------------------------------

// A caught exception with the step that failed: "<context>: <what()>".
using plyvex::exceptional_error_t;

class notch_intersects_hole_error_t : public error_t {
 public:
  notch_intersects_hole_error_t(boost::weak_ptr<slice_t> slice, std::vector<Vec2> points)
      : slice(std::move(slice)), points(std::move(points)) {}
  std::string str() const override;  // "notch intersects hole in part"
  boost::weak_ptr<slice_t> slice;
  std::vector<Vec2> points;
};

class multiple_notches_error_t : public error_t {
 public:
  multiple_notches_error_t(boost::weak_ptr<slice_t> slice, boost::weak_ptr<part_t> part, std::vector<Vec2> points)
      : slice(std::move(slice)), part(std::move(part)), points(std::move(points)) {}
  // "multiple notches against slice <index>"; "... against a removed slice"
  // once the slice is gone.
  std::string str() const override;
  boost::weak_ptr<slice_t> slice;
  boost::weak_ptr<part_t> part;
  std::vector<Vec2> points;
};

class two_spline_parts_intersect_t : public error_t {
 public:
  two_spline_parts_intersect_t(boost::weak_ptr<slice_t> slice, std::vector<Vec2> points)
      : slice(std::move(slice)), points(std::move(points)) {}
  std::string str() const override;
  boost::weak_ptr<slice_t> slice;
  std::vector<Vec2> points;
};

// The model falls apart into groups of parts that nothing joins.
class multiple_components_error_t : public error_t {
 public:
  explicit multiple_components_error_t(std::vector<std::vector<part_p>> components)
      : components(std::move(components)) {}
  // "parts fall into multiple connected components; model will fall
  // apart\ncomponents =" then " [name,name]" per component.
  std::string str() const override;
  std::vector<std::vector<part_p>> components;
};

// Put into a part's own error list by the filter.
class part_too_small_error_t : public error_t {
 public:
  std::string str() const override;  // "part is smaller than filter area."
};

// Two notched parts that no straight motion puts together: along their
// crossing line their teeth alternate (the line leaves the model and comes
// back). Goes into the run's error list.
class blocked_pair_error_t : public error_t {
 public:
  blocked_pair_error_t(const part_p& first, const part_p& second)
      : first(first), second(second), first_name(first->name), second_name(second->name) {}
  // "parts <first> and <second> cannot be put together: no straight motion
  // fits their slots (another slice spacing may help)"
  std::string str() const override;
  boost::weak_ptr<part_t> first, second;
  std::string first_name, second_name;  // as named when found
};

// Slots cut a part into separate pieces. The largest keeps the part's name,
// the others are parts of their own named "<name>.2", "<name>.3", ...;
// pieces smaller than the filter area are removed. Goes into the part's
// error list.
class part_fragments_error_t : public error_t {
 public:
  part_fragments_error_t(std::vector<std::string> kept, std::vector<double> kept_areas,
                         std::vector<double> removed_areas)
      : kept(std::move(kept)), kept_areas(std::move(kept_areas)), removed_areas(std::move(removed_areas)) {}
  // "slots cut the part into separate pieces: Z-6 (12.5 sq in), Z-6.2 (3.4 sq
  // in); removed as smaller than the filter area: 0.05 sq in"
  std::string str() const override;
  std::vector<std::string> kept;
  std::vector<double> kept_areas, removed_areas;
};

// A slot whose label finds no spot on the part's material; the label is
// left out. Goes into the part's error list.
class slot_label_error_t : public error_t {
 public:
  slot_label_error_t(std::string label, Vec2 at) : label(std::move(label)), at(at) {}
  // "no room on the part for the label of the slot against slice <label> at
  // (x, y); label left out"
  std::string str() const override;
  std::string label;
  Vec2 at;  // the slot's bottom on the crossing line
};

// A pair of parts whose slots both take the same stretch of the crossing
// line, where both parts have material: a slot ran on through a gap into
// the next stretch, and the joint is hollow there. Goes into the run's
// error list.
class slot_runs_on_error_t : public error_t {
 public:
  slot_runs_on_error_t(std::string first_name, std::string second_name, double length)
      : first_name(std::move(first_name)), second_name(std::move(second_name)), length(length) {}
  // "slots of <first> and <second> run on through a gap into the next
  // stretch: <length> in of their crossing is cut from both"
  std::string str() const override;
  std::string first_name, second_name;
  double length;
};

// A dowel hole that leaves a wall thinner than "dowel_border_tolerance"
// between itself and the part's outline or another hole. Goes into the
// part's error list.
class dowel_wall_error_t : public error_t {
 public:
  dowel_wall_error_t(Vec2 position, double wall, double tolerance)
      : position(position), wall(wall), tolerance(tolerance) {}
  // "dowel hole at (x, y) leaves a wall of <wall> in, thinner than the border
  // tolerance <tolerance> in"
  std::string str() const override;
  Vec2 position;
  double wall, tolerance;
};

// Thrown (never recorded) when a page budget is given and broken; its
// message gives the budget and the sheets needed.
class too_many_pages_t : public budget_exceeded_error {
 public:
  too_many_pages_t() = default;  // budget and sheets not known
  using budget_exceeded_error::budget_exceeded_error;
};

// The sheet the stages check areas against and nest onto: ("page_width",
// "page_height") unless both are exactly -1, else ("stock_width",
// "stock_height").
Vec2 sheet_size(const prop_manager& props);

// ---- Stages ----------------------------------------------------------------

// Preparation: slices of the mesh by the technique the properties ask for
// (slices is emptied first). A failure is recorded as "slicing error".
// `parts` is not used. With "symmetric" the model is first cut at the plane
// through "radial_center" along "slice_normal" and completed by its mirror
// image; the caller's mesh is never changed.
bool prepare_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                    std::vector<part_p>& parts, std::vector<error_p>& errors);

// Processing: filter (or, with a page budget, the area check that throws
// too_many_pages_t), notches, splitting, thinness, outlines, biscuits, flat
// dowels, labels; appends every part of every slice to parts_to_nest.
// `parts` is emptied and then receives the biscuit pieces. pages: 0 = no
// budget, > 0 = sheets allowed, < 0 = a budget nothing meets.
bool process_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                    std::vector<part_p>& parts, std::vector<part_p>& parts_to_nest, std::vector<error_p>& errors,
                    std::vector<Vec2>& biscuit_points, int pages);

// Marks (never removes) each part whose outer border's area is at most
// area_limit with a part_too_small_error_t; returns how many.
int filter(slice_p slice, double area_limit);

// Lay-out: nests parts_to_nest onto sheets by "layout_algorithm" into one
// new element of `layout` (emptied first). Parts larger than the sheet are
// refused (recorded as "part layout"), never placed off the sheet. With a
// page budget, more pages than allowed throw too_many_pages_t.
bool layout_slices(const prop_manager& props, std::vector<Layout_t>& layout, std::vector<part_p>& parts_to_nest,
                   std::vector<error_p>& errors, int pages);

// The whole run: preparation, processing, lay-out; stops at the first stage
// that fails and returns false. too_many_pages_t passes out, and so does
// cancelled_error when the run in force is stopped (fab/geom/run-state.h).
bool compute_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                    std::vector<Layout_t>& layout, std::vector<part_p>& parts, std::vector<error_p>& errors,
                    int pages);

// The run that cuts the final plan for a page budget: every finishing step
// of a run without one (area filter, thinness, outlines, biscuits, labels),
// then the final layout counted against `pages` (0: no budget). Throws
// too_many_pages_t when it needs more sheets. Only the trial runs of the
// scale search use compute_slices with a budget, which skips those steps.
bool compute_final_slices(const vorn::TriMesh& mesh, const prop_manager& props, std::vector<slice_p>& slices,
                          std::vector<Layout_t>& layout, std::vector<part_p>& parts, std::vector<error_p>& errors,
                          int pages);

// A curve the second axis of interlocked slicing can follow.
class path_tessellator_t {
 public:
  virtual ~path_tessellator_t() {}
  virtual bool valid() const = 0;
  // Points of the curve no farther apart than spacing.
  virtual void tessellate(double spacing, std::vector<Vec3>& points) const = 0;
};

}  // namespace slicer

namespace zuzara {

// Columns (U x N, U, N): N the unit normal ((1,0,0) for a zero one), U the
// up vector made perpendicular to N (a perpendicular of N's components when
// up is parallel to it).
mat_t<3> slice_frame(Vec3 normal, Vec3 up);

// The technique dispatcher: first-axis slices ("" stacked, "Z" with
// "is_waffle"), then with "is_waffle" a second axis "Y": a curve ("spline_points"
// with two points or more, slice_spline), radial half-planes ("radial_slices" not 0) or a second
// straight axis. Spacings of 0 or less and plane counts above
// max_planes_per_axis throw std::invalid_argument.
std::vector<slice_p> slice(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame);
// The same with a caller-given curve for the second axis.
std::vector<slice_p> slice(const abb_tree_t<3, 2>& tree, const prop_manager& props, mat_t<3> frame,
                           const slicer::path_tessellator_t& path);

// More planes than this along one axis is a spacing far too small for the
// model (each plane is a full section); refused rather than run for hours.
constexpr long max_planes_per_axis = 100000;

// Slices at evenly spaced depths along column 2 of the frame (or at the
// given depths, sorted). Planes missing the model make no slice.
std::vector<slice_p> slice_one_way(const abb_tree_t<3, 2>& tree, std::string base_name, mat_t<3> frame,
                                   double spacing, double offset, std::vector<double> depths, bool first_axis,
                                   const prop_manager& props);
// Half-sections about the axis through "radial_center" along column 2,
// beyond the hub radius where neighbouring slices stop overlapping.
std::vector<slice_p> slice_radial(const abb_tree_t<3, 2>& tree, const prop_manager& props, std::string base_name,
                                  mat_t<3> frame, const std::vector<double>& angles);

// Each 3D segment in the frame's 2D coordinates (p . column 0, p . column 1).
std::vector<segment_t<2>> project(const mat_t<3>& frame, const std::vector<segment_t<3>>& segments);

}  // namespace zuzara
}  // namespace plyvex
