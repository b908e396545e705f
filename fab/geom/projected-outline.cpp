#include "fab/geom/projected-outline.h"

#include <algorithm>

#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/plane.h"
#include "fab/geom/polygon-boolean.h"
#include "fab/geom/polygon.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

namespace {

// Outline edges shorter than this (in plane units) are dropped.
constexpr double shortest_edge = 1e-6;
// Loops of at most this signed area are dropped after the clean-up.
constexpr double smallest_area = 1e-7;

Vec3 unit_or_x(const Vec3& v) {
  const double m = v.magnitude();
  return m > 0 ? v / m : Vec3(1, 0, 0);
}

// The face's normal by the right-hand rule over its corners, unit length.
Vec3 face_direction(const vorn::TriMesh& mesh, OpenMesh::FaceHandle f) {
  const auto v = mesh.vertex_handles(f);
  const Vec3 a = mesh.point(v[0]), b = mesh.point(v[1]), c = mesh.point(v[2]);
  return unit_or_x(vorn::cross(b - a, c - a));
}

}  // namespace

std::vector<std::vector<Vec2>> get_projected_outline(const vorn::TriMesh& mesh, const Vec3& o, const Vec3& N,
                                                     const Vec3& V) {
  // 1. The plane frame.
  const Vec3 b = unit_or_x(V), a = unit_or_x(vorn::cross(V, N));
  const plane_t plane(o, N);
  auto to_2d = [&](const Vec3& p) {
    const Vec3 d = (N.magnitude() > 0 ? project_onto_plane(plane, p) : p) - o;
    return Vec2(vorn::dot(a, d), vorn::dot(b, d));
  };
  // 2-4. Edges between a face turned away from N and one that is not.
  std::vector<segment_t<2>> edges;
  for (auto e : mesh.edges()) {
    const auto h = mesh.halfedge_handles(e);
    const auto f = mesh.face_handles(e);
    if (!f[0].is_valid() || !f[1].is_valid()) throw nonclosed_error("cannot compute outline of non-closed mesh");
    const bool away0 = vorn::dot(face_direction(mesh, f[0]), N) < 0;
    const bool away1 = vorn::dot(face_direction(mesh, f[1]), N) < 0;
    if (away0 == away1) continue;
    const Vec2 p = to_2d(mesh.point(mesh.from_vertex_handle(h[0]))), q = to_2d(mesh.point(mesh.to_vertex_handle(h[0])));
    if ((q - p).magnitude() > shortest_edge) edges.emplace_back(p, q);
  }
  if (edges.empty()) return {};
  // 5-6. Loops, each counter-clockwise.
  std::vector<std::vector<Vec2>> loops = lines_to_polygons<2>(edges);
  for (auto& loop : loops)
    if (signed_poly_area(loop) < 0) std::reverse(loop.begin(), loop.end());
  // 7-9. Cleaned, slivers dropped, united.
  loops = remove_self_intersections(loops);
  loops.erase(std::remove_if(loops.begin(), loops.end(),
                             [](const std::vector<Vec2>& loop) { return signed_poly_area(loop) <= smallest_area; }),
              loops.end());
  return polygon_union(loops);
}

}  // namespace plyvex
