// Physics nesting: parts become rigid bodies made of convex pieces, fall
// into walled pages and settle (machinery in fab/geom/box2d.h). This unit
// cuts parts into convex pieces and drives whole runs.
//
// A run never loses a part: every input part is either placed in the
// returned layout (directly or nested in a placed part's hole) or reported
// as an unplaced_part_error_t.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/box2d.h"
#include "fab/geom/errors.h"
#include "fab/geom/layout.h"
#include "fab/geom/part.h"
#include "vorn/vector.h"

namespace plyvex {

// A part a physics run could not place: the reason ("failed to place part,
// giving up", "part is larger than the sheet") and the part.
class unplaced_part_error_t : public error_t {
 public:
  unplaced_part_error_t(part_p part, std::string reason) : part(std::move(part)), reason(std::move(reason)) {}
  std::string str() const override;  // "<reason>: part <name>" ("(unnamed)" for no name)
  part_p part;
  std::string reason;
};

// A run left parts unplaced and had no error list to report them to.
class layout_incomplete_error : public run_error {
 public:
  using run_error::run_error;
};

// Removes small notches and sharpens small bevels, within an area budget of
// a tenth of the polygon's area.
void simplify_polygon(std::vector<Vec2>& polygon);
// Appends convex pieces (3 to 8 vertices, counter-clockwise) covering the
// polygon. Internal checks when the cover or convexity fails.
void convex_decomp_experimental(const std::vector<Vec2>& polygon, std::vector<std::vector<Vec2>>& pieces);
// The diagonal between vertices k0 and k1 lies inside the polygon.
bool segment_inside_polygon(const std::vector<Vec2>& polygon, int k0, int k1);
// For a polygon of positive area: simplify a copy and append its pieces.
void append_convex_parts_for_polygon(const std::vector<Vec2>& polygon, std::vector<std::vector<Vec2>>& pieces);

// The rigid body of a part: the polygons (sheet units) mapped to body
// coordinates (box.min at the origin, times the universe's scale), cut into
// convex pieces, widened by "layout_offset" and stored in the universe's
// convex_pieces; the part's bbox becomes `box`. No piece left fails the
// internal check "final_convex_decomp.size()".
void make_body_pieces(universe_t& universe, const part_p& part, const std::vector<std::vector<Vec2>>& polygons,
                      const box_t<2>& box);
// The pieces alone: reads only the universe's scale and offset and changes
// nothing, so bodies of different parts may be cut side by side.
std::vector<std::vector<Vec2>> body_pieces(const universe_t& universe, const std::vector<std::vector<Vec2>>& polygons,
                                           const box_t<2>& box);
// body_pieces in two steps, for a caller that looks at the outlines before
// it decides to cut: the polygons in body coordinates, each simplified; and
// the pieces cut from those (the same pieces body_pieces gives).
std::vector<std::vector<Vec2>> body_outlines(const universe_t& universe, const std::vector<std::vector<Vec2>>& polygons,
                                             const box_t<2>& box);
std::vector<std::vector<Vec2>> pieces_of_outlines(const universe_t& universe,
                                                  const std::vector<std::vector<Vec2>>& outlines);

// The drivers scale the universe's size to world units, so each universe
// serves one run; build it from the sheet size and a manager holding the
// properties of add_layout_props. Each returns a list of exactly one
// layout, the final one. Parts that could not be placed are appended to
// *errors as unplaced_part_error_t; with errors null, unplaced parts raise
// layout_incomplete_error instead.

// Each part one body; pages filled by drops from the left, trial fills from
// the right and then on every page.
std::vector<Layout_t> layout_parts_box2d(std::vector<part_p> parts, boost::shared_ptr<universe_t> universe,
                                         bool allow_rotation, Vec2 gravity, std::vector<error_p>* errors = nullptr);
// Outer borders widened by tool_widening (sheet units); pages filled in rows
// with part_gap (world units) between parts; parts larger than a page
// stacked on pages of their own at the end.
std::vector<Layout_t> layout_parts_box2d_custom(std::vector<part_p> parts, boost::shared_ptr<universe_t> universe,
                                                double part_gap, double tool_widening, bool allow_rotation,
                                                Vec2 gravity, std::vector<error_p>* errors = nullptr);
// Each group moves as one body listed under its first member (whose bbox
// becomes the group's box); the further members are not listed.
std::vector<Layout_t> layout_multiparts_box2d(const std::vector<std::vector<part_p>>& groups,
                                              boost::shared_ptr<universe_t> universe, bool allow_rotation,
                                              Vec2 gravity, std::vector<error_p>* errors = nullptr);

}  // namespace plyvex
