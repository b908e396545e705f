#include "fab/geom/board-solids.h"

#include <algorithm>
#include <cmath>

namespace plyvex {

namespace {

using vorn::Vec3;

// Corner tolerance: this fraction of the largest extent of the planes' points.
constexpr double corner_tolerance_fraction = 1e-6;
// Triples whose normals' triple product is below this meet in no point.
constexpr double min_triple_product = 1e-5;
// Singular values below this count as zero when three planes are solved.
constexpr double solve_tolerance = 1e-10;

double corner_tolerance(const std::vector<plane_t>& planes) {
  if (planes.empty()) return 0;
  Vec3 lo = planes[0].p, hi = planes[0].p;
  for (const plane_t& pl : planes)
    for (int i = 0; i < 3; i++) {
      lo[i] = std::min(lo[i], pl.p[i]);
      hi[i] = std::max(hi[i], pl.p[i]);
    }
  return corner_tolerance_fraction * std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
}

}  // namespace

Vec3 plane_frame_x(const Vec3& n) {
  const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
  Vec3 e;
  if (ax < ay && ax < az) e = Vec3(1, 0, 0);
  else if (ay <= ax && ay < az) e = Vec3(0, 1, 0);
  else e = Vec3(0, 0, 1);
  const Vec3 x = cross(n, e);
  const double length = x.magnitude();
  return length > 0 ? x / length : Vec3(1, 0, 0);
}

std::vector<triangle_t<3>> triangulate_halfspace_intersection(const std::vector<plane_t>& planes) {
  // 1. Tolerance.
  const double eps = corner_tolerance(planes);
  const size_t n = planes.size();
  // 2. Corners: triples of planes meeting in a point no other plane excludes.
  std::vector<Vec3> corners;
  std::vector<std::vector<int>> on_plane(n);
  for (size_t a = 0; a < n; a++)
    for (size_t b = a + 1; b < n; b++)
      for (size_t c = b + 1; c < n; c++) {
        if (std::abs(dot(planes[a].n, cross(planes[b].n, planes[c].n))) < min_triple_product) continue;
        const Vec3 x = intersect_planes({planes[a], planes[b], planes[c]}, solve_tolerance, nullptr);
        bool outside = false;
        for (size_t k = 0; k < n && !outside; k++)
          outside = k != a && k != b && k != c && dot(x - planes[k].p, planes[k].n) > eps;
        if (outside) continue;
        const int m = int(corners.size());
        corners.push_back(x);
        for (size_t i : {a, b, c}) on_plane[i].push_back(m);
      }
  // 3. Faces: each plane's corners counter-clockwise about its normal, as a fan.
  std::vector<triangle_t<3>> result;
  for (size_t i = 0; i < n; i++) {
    std::vector<int>& list = on_plane[i];
    if (list.size() < 3) continue;
    Vec3 centre;
    for (int m : list) centre += corners[size_t(m)];
    centre /= double(list.size());
    const Vec3 X = plane_frame_x(planes[i].n), Y = cross(planes[i].n, X);
    auto angle = [&](int m) {
      const Vec3 d = corners[size_t(m)] - centre;
      return std::atan2(dot(d, Y), dot(d, X));
    };
    std::sort(list.begin(), list.end(), [&](int p, int q) { return angle(p) < angle(q); });
    for (size_t j = 2; j < list.size(); j++)
      result.push_back(triangle_t<3>(corners[size_t(list[0])], corners[size_t(list[j - 1])], corners[size_t(list[j])]));
  }
  return result;
}

vorn::Ref<vorn::TriMesh> fab_to_om(const std::vector<triangle_t<3>>& triangles) {
  vorn::Ref<vorn::TriMesh> mesh = vorn::new_<vorn::TriMesh>();
  for (const triangle_t<3>& t : triangles) {
    const auto a = mesh->add_vertex(t.p0), b = mesh->add_vertex(t.p1), c = mesh->add_vertex(t.p2);
    mesh->add_face(a, b, c);
  }
  return mesh;
}

}  // namespace plyvex
