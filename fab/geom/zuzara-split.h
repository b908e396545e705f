// Splitting of slice parts larger than the sheet: a part that does not fit
// is cut into a grid of pieces, neighbouring pieces locked together by
// dovetail tabs (connectors) in matching sockets. Pieces are named after the
// part with a running number ("name:1", "name:2", ... column by column) and
// both sides of every tab carry the name of the piece across it.
#pragma once

#include <vector>

#include "fab/geom/errors.h"
#include "fab/geom/part.h"
#include "fab/geom/slice.h"
#include "vorn/vector.h"

namespace plyvex {
namespace slicer {

// One dovetail tab across a split line: its root on the line, the unit axis
// vector across the line (towards the higher coordinate) and its length.
struct connector_t {
  Vec2 position;
  Vec2 direction;
  double size = 0;
  // The six-point tab, counter-clockwise: a neck 0.4 size wide reaching
  // 0.01 size behind the line, widening to 1.0 size over the outer 0.6 size.
  std::vector<Vec2> outline() const;
};

// The pieces of one part: the part itself (same object, same name) when its
// box fits the sheet (equality included), else a grid of pieces joined by
// tabs. Throws std::runtime_error "refusing to chop part '<name>' into <nx>
// by <ny> grid" when a grid axis would get no cell or more than 100, and
// std::invalid_argument for a sheet or connector size that leaves no room.
std::vector<part_p> split_part(part_p part, Vec2 sheet_size, double max_connector_size, double kerf);
// The same; when no tab joins some of the pieces to the others (a split line
// with no room for a tab), posts a warning and appends a
// multiple_components_error_t listing the groups of pieces that do hold
// together: the part would fall apart when assembled.
std::vector<part_p> split_part(part_p part, Vec2 sheet_size, double max_connector_size, double kerf,
                               std::vector<error_p>& errors);

// Replaces the slice's part list by the pieces of every part, in order. On
// an exception the slice keeps its unsplit parts.
void split_large_parts(slice_p slice, Vec2 sheet_size, double max_connector_size, double kerf);
void split_large_parts(slice_p slice, Vec2 sheet_size, double max_connector_size, double kerf,
                       std::vector<error_p>& errors);

}  // namespace slicer
}  // namespace plyvex
