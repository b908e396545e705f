// Plates: thick flat parts found in a polygon mesh, and the records of the
// joins and corners between them. This unit holds the plate records and the
// small tests the plate code relies on: the order of a join's corners, whether
// a plate's outline goes on beyond a band, and whether a plate stays clear of
// a second plate's slab.
#pragma once

#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/mat.h"
#include "fab/geom/box.h"
#include "fab/geom/intervals.h"
#include "fab/geom/plane.h"
#include "vorn/box.h"
#include "vorn/vector.h"

namespace plyvex {

struct plate_or_join_t {
  virtual ~plate_or_join_t() = default;
};

// A plate: its lower face's plane (unit normal), its in-plane frame (columns
// u and v), its thickness along the normal and its outline loops in the
// frame's coordinates: (x, y) lies at plane.p + x u + y v.
struct plate_t : plate_or_join_t {
  int id = 0;
  plane_t plane;
  mat_t<3, 2> axes;
  double height = 0;
  std::vector<std::vector<vorn::Vec2>> polygons;
};
using plate_p = boost::shared_ptr<plate_t>;

// Three plates meeting at a corner.
struct plate_corner_t {
  vorn::Vector<plate_p, 3> plates;
  // Along the axis, the stretch between the lower and the upper face of the
  // first plate whose normal is parallel to it (|axis x n|^2 < 1e-8),
  // smaller end first. Throws std::runtime_error
  // "plate_corner_t::box: got nonorthogonal axis" when none is.
  vorn::Box<double> box(const vorn::Vec3& axis) const;
};
using plate_corner_p = boost::shared_ptr<plate_corner_t>;

// Two to four plates along a common line.
struct plate_join_t : plate_or_join_t {
  vorn::Vec3 axis;                   // direction of the join line
  vorn::Box<double> box;             // extent of the join along the axis
  vorn::Vector<plate_p, 4> plates;   // empty slots null
  std::pair<double, double> range{0, 0};
  std::vector<double> middles;       // two fewer than the join has corners
};
using plate_join_p = boost::shared_ptr<plate_join_t>;

// Plates with the joins and corners between them; destroyed corners first,
// then joins, then plates (records shared elsewhere live on).
struct plate_set_t {
  std::vector<plate_p> plates;
  std::vector<plate_join_p> joins;
  std::vector<plate_corner_p> corners;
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

}  // namespace plyvex
