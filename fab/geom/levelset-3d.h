// Sparse signed or unsigned distance fields on a cubic grid, held only near
// a surface, and the operations on them: fast marching, narrow band, offset,
// redistancing, smoothing and extraction of an iso level as a closed mesh.
//
// Cell c (integer coordinates) lies at origin + grid_spacing * c. A signed
// field is negative inside a closed mesh and positive outside; an unsigned one
// is positive everywhere. A value v lies on the positive side when v > 0, on
// the negative side otherwise (0 and NaN included).
//
// Every level set jitters its origin by a tiny random offset drawn from the
// generator of the run in force (mt19937 seeded with 0, fab/geom/run-state.h),
// so the grids a run builds depend only on the order in which it builds them.
//
// Progress lines are posted (fab/base/console.h), each prefixed with the
// source location of the statement that writes it.
//
// Construction from a mesh, the narrow band, offset and extraction spread
// their work over the run's threads (worker_threads(), fab/geom/run-state.h);
// their results are the same for any number of threads.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/hash.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// Integer coordinates of a grid point ("cell").
using Coords = vorn::Vec3i;
// A set of cells; operations that fill one insert and never clear it first.
using cell_set_t = std::unordered_set<Coords, vorn::Hasher>;

// Whether two values lie on the same side: (a > 0) == (b > 0).
inline bool same_sign(double a, double b) { return (a > 0) == (b > 0); }
// Side test of a marching direction: v > 0 for 1, !(v > 0) for -1.
template <int sign>
bool same_sign(double v) {
  static_assert(sign == 1 || sign == -1, "a marching direction is 1 or -1");
  if constexpr (sign == 1) return v > 0;
  else return !(v > 0);
}

// One grid edge (its lower cell and axis 0, 1 or 2) with the vertex made on
// it during extraction. Equality and hash ignore the vertex.
struct edge_t {
  Coords cell;
  int axis = 0;
  OpenMesh::VertexHandle vertex;

  bool operator==(const edge_t& o) const { return cell == o.cell && axis == o.axis; }
  size_t hash() const { return vorn::Hasher()(cell) + size_t(axis); }
};

// Equality functor for join_segments: compares with ==.
struct equal {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a == b;
  }
};

// Joins segments (each a list of elements) into chains where the last
// element of one equals the first of the next; each segment is used once, in
// index order. With allow_reverse a segment may also join reversed. Closed
// loops come out with their first element repeated at the end.
template <class T, class Eq = equal>
std::vector<std::vector<T>> join_segments(const std::vector<std::vector<T>>& segments, bool allow_reverse,
                                          Eq eq = Eq());

class levelset_t {
 public:
  using grid_t = std::unordered_map<Coords, double, vorn::Hasher>;

  grid_t grid;               // values of the cells that have one
  vorn::Vec3 origin;         // position of cell (0, 0, 0)
  double grid_spacing;       // edge length h of a grid cube
  double inv_grid_spacing;   // 1 / h
  double max_distance = 0;   // half-width of the band held around the zero level

  // Distance field of the mesh, signed or unsigned, on the cells of a band
  // of half-width max_distance around the surface (negative: 1.001 sqrt(3) h).
  // A signed field recomputes the mesh's face and vertex normals. A band not
  // wider than sqrt(3) h is a failed assertion.
  levelset_t(vorn::TriMesh& mesh, const double& h, bool is_signed, double max_distance = -1);
  // An empty field of spacing h, to be filled by initialize_seed.
  explicit levelset_t(const double& h);

  // Fills the empty grid from the mesh (the mesh constructor calls it).
  void initialize(vorn::TriMesh& mesh, bool is_signed, double max_distance);
  // Stores the seeds and marches outward from them up to `bound`: an unsigned
  // distance from the seed cells (negative max_distance: 2.285457050376173 h).
  void initialize_seed(const cell_set_t& seeds, double bound, double max_distance = -1);

  // Rebuilds the positive (sign 1) or negative (sign -1) side from the seeds
  // by fast marching up to the bound (negative for sign -1). Every seed must
  // hold a value on that side (failed assertion otherwise).
  template <int sign>
  void march(const cell_set_t& seeds, double bound);
  // First-order upwind solution of |grad u| = 1 at cell n from its neighbours.
  template <int sign>
  double stepped_value(const Coords& n) const;

  // Every stored cell into outside (value > iso) or inside (the rest).
  void find_interface(double iso, cell_set_t& inside, cell_set_t& outside) const;
  // The cells on either side of the iso crossing into inside and outside;
  // with rescale their values are divided by their discrete gradient.
  void reinit_interface(double iso, cell_set_t& inside, cell_set_t& outside, bool rescale);

  // (smallest, largest) stored value; (+inf, -inf) for an empty grid.
  std::pair<double, double> grid_range() const;
  // Number of stored values exactly 0.
  size_t grid_nzero() const;

  // Removes the cells farther than max_distance from iso that have no
  // 26-neighbour across iso.
  void narrowband(double iso);
  // Adds x to every value.
  void add_constant(double x);
  // Moves the zero level by d: outward by |d| for d < 0, inward for d > 0.
  // With reinit only the cells next to the zero crossing seed the marching.
  void offset(double d, bool reinit);
  // Rebuilds both sides from the zero crossing up to the bound.
  void redistance(double bound, bool rescale);
  // Adds to `out` the inside cells whose central-difference gradient norm is
  // below the threshold.
  void gradient_zeroes(double threshold, cell_set_t& out) const;
  // n passes, in place: v <- v (1 - w) + w * mean of the face neighbours.
  // A cell without valued neighbours keeps its value.
  void smooth(double weight, int iterations);
  // Debug colouring: every 20th vertex red, the others green (the mesh must
  // carry vertex colours).
  void color_mesh(vorn::TriMesh& mesh) const;
  // The iso level as a new closed mesh whose faces point toward higher
  // values. Throws degeneracy_error when the result has a boundary edge (a
  // crossed cube with a corner outside the band, or a refused face).
  vorn::Ref<vorn::TriMesh> extract_surface(double iso) const;
};

// ---------------------------------------------------------------------------

template <class T, class Eq>
std::vector<std::vector<T>> join_segments(const std::vector<std::vector<T>>& segments, bool allow_reverse, Eq eq) {
  std::vector<std::vector<T>> result;
  std::vector<bool> used(segments.size(), false);
  for (size_t i = 0; i < segments.size(); i++) {
    if (used[i]) continue;
    std::vector<T> chain = segments[i];
    bool joined = true;
    while (joined && !chain.empty()) {
      joined = false;
      for (size_t j = i + 1; j < segments.size() && !joined; j++) {
        const std::vector<T>& s = segments[j];
        if (used[j] || s.empty()) continue;
        if (eq(s.front(), chain.back())) {
          chain.pop_back();
          chain.insert(chain.end(), s.begin(), s.end());
        } else if (allow_reverse && eq(s.back(), chain.back())) {
          chain.pop_back();
          chain.insert(chain.end(), s.rbegin(), s.rend());
        } else if (allow_reverse && eq(s.front(), chain.front())) {
          chain.erase(chain.begin());
          chain.insert(chain.begin(), s.rbegin(), s.rend());
        } else if (eq(s.back(), chain.front())) {
          chain.erase(chain.begin());
          chain.insert(chain.begin(), s.begin(), s.end());
        } else {
          continue;
        }
        used[j] = true;
        joined = true;
      }
    }
    used[i] = true;
    result.push_back(std::move(chain));
  }
  return result;
}

}  // namespace plyvex
