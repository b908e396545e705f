// Finishing steps of the slicer on stacked slices: assembly outlines,
// biscuit registration marks, dowels, part labels, the thinness check and
// the warning when the slices do not hold together as one model.
#pragma once

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/part.h"
#include "fab/geom/slice.h"
#include "fab/geom/union-find.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

namespace slicer {

// Draws on every part of slices[i - 1] the yellow label polylines where the
// outlines of the overlapping parts of slices[i] lie inside the part shrunk
// by inset. The top slice gets none. Polygon errors propagate.
void outline(std::vector<slice_p>& slices, double inset);

// For every two consecutive slices: where a part of the lower overlaps a
// part of the upper enough, a square registration hole in both, tick marks
// encoding the mark's number, a small biscuit piece (returned) named
// "L<slice>P<part>-L<slice>P<part>", the mark points appended to
// points_out, the two parts joined. With "do_dowels" and a dowel diameter,
// dowels from "dowel_points" are cut instead (returns no pieces). Ends with
// complain_about_multiple_components.
std::vector<part_p> biscuit(std::vector<slice_p>& slices, std::vector<error_p>& errors, const prop_manager& props,
                            std::vector<Vec2>& points_out);

// Bits of the mark numbers used around each slice (bit b for code b + 1).
using mark_bits_t = std::unordered_map<const slice_t*, std::vector<bool>>;
// Marks part part_index of cur against every suitable part of next, looking
// from the part's centre towards direction; true when a mark was made.
bool find_biscuit(mark_bits_t& bits, Vec2 size, Vec2 direction, slice_p prev, slice_p cur, int part_index,
                  slice_p next, std::vector<part_p>& pieces, union_find_t& joined, double gap_spacing,
                  double min_point_spacing, double gap_size);

// Writes the part's name (nothing for an empty name or a part without
// extent) in the largest free spot of the part, as red label strokes.
void label(part_p part);
void label(slice_p slice);

// Appends a thin_part_error_t to the part's errors when it has regions
// narrower than about twice the width. Polygon errors propagate.
void check_thinness(part_p part, double width);

// Joins split pieces ("name:1", "name:2" of one slice), then, when the parts
// of the slices fall into more than one group of `joined`, posts
// "warning: ..." and appends a multiple_components_error_t to errors.
void complain_about_multiple_components(const std::vector<slice_p>& slices, union_find_t& joined,
                                        std::vector<error_p>& errors);

// One dowel through a run of consecutive slices.
struct dowel {
  Vec2 position;
  int first_slice = 0, last_slice = 0;
  std::map<int, int> slice_parts;  // slice index -> part index, home slice excluded
  part_p home_part;
};

// Slice index -> part indices that may hold a dowel.
using dowel_candidates_t = std::map<int, std::set<int>>;

// From slice start, walks by step (stopping after one slice when step is
// 0) and records for each slice the first part wholly containing the
// square; stops at the list's end or at a slice without one. Entries
// already in result stay.
void sweep(int start, int step, std::map<int, int>& result, const std::vector<slice_p>& slices, box_t<2> square);

// One dowel per point of "dowel_points" whose square (point +- half_size)
// lies wholly inside parts of two or more consecutive slices; appended to
// out. A point closer than the square's side (the hole's diameter) to a
// dowel in out is merged into that dowel, with a message, instead of
// cutting a second, overlapping hole. Slices and parts are not changed.
void manual_dowel(std::vector<slice_p>& slices, const prop_manager& props, dowel_candidates_t candidates,
                  Vec2 half_size, std::vector<dowel>& out);

// The dowel size rules of stacked slices.
struct dowel_size_t {
  double diameter = 0;    // D: 0.2756 for 6 sides, else "dowel_diameter", raised for flat dowels
  int sides = 16;         // hole kind after the flat-dowel rule (12 may become 13)
  double hole = 0;        // D + "kerf"
  double tool_radius = 0; // "tool_diameter" / 2; below 1e-6 no dogbones
  double stock_depth = 0;
  double kerf = 0;
  double border_tolerance = 0;  // "dowel_border_tolerance": thinnest wall a hole may leave
};
// Throws std::invalid_argument for more than 1024 sides.
dowel_size_t dowel_size(const prop_manager& props);
// The clockwise hole outline of one dowel at centre.
std::vector<Vec2> dowel_hole(const dowel_size_t& size, Vec2 centre);
// Joins every dowel's parts in `joined`, then cuts each dowel's hole (green,
// no bridge) into its parts and appends its position to their biscuit points.
// A hole leaving a wall thinner than the border tolerance to the part's
// outline or another hole is warned about and recorded on the part
// (dowel_wall_error_t).
void cut_dowel_holes(std::vector<slice_p>& slices, const std::vector<dowel>& dowels, const dowel_size_t& size,
                     union_find_t& joined);

}  // namespace slicer
}  // namespace plyvex
