// Plates: thick flat parts found in a polygon mesh, and the records of the
// joins and corners between them.
//
// - The records: plate_t (an outline extruded by a thickness), plate_join_t
//   (a straight stretch along which two perpendicular plates meet, with the
//   plate present in each of the four quarters around it) and
//   plate_corner_t (three mutually perpendicular plates meeting), with their
//   text dumps and the extrusion of a plate into a closed polygon mesh.
// - Detection: find_plates, merge_plates, filter_plates, grow_plates and
//   snap_mesh_to_constant_height turn a planar polygon mesh into plates;
//   prepare_pmesh and extract_plates run them as one extraction.
// - The plate set: the plates of a model with their joins and corners.
// - The assembly order: disassemble takes the finished plates (or their
//   solids) apart one group at a time; read backwards it puts them together.
// - The small tests the plate code relies on: the order of a join's corners,
//   whether a plate's outline goes on beyond a band, and whether a plate
//   stays clear of a second plate's slab.
//
// Coordinates: a plate's plane point lies on its normal, so an outline point
// (x, y) stands for plane.p + x a1 + y a2 (a1, a2 the columns of `axes`) and
// a coordinate along an in-plane direction d is the same in space (X . d)
// and in the plate's 2D frame.
//
// Implemented in plate.cpp (the records), plate-extract.cpp (the polygon mesh
// prepared), plate-detect.cpp (detection, growth and snapping), plate-set.cpp
// (the plate set), plate-disassemble.cpp (the assembly order).
#pragma once

#include <array>
#include <boost/shared_ptr.hpp>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fab/base/mat.h"
#include "fab/geom/box.h"
#include "fab/geom/intervals.h"
#include "fab/geom/plane.h"
#include "fab/geom/polymesh.h"
#include "vorn/box.h"
#include "vorn/hash.h"
#include "vorn/vector.h"

namespace plyvex {

template <int d, int s>
class abb_tree_t;

struct plate_corner_t;
struct plate_set_t;
using plate_set_p = boost::shared_ptr<plate_set_t>;

struct plate_or_join_t {
  virtual ~plate_or_join_t() = default;
};

// A plate: its lower face's plane (normal n pointing into the plate), its
// in-plane frame (columns a1 and a2, a1 x a2 = n), its thickness along n and
// its outline loops in the frame's coordinates, the first the outer border
// (counter-clockwise), the others holes (clockwise).
struct plate_t : plate_or_join_t {
  int id = 0;
  plane_t plane;
  mat_t<3, 2> axes;
  double height = 0;
  std::vector<std::vector<vorn::Vec2>> polygons;

  plate_t() = default;
  // Copies the arguments; the plane's point becomes n (n . p), n as given.
  plate_t(int id, const plane_t& plane, const mat_t<3, 2>& axes, double height,
          const std::vector<std::vector<vorn::Vec2>>& polygons);

  plane_t mid_plane() const;    // the plane moved by height / 2 along n
  plane_t upper_plane() const;  // the plane moved by height along n
  // Bounds of every outline vertex on both faces; the empty box without any.
  box_t<3> box() const;
  // Smallest and largest X . d over those points; empty without polygons.
  vorn::Box<double> projection(const vorn::Vec3& d) const;
  // Posts a line naming the plate and a back trace when the outline has a
  // nearly straight corner (sin below 1e-4) or an edge shorter than 1e-5 of
  // its extent. Never throws, never changes the plate.
  void check(const std::string& name) const;
  // The plate as a closed polygon mesh with the plate's id: face 0 the lower
  // face, face 1 the upper face, then one side quad per outline edge. A
  // plate without outline fails the polygon mesh's own check.
  polymesh_p mesh() const;
};
using plate_p = boost::shared_ptr<plate_t>;

// Two perpendicular plates A and B (A the smaller id) along a common line.
// Slot k holds the plate that extends from the line in direction q_k:
// q0 = -n_B, q1 = +n_A, q2 = +n_B, q3 = -n_A (each a quarter turn about the
// axis from the one before); slots 0 and 2 can hold only A, 1 and 3 only B.
struct plate_join_t : plate_or_join_t {
  vorn::Vec3 axis;                        // n_A x n_B; (0, 0, 0) for a new join
  vorn::Box<double> box;                  // extent along the axis (X . axis); empty for a new join
  vorn::Vector<plate_p, 4> plates;        // empty slots null
  std::pair<double, double> range{0, 0};  // free for the joinery; copied unchanged
  // Corners closing the join at box.min (ends[0]) and box.max (ends[1]);
  // null for an open end. Not owning: the plate set's corner list owns them.
  std::array<plate_corner_t*, 2> ends{{nullptr, nullptr}};
  // Corners strictly inside a join that was kept whole (not owning).
  std::vector<plate_corner_t*> middles;

  plate_join_t() = default;
  plate_join_t(const plate_join_t&) = default;  // every field, the corner pointers as they are
  plate_join_t& operator=(const plate_join_t&) = default;

