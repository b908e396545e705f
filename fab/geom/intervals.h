// Sets of closed intervals on a line, as vectors of 1D boxes. Normal form:
// sorted, disjoint except for shared end points, every interval longer than
// zero. The Boolean operations sweep the end points counting depth; they
// return normal form and keep intervals that only touch apart.
#pragma once

#include <vector>

#include "vorn/box.h"
#include "vorn/vector.h"

namespace plyvex {

using interval_set = std::vector<vorn::Box<double>>;

// Parameters (x - o) . v of the points, sorted and paired: [t0,t1], [t2,t3]...
// The number of points must be even (failed assertion otherwise).
interval_set points_to_intervals(const std::vector<vorn::Vec2>& points, vorn::Vec2 o, vorn::Vec2 v);
// o + min v, o + max v for each interval.
std::vector<vorn::Vec2> intervals_to_points(const interval_set& s, vorn::Vec2 o, vorn::Vec2 v);

// Normal form of one set; union and intersection of two normal-form sets.
interval_set intervals_union(const interval_set& a);
interval_set intervals_union(const interval_set& a, const interval_set& b);
interval_set intervals_intersection(const interval_set& a, const interval_set& b);
// a minus b (both in normal form); results end exactly at b's end points.
interval_set intervals_difference(const interval_set& a, const interval_set& b);

double intervals_length(const interval_set& s);
// Mirror image about 0 ([a,b] -> [-b,-a], order reversed); not the complement.
interval_set intervals_negate(const interval_set& s);
// Every interval grown by r on both sides, overlaps merged.
interval_set intervals_thicken(const interval_set& s, double r);

}  // namespace plyvex
