/*
 * Cuts a vertex loop into triangles by recursion: fill picks the highest-rated diagonal, splits
 * the loop there and calls itself on both halves until add_triangle receives three vertices. The
 * levels share one triangulation_t, whose references lead to the mesh, the caller's rating object
 * and the result list. The halfedge overload turns its loop into vertices and joins the same path.
 */
#include "fab/geom/triangulate-face.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"

namespace plyvex {

using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;
using vorn::TriMesh;

EdgePriority::~EdgePriority() = default;

namespace {

using loop_t = std::vector<VertexHandle>;

struct triangulation_t {
  TriMesh& mesh;
  EdgePriority& rating;
  bool verbose;
  int stride;
  std::vector<FaceHandle>& result;

  int fill(const loop_t& v);
  int add_triangle(const loop_t& v);
};

void print_indices(std::ostream& out, const std::vector<int>& xs) {
  out << '[';
  for (size_t i = 0; i < xs.size(); i++) out << (i ? ", " : "") << xs[i];
  out << ']';
}

int triangulation_t::add_triangle(const loop_t& v) {
  // A triangle over a repeated or unknown vertex would break the mesh: the
  // mesh refuses it like any other face it cannot take.
  const int n = int(mesh.n_vertices());
  bool usable = v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
  for (VertexHandle x : v) usable = usable && x.idx() >= 0 && x.idx() < n;
  const FaceHandle f = usable ? mesh.add_face(v[0], v[1], v[2]) : FaceHandle();
  if (f.is_valid()) {
    result.push_back(f);
    return 1;
  }
  if (verbose)
    post_text(stream_text("inserting face [", v[0].idx(), ", ", v[1].idx(), ", ", v[2].idx(), "] failed.\n"));
  return 0;
}

int triangulation_t::fill(const loop_t& v) {
  const int n = int(v.size());
  if (n == 3) return add_triangle(v);
  if (n > max_triangulated_loop || n < 3) return 0;

  // 1. The best diagonal; polygon edges are never rated, ties keep the first.
  const int step = stride < 0 ? 1 : std::max(1, n / stride);
  double best = -1;
  int a = -1, j = -1;
  // Neighbours form no diagonal, so t starts at s + 2, and for s = 0 it stops at n - 2 because the
  // closing edge joins n - 1 to 0. With n = 5 and step 1 this rates 0-2, 0-3, 1-3, 1-4 and 2-4.
  for (int s = 0; s < n - 1; s += step)
    for (int t = s + 2; t <= (s == 0 ? n - 2 : n - 1); t++) {
      const double p = rating.priority(&v[s], &v[t]);
      if (p >= 0 && p > best) {
        best = p;
        a = s;
        j = t;
      }
    }
  if (a < 0) return 0;

  // 2. A vertex that recurs: split at its nearest pair of occurrences that
  // are at least two positions apart.
  std::vector<int> as, js;
  for (int i = 0; i < n; i++) {
    if (v[i] == v[a]) as.push_back(i);
    if (v[i] == v[j]) js.push_back(i);
  }
  int gap = n;
  for (int x : as)
    for (int y : js) {
      const int d = std::abs(x - y);
      if (d >= 2 && d < gap) {
        gap = d;
        a = std::min(x, y);
        j = std::max(x, y);
      }
    }

  // 3. The two halves: V[0..a] + V[j..n-1], and V[a..j].
  loop_t first(v.begin(), v.begin() + a + 1);
  // Both ends of the diagonal go to each half, so with d = j - a the sizes are n - d + 1 and d +
  // 1. As d lies between 2 and n - 2, both are at least 3 and below n, which ends the recursion: n
  // = 6 and d = 2 give 5 and 3.
  first.insert(first.end(), v.begin() + j, v.end());
  const loop_t second(v.begin() + a, v.begin() + j + 1);
  if (verbose) {
    post_text(stream_text("splitting at edge ", v[a].idx(), " -- ", v[j].idx(), " with priority ", best, ", new sizes ", first.size(), " and ", second.size(), "\n"));
    std::ostringstream text;
    text << "  boundary indices: ";
    print_indices(text, as);
    text << " and ";
    print_indices(text, js);
    text << ", chose " << a << " and " << j << "\n";
    post_text(text.str());
  }
  // Below the top level these pointers lead into a half that lives only while it is being filled,
  // so a rating object has to copy any handle it wants to keep.
  rating.notify_split(&v[a], &v[j]);
  const int count = fill(first);
  return count + fill(second);
}

}  // namespace

std::vector<FaceHandle> triangulate_face(TriMesh& mesh, const std::vector<VertexHandle>& loop, EdgePriority& priority,
                                         bool verbose, int stride) {
  // fill divides the loop size by the stride.
  if (stride == 0) throw invalid_input_error("triangulate_face: the stride must not be 0");
  std::vector<FaceHandle> result;
  triangulation_t run{mesh, priority, verbose, stride, result};
  run.fill(loop);
  return result;
}

std::vector<FaceHandle> triangulate_face(TriMesh& mesh, const std::vector<OpenMesh::HalfedgeHandle>& loop,
                                         EdgePriority& priority, bool verbose, int stride) {
  std::vector<VertexHandle> vertices;
  vertices.reserve(loop.size());
  for (auto h : loop) vertices.push_back(mesh.to_vertex_handle(h));
  return triangulate_face(mesh, vertices, priority, verbose, stride);
}

}  // namespace plyvex