  // The set slots in slot order, each plate once.
  std::vector<plate_p> unique_plates() const;
  // The other of the join's two plates (the first one when p is neither);
  // a join without exactly two plates fails the check "unique.size() == 2".
  plate_p other(const plate_p& p) const;
  bool is_trivial() const;  // both ends the same corner
  bool is_x() const;        // not trivial, all four slots set
  bool is_t() const;        // not trivial, a slot empty, one plate on both sides
  bool is_edge() const;     // not trivial, each plate on one side at most
  bool is_split() const;    // opposite slots hold two different plates
  // The plate that ends at a T join; fails the check "is_t()" on any other
  // join.
  plate_p t_base() const;
};
using plate_join_p = boost::shared_ptr<plate_join_t>;

// Three plates meeting at a corner, in increasing id order, and the joins
// that run into it.
struct plate_corner_t {
  vorn::Vector<plate_p, 3> plates;
  std::vector<plate_join_p> joins;
  // Along the axis, the stretch between the lower and the upper face of the
  // first plate whose normal is parallel to it (|axis x n|^2 < 1e-8),
  // smaller end first. Throws std::runtime_error
  // "plate_corner_t::box: got nonorthogonal axis" when none is.
  vorn::Box<double> box(const vorn::Vec3& axis) const;
};
using plate_corner_p = boost::shared_ptr<plate_corner_t>;

// Text dumps for diagnostics ("plate: ", "plate join: ", "corner:").
std::ostream& operator<<(std::ostream& out, const plate_p& plate);
std::ostream& operator<<(std::ostream& out, const plate_join_p& join);
std::ostream& operator<<(std::ostream& out, const plate_corner_p& corner);

// Plates with the joins and corners between them. The set shares the
// caller's plates and owns its joins and corners; a join's corner pointers
// stay valid while the set's corner list holds the corners. Destroyed
// corners first, then joins, then plates (records shared elsewhere live on).
struct plate_set_t {
  std::vector<plate_p> plates;
  std::vector<plate_join_p> joins;
  std::vector<plate_corner_p> corners;

  plate_set_t() = default;
  // Finds the joins of every perpendicular pair (|n_A . n_B| <= 1e-4) and
  // the corners of every three mutually joined plates whose slabs meet;
  // joins leave open (no ends, no middles). A common stretch where a plate
  // goes on to neither side of the other fails the check "count0 && count1".
  explicit plate_set_t(const std::vector<plate_p>& plates);
  plate_set_t(const plate_set_t&) = delete;
  plate_set_t& operator=(const plate_set_t&) = delete;
  ~plate_set_t();

