// Cores: a model built from straight, parallel rods. A planar lattice of
// lines, all along the normal of a mounting plane, is laid over the model;
// each line is drilled through it, and the stretches inside the model become
// the pieces of one core. Mounting then makes the physical core: pieces that
// hang free or on strings from the plane ("free", "hung"), or one piece
// lengthened to reach the plane ("pinboard"). For the output type "cutfile"
// every inside piece also becomes a flat strip part, packed onto core stock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/abb-tree.h"
#include "fab/geom/box.h"
#include "fab/geom/errors.h"
#include "fab/geom/layout.h"
#include "fab/geom/plane.h"
#include "fab/geom/segment.h"
#include "vorn/vector.h"

namespace plyvex {

class prop_manager;

// One core: the lattice line it was drilled along, the stretches of that line
// inside the model and, once mounted, its ordered pieces.
class Core_t {
 public:
  // Drills the line through the model's triangles (faces outward). With
  // invert the stretches outside the model are kept instead.
  Core_t(const abb_tree_t<3, 2>& tree, const segment_t<3>& line, bool invert);

  // Rebuilds `pieces`: the drilled stretches with the gaps between them as
  // outside pieces (strings), and a string from the plane to the core's start
  // or from its end back to the plane. With one_sided, only what lies in
  // front of the plane (the side its normal points to) is kept.
  void mount_hung(const plane_t& plane, bool one_sided);
  // Rebuilds `pieces` as one inside piece from the first stretch's start to
  // the last one's end (gaps filled), lengthened to reach the plane.
  void mount_pinboard(const plane_t& plane, bool one_sided);
  // Appends s (from p0 to p1) as one piece, or as two meeting at the mounting
  // plane when the plane crosses it (ends included), and records the mount
  // position there; with one_sided a segment wholly behind the plane is
  // dropped and only the part in front of a crossing plane is kept; with
  // extend the piece is lengthened to the plane when the plane misses it.
  void split_filter_add_segment(const segment_t<3>& s, bool one_sided, bool inside, bool extend);
  // Where the core's line meets the plane, relative to the plane's point, as
  // (d.up, d.(n x up)); neither vector is normalised.
  vorn::Vec2 plane_pos(const plane_t& plane, const vorn::Vec3& up) const;
  // "empty", or per piece "mount; " where the mount lies, "i" or "o", ": ",
  // the length, the units and "; ", and "mount;" after the last piece when
  // the plane lies beyond it. A null units text prints no units.
  std::string text_output(const char* units) const;

  std::vector<std::pair<bool, segment_t<3>>> pieces;  // after mounting; true: inside piece
  segment_t<3> segment;                              // the lattice line, p0 to p1
  std::vector<segment_t<3>> drilled;                 // the stretches inside, by line parameter
  plane_t mount_plane;                               // the plane of the last mounting
  int mount_index = -1;  // the plane lies before this piece (== pieces.size(): after the last); -1 unknown
};

// Replaces each end of s lying behind the plane (positive signed distance)
// by point; true when both ends were replaced.
bool filter_segment(segment_t<3>& s, const vorn::Vec3& point, const plane_t& plane);

// Declares the technique's properties (lattice_type, n_strings, invert,
// one_sided, mount_type, shape and its settings, the mounting and node
// planes, kerf).
void install_one_d_properties(prop_manager& props);

// The lattice lines along the plane's normal that pass through the box: one
// per lattice node c + i a + j b (c the box centre projected onto the plane)
// whose line meets the box, each reaching 1e-6 of the box diagonal (times
// |n|) beyond it at both ends. The node (0, 0) is tested first. Throws
// invalid_input_error when a, b and the normal do not span a lattice (a zero
// or parallel vector), and std::runtime_error when more than max_lines lines
// would be made (estimated before the walk).
std::vector<segment_t<3>> planar_2D_lattice(const plane_t& plane, const box_t<3, double>& box, const vorn::Vec3& a,
                                            const vorn::Vec3& b);
std::vector<segment_t<3>> planar_2D_lattice(const plane_t& plane, const box_t<3, double>& box, const vorn::Vec3& a,
                                            const vorn::Vec3& b, long max_lines);
// About how many lattice lines planar_2D_lattice makes for the box (an upper
// estimate from the box's shadow on the plane and the lattice cell); infinity
// when the vectors span no lattice.
double estimated_line_count(const plane_t& plane, const box_t<3, double>& box, const vorn::Vec3& a,
                            const vorn::Vec3& b);

// One core per line that has a stretch inside the model, in line order.
std::vector<Core_t> drill_cores(const abb_tree_t<3, 2>& tree, const std::vector<segment_t<3>>& lines, bool invert);

// The two lattice vectors of the properties n_strings, lattice_type,
// mount_plane_up and mount_plane_normal for a model of that box. Throws
// property_error for n_strings below 1, an unknown lattice_type, or an up
// vector and normal that span no lattice (either zero, or parallel).
std::pair<vorn::Vec3, vorn::Vec3> core_lattice_vectors(const prop_manager& props, const box_t<3, double>& box);

// Lays the lattice over the model (the tree over its triangles, faces
// outward), drills and mounts the cores (replacing `cores`) and, for the
// output type "cutfile", makes one strip part per inside piece and packs them
// as the only layout of `layouts`. Returns false after printing "core
// computation error: " and the reason (bad lattice settings; more cores
// than max_lattice_points / 100, checked before the lattice is laid) or
// "core filtering error: " (mounting). Exceptions of the strips and their
// packing reach the caller. `errors` is not written.
bool compute_cores(boost::shared_ptr<const abb_tree_t<3, 2>> tree, boost::shared_ptr<prop_manager> props,
                   std::vector<Core_t>& cores, std::vector<error_p>& errors, std::vector<Layout_t>& layouts);

}  // namespace plyvex
