// The flat part: one piece cut from sheet stock. Closed outlines (polygons[0]
// the outer border, the rest its holes) each with a colour and a bridge
// length, engraved label strokes with their colours, and the bookkeeping the
// techniques, the checks and the nesting attach to it. Lengths are model
// units (inches); angles given to rot are radians.
//
// Colours: blue (0,0,1) outer borders as built, green (0,1,0) holes (bridge
// length 0), red (1,0,0) text labels only; a polygon whose colour has a
// negative red component stays in the geometry but is never printed.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/errors.h"
#include "fab/geom/plotter.h"
#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

class part_t;
using part_p = boost::shared_ptr<part_t>;

// An edit left a part in several pieces.
class split_part_error_t : public error_t {
 public:
  std::string str() const override;  // "joinery split part into multiple components"
};

// A label holds bytes the stroke font has no glyph for; they were left blank
// (as wide as the replacement glyph, fab/geom/text.h).
class missing_glyph_error_t : public error_t {
 public:
  explicit missing_glyph_error_t(const std::string& label) : label(label) {}
  // "label \"<label>\" has characters the stroke font lacks (<them>); they
  // are left blank", bytes outside printable ASCII written as \xNN.
  std::string str() const override;
  std::string label;
};

// Regions of a part narrower than the stock can hold.
class thin_part_error_t : public error_t {
 public:
  explicit thin_part_error_t(const std::vector<std::vector<Vec2>>& polygons) : polygons(polygons) {}
  // "part is thin near [[[x,y], ...], ...]", numbers as a stream prints them.
  std::string str() const override;
  std::vector<std::vector<Vec2>> polygons;
};

class part_t {
 public:
  part_t(double gap_spacing, double min_point_spacing);

  // bbox := box of polygons[0] and of every further outer border
  // (counter-clockwise polygon), so of every piece of a part that fell apart;
  // the empty box when the part has no polygon. Holes do not count.
  void bounding_box();
  // Turns polygons and labels counter-clockwise by the angle (radians) about
  // the centre, then recomputes bbox. Nothing else changes.
  void rot(double angle, const Vec2& centre);
  // The same about the centre of bbox as it was before the call.
  void rot(double angle);

  // Appends a polygon with its colour and bridge length and recomputes bbox;
  // a polygon of fewer than 3 points is ignored. Red is refused (internal
  // check "color != Vec3(1,0,0)").
  void install_polygon(const std::vector<Vec2>& polygon, Vec3 color, double gap);
  // Appends the text as red single-stroke label polylines, centred along the
  // direction on the centre point with the baseline through it; capitals
  // are 0.8 height high. An empty text throws std::out_of_range. A text with
  // bytes the font lacks records a missing_glyph_error_t.
  void do_label_at(const std::string& text, Vec2 centre, double height, Vec2 direction);
  // Appends a label polyline with its colour, whatever the colour.
  void add_raw_label(const std::vector<Vec2>& polyline, Vec3 color);

  // Adds material: polygons := their union with `more`. Afterwards every
  // counter-clockwise polygon has the old outer colour and bridge, every other
  // one is a green hole without bridge, the largest polygon is moved to index
  // 0, and more than one outer border records a split_part_error_t. bbox is
  // recomputed. Internal check "polygons.size()".
  void union_polygons(const std::vector<std::vector<Vec2>>& more);
  // Removes material: polygons := polygons minus the cutters, recoloured as
  // union_polygons does. A nonzero min_area keeps only the pieces (outer
  // border minus its holes) of at least that area. bbox is recomputed.
  // Internal checks: a part with a counter-clockwise outer border and only
  // clockwise green holes without bridges.
  void subtract_polygons(const std::vector<std::vector<Vec2>>& cutters, double min_area);
  // Records a thin_part_error_t holding the regions narrower than min_width
  // (where the outline shrunk by min_width turns inside out); the geometry is
  // not changed.
  void check_thinness(double min_width);

  // Draws the part with its bbox minimum corner at offset (turned by angle
  // degrees about it), every length times scale: outlines smallest first,
  // cut with bridges (split_poly) and thinned (thin_poly), stroke kind 1 for
  // an outline inside a larger one; then the labels when asked. Only
  // colours in the set are drawn; internal check
  // "labels.size() == label_colors.size()".
  void print_at(plotter_t& plotter, const Vec2& offset, double angle, double scale, const std::vector<Vec3>& colors,
                bool print_labels) const;

  std::string name;
  std::string group;  // the layout packs each group of equal keys separately
  bool flipped = false;
  double gap_spacing;        // cut length between two bridges when printed
  double min_point_spacing;  // printed points closer than this are merged
  std::vector<std::vector<Vec2>> polygons;
  std::vector<Vec3> colors;         // one per polygon
  std::vector<double> gaps;         // bridge length per polygon; 0 cuts through
  std::vector<std::vector<Vec2>> labels;
  std::vector<Vec3> label_colors;   // one per label polyline
  box_t<2> bbox;                    // of polygons[0] and further outer borders
  Vec2 page_position;               // page position of bbox.min once laid out
  std::unordered_map<size_t, box_t<2>> boxes_of_holes;  // hole index -> its box
  // hole index -> (nested part, its bbox.min relative to the hole box's min)
  std::unordered_map<size_t, std::vector<std::pair<part_p, Vec2>>> parts_in_holes;
  std::vector<error_p> errors;
  std::vector<boost::weak_ptr<part_t>> notch_partners;
  std::vector<Vec2> biscuit_points;
  part_p parent;  // the part this one was split from

 private:
  // Colours and bridges after a Boolean edit; see union_polygons.
  void recolor(const Vec3& outer_color, double outer_gap);
};

// The points turned counter-clockwise by the angle (radians) about the centre.
std::vector<Vec2> rot_vecs(const std::vector<Vec2>& points, double angle, Vec2 centre);
std::vector<std::vector<Vec2>> rot_vecz(const std::vector<std::vector<Vec2>>& polylines, double angle, Vec2 centre);

// One part per outer border with its holes: polygons of area at most 1e-8
// dropped; nesting depth by containment; even depth starts a part (turned
// counter-clockwise, blue, bridge gap_size), odd depth is a hole of its
// parent (clockwise, green, bridge 0).
std::vector<part_p> make_parts(std::vector<std::vector<Vec2>> polygons, double gap_spacing, double gap_size,
                               double min_point_spacing);
// make_parts with the model's spacings and the bridge length of its outer
// border (std::out_of_range when the model has no polygon).
std::vector<part_p> make_parts_like(part_p model, const std::vector<std::vector<Vec2>>& polygons);
// The turn (radians, a multiple of 10 degrees in 0..180) giving the outline
// its smallest upright box that is at least as wide as high; 0 when none is.
double part_best_rot(std::vector<Vec2> outline);

// The strokes of a closed polygon cut every `spacing` by bridges `gap` long,
// walking from the last point through the closing edge first. gap 0 gives
// the closed polygon as one stroke. Throws std::invalid_argument for a
// negative or non-finite length, or one so small that the outline would
// break into more than ten million strokes.
std::vector<std::vector<Vec2>> split_poly(std::vector<Vec2> polygon, double spacing, double gap);
// The polyline without points closer than spacing to the previous kept
// point; the first and last points always stay. Internal check "poly.size()".
std::vector<Vec2> thin_poly(const std::vector<Vec2>& poly, double spacing);

}  // namespace plyvex