  // Closes every join with the corners along it, cutting it into one join
  // per pair of neighbouring corners (open ends where no corner closes it);
  // joins in `keep` stay whole with their inner corners as middles. Every
  // corner then lists exactly the joins that reference it. Call once per set.
  void split_joins();
  void split_joins(const std::unordered_set<plate_join_p, vorn::Hasher>& keep);
  // A new set of copies of every plate, join and corner, linked among
  // themselves as the originals are.
  plate_set_p copy() const;
};

// Orders a join's corners by the middle of their thickness stretch along
// the join's axis (std::sort; equal middles keep no defined order).
struct corner_order {
  vorn::Vec3 axis;
  explicit corner_order(const vorn::Vec3& a) : axis(a) {}
  bool operator()(const plate_corner_p& a, const plate_corner_p& b) const;
};

// The stretches along d (a unit vector in the plate's frame), within the
// box's x range, over which the plate's outline goes on just beyond the box
// (box y measured along the left perpendicular of d) on the given side:
// +1 below the box, -1 above it. A side other than +-1 fails the check
// "abs(side) == 1".
interval_set plate_continuation_range(const plate_p& plate, vorn::Vec2 d, const box_t<2>& box, double side);
// Whether those stretches add up to more than 1e-4 x the plate's height.
bool plate_continues(const plate_p& plate, vorn::Vec2 d, const box_t<2>& box, double side);

// False when the plate has a point column whose top lies below, and one
// whose bottom lies above, the slab of a second plate (lower face `plane`,
// thickness `thickness`) shrunk by 1e-4 x thickness on both sides: the
// plate then overlaps that slab. A plate without outline is outside.
bool plate_outside_planes(const plate_p& plate, plane_t plane, double thickness);

// ------------------------------------------------------------ detection

// Every face with an opposite parallel face a little behind it, all its
// edges at right angles, gives the plates of the overlap of the two faces
// (each part at least height^2 in area), ids 0, 1, ... in creation order.
// Both faces of one slab give plates of the same orientation (chosen by a
// reference direction drawn from mt19937 seeded 6322). Posts four count
// lines. Throws std::runtime_error "plate: failed to find plane axes" or
// "plate::distinct_vector: failed to find a vector different from all
// plane normals". A mesh without such faces gives no plates.
std::vector<plate_p> find_plates(const polymesh_t& mesh);
// (depth, face) candidates: depths within a ratio of 1.0001 count as equal
// and go by face id.
bool fuzzy_less(const std::pair<double, pm_face_t*>& a, const std::pair<double, pm_face_t*>& b);
// Coincident, overlapping plates united (the first one's id kept); every
// input plate's polygons are simplified in place. Posts the count.
std::vector<plate_p> merge_plates(const std::vector<plate_p>& plates);
// Sorts by height_less and removes, in place, every plate whose volume lies
// more than `fraction` inside the perpendicular plates overlapping it.
// Posts the count.
void filter_plates(std::vector<plate_p>& plates, double fraction);
// Thinner first (heights within a ratio of 1.0001 count as equal), then by id.
bool height_less(const plate_p& a, const plate_p& b);
// Grows every plate's outline, in place, through the slabs of the
// perpendicular plates it abuts, as far as the mesh's material goes.
void grow_plates(const polymesh_t& mesh, const std::vector<plate_p>& plates);
// One plate's growth against `others` (restricted to their outlines when
// `restrict`), inside the mesh section of the triangle tree. A plate whose
// first polygon has fewer than three points fails the check
// "plate->polygons.at(0).size() > 2"; a mid-plane that misses the mesh
// throws std::runtime_error "grow_plate: failed to find component".
void grow_plate(const abb_tree_t<3, 2>& tree, plate_p plate, const std::vector<plate_p>& others, bool restrict);
// Moves the faces of the mesh under each plate's two faces so that every
// plate becomes `height` thick; a face claimed by two plates throws
// std::runtime_error "snap_mesh_to_constant_height: tried to shift the same
// plane twice" and leaves the mesh as it was. Empties the mesh's position
// cache.
void snap_mesh_to_constant_height(polymesh_t& mesh, const std::vector<plate_p>& plates, double height);
// The box's corners (min.x, min.y), (max.x, min.y), (max.x, max.y),
// (min.x, max.y), each (u, v) mapped to u axis + v (-axis.y, axis.x).
std::vector<vorn::Vec2> axis_rect(vorn::Vec2 axis, const box_t<2>& box);

// ----------------------------------------------------------- extraction

// A cleaned copy of the mesh: short edges collapsed (when collapse_length
// > 0), nearly right angles made right, adjacent parallel faces merged and
// nearly coplanar parallel faces put into one plane. `mesh` is not changed;
// a null mesh throws invalid_input_error.
polymesh_p prepare_pmesh(polymesh_p mesh, double collapse_length, double dot_tolerance, double parallel_tolerance,
                         double coplanar_tolerance);
// The plates of the mesh: find, merge, filter (covered fraction
// `tolerance`), grow and merge again, stopping after stage `level` (1 to 4;
// any other level runs every stage and renumbers the plates 0, 1, ...).
// With `snap`, the mesh is first snapped so that the plates get thickness
// `height` and the plates are found again. Throws geometry_error when the
// mesh holds no plate (no face with an opposite parallel face behind it).
std::vector<plate_p> extract_plates(polymesh_t& mesh, int level, bool snap, double height, double tolerance);

// ------------------------------------------------------ assembly order

// One step of taking a model apart: the ids of the solids removed together
// (increasing) and the unit direction they move out in. Read backwards the
// steps are the assembly order.
using assembly_steps_t = std::vector<std::pair<std::vector<int>, vorn::Vector<double, 3>>>;

namespace plate_joinery {

// The steps that take the solids apart, each time the smallest group that
// can move out in one straight direction without running into (or
// sweeping through) another solid still in its group, preferring groups
// clear of the rest and directions away from the assembly's centre. Solids
// that cannot be separated are left out of the steps; solids that overlap
// (as grown plates do before their joints are cut) block each other
// wherever one would carry its overlap further into the other. The plate
// form takes each plate's solid (plate_t::mesh).
assembly_steps_t disassemble(const std::vector<polymesh_p>& solids);
assembly_steps_t disassemble(const std::vector<plate_p>& plates);
// Volume-weighted mean of the solids' centroids; (0, 0, 0) when the
// volumes add up to 0.
vorn::Vec3 group_center(const std::unordered_map<polymesh_p, double, id_hash>& volumes,
                        const std::unordered_map<polymesh_p, vorn::Vec3, id_hash>& centroids,
                        const std::vector<polymesh_p>& solids);
// The number of steps that free exactly one solid.
int freed(const assembly_steps_t& steps);
// Whether `moving`, carried without end along the unit `direction`, runs
// into `still`: somewhere their shadows across the direction overlap and
// still's surface lies ahead of moving's, both beyond `tolerance` (a length;
// areas beyond its square).
bool sweep_collides(const polymesh_t& moving, const polymesh_t& still, const vorn::Vec3& direction, double tolerance);

}  // namespace plate_joinery

}  // namespace plyvex
