// Helpers shared by the polygon mesh's units; not part of its interface.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/polymesh.h"
#include "vorn/debug.h"
#include "vorn/vector.h"

namespace plyvex::polymesh_detail {

// Reports a failed check of the polygon mesh with its fixed condition text.
[[noreturn]] inline void check_failed(const char* function, int line, const char* condition) {
  vorn::debug::assertion_failed(function, "fab/geom/polymesh", unsigned(line), condition, nullptr);
}

// v normalised; (1, 0, 0) for a zero or non-finite length.
inline vorn::Vec3 unit_or_x(const vorn::Vec3& v) {
  const double l = v.magnitude();
  return l > 0 && std::isfinite(l) ? v / l : vorn::Vec3(1, 0, 0);
}

// The largest side of a box; 0 for an empty box.
inline double largest_side(const box_t<3>& b) {
  double s = 0;
  for (int i = 0; i < 3; i++) s = std::max(s, b.max[i] - b.min[i]);
  return s;
}

// ---- Planar clustering (polymesh-cluster.cpp): what the library's
// clustering shares with the tests' reference clustering.

// A merged plane whose middle/least eigenvalue ratio is below this is
// ill-conditioned: such candidates are merged last.
constexpr double min_plane_ratio = 10;
// The cost floor, relative to the tolerance: merges better than this all
// rank alike, smaller clusters first.
constexpr double cost_floor_fraction = 1e-2;
// Vertex chunks of the error search: at most this many vertices, and
// chunks smaller than the fill size are poured into their neighbour.
constexpr std::size_t chunk_size = 48;
constexpr std::size_t chunk_fill = 16;

// Moves the vertex chunks of two merged clusters to the merged one: a's
// whole, then b's, small ones filling the last chunk up.
template <class Chunk>
void merge_chunks(std::vector<Chunk>& merged, std::vector<Chunk>& a, std::vector<Chunk>& b) {
  merged.swap(a);
  for (Chunk& c : b) {
    Chunk& last = merged.back();
    if (c.vertices.size() < chunk_fill && last.vertices.size() + c.vertices.size() <= chunk_size) {
      last.vertices.insert(last.vertices.end(), c.vertices.begin(), c.vertices.end());
      last.box = last.box.add(c.box);
    } else {
      merged.push_back(std::move(c));
    }
  }
  std::vector<Chunk>().swap(b);
}

// The fitted plane, and its flatness ratio; a fit without area (degenerate
// triangles only) gives a plane through the first corner that ranks as
// ill-conditioned.
plane_t fit_plane(const plane_fit_t& fit, double* ratio);
// A lower bound of the largest vertex distance of the fitted triangles from
// their fitted plane: the root mean square distance of their area from it
// (the least eigenvalue of the area covariance), less a rounding margin
// relative to the second moments.
double distance_bound(const plane_fit_t& fit, const plane_t& plane);
// The tolerance as a length: a fraction of the mesh box's largest extent
// unless it is absolute already.
double tolerance_length(const vorn::TriMesh& mesh, double tolerance, bool absolute);

}  // namespace plyvex::polymesh_detail
