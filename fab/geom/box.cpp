/*
 * Builds two-dimensional boxes from pairs of intervals, folds polylines into their bounding box
 * and prints three-dimensional boxes; results are returned by value and no state is kept.
 */
#include "fab/geom/box.h"

namespace plyvex {

box_t<2> cartesian(const vorn::Box<double>& x, const vorn::Box<double>& y) {
  return box_t<2>(vorn::Vec2(x.min, y.min), vorn::Vec2(x.max, y.max));
}

template <>
box_t<2> cartesian<1, 1>(const box_t<1>& a, const box_t<1>& b) {
  return box_t<2>(vorn::Vec2(a.min.x, b.min.x), vorn::Vec2(a.max.x, b.max.x));
}

template <int d>
box_t<d> bounding_box(const std::vector<std::vector<vorn::Vector<double, d>>>& polylines) {
  box_t<d> b;
  for (const auto& line : polylines)
    for (const auto& p : line) b = b.add(p);
  return b;
}
// The template body is visible only here, so other source files can link just these two
// dimensions.
template box_t<2> bounding_box<2>(const std::vector<std::vector<vorn::Vec2>>&);
template box_t<3> bounding_box<3>(const std::vector<std::vector<vorn::Vec3>>&);

std::ostream& operator<<(std::ostream& out, const box_t<3>& b) {
  return out << "BOX [" << b.min.x << ',' << b.min.y << ',' << b.min.z << "] [" << b.max.x << ',' << b.max.y << ','
             << b.max.z << ']';
}

}  // namespace plyvex
