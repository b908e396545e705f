// Shared by the contact and crossing searches (and their tests): flat views
// of a triangle mesh in which every edge and vertex is owned by one face, so
// that one walk over pairs of overlapping face boxes meets every pair of
// primitives whose own boxes overlap, and the contact flags of both roads.
//
// Implemented in mesh-contacts.cpp (the contact search and the box walk),
// mesh-crossings.cpp (the crossing search).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "fab/geom/box.h"
#include "fab/geom/huge-pages.h"
#include "fab/geom/triangle.h"
#include "vorn/trimesh.h"

namespace plyvex::detail {

// One face for the pair walks: its corners as vertex_handles gives them, the
// edge of each of its halfedges (halfedge k runs from corner k - 1 to
// corner k), and bit masks over k: the edges and corners the face owns, and
// the edges whose end 0 is corner k (else corner k - 1).
struct face_record_t {
  std::array<int, 3> corner;
  std::array<int, 3> edge;
  unsigned char owned_edges = 0, owned_corners = 0, end0_is_corner = 0;
};

// The corner before corner k.
constexpr int previous_corner(int k) { return k == 0 ? 2 : k - 1; }

// Bit 3 i + j set when corner i of a is corner j of b.
inline unsigned shared_corners(const face_record_t& a, const face_record_t& b) {
  unsigned m = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m |= unsigned(a.corner[std::size_t(i)] == b.corner[std::size_t(j)]) << (3 * i + j);
  return m;
}
// From a shared_corners matrix: bit i set when corner i of a is a corner of b
// (rows), or when corner j of b is a corner of a (columns).
inline unsigned rows_shared(unsigned m) {
  return unsigned((m & 7u) != 0) | unsigned((m & 070u) != 0) << 1 | unsigned((m & 0700u) != 0) << 2;
}
inline unsigned columns_shared(unsigned m) {
  return unsigned((m & 0111u) != 0) | unsigned((m & 0222u) != 0) << 1 | unsigned((m & 0444u) != 0) << 2;
}
// The two corners of edge k as a bit mask.
constexpr unsigned edge_corners(int k) { return (1u << k) | (1u << previous_corner(k)); }
// The edges (bit k for edge k) among `edges` with no end among the corners
// in `corners`: edge k ends at corners k and k - 1.
constexpr unsigned edges_clear_of(unsigned edges, unsigned corners) {
  return edges & ~(corners | (corners << 1) | (corners >> 2)) & 7u;
}

// The faces of a mesh in index order (with skip_deleted, the live ones only).
// Each edge and vertex that lies in one of these faces is owned by the first
// of them. A vertex's or an edge's box lies within its owner's box, so
// overlapping boxes of two primitives mean overlapping boxes of their owners
// (or one owner: then they touch).
struct face_owners_t {
  std::vector<int> face_of;  // face index at each position
  std::vector<face_record_t> faces;
  std::vector<char> edge_owned, vertex_owned;  // by index

  face_owners_t(const vorn::TriMesh& mesh, bool skip_deleted) {
    const std::size_t nf = mesh.n_faces();
    reserve_huge(face_of, nf);
    reserve_huge(faces, nf);
    edge_owned.assign(mesh.n_edges(), 0);
    vertex_owned.assign(mesh.n_vertices(), 0);
    const bool status = skip_deleted && mesh.has_face_status();
    for (std::size_t i = 0; i < nf; i++) {
      const OpenMesh::FaceHandle f{int(i)};
      if (status && mesh.status(f).deleted()) continue;
      const OpenMesh::HalfedgeHandle h0 = mesh.halfedge_handle(f), h1 = mesh.next_halfedge_handle(h0),
                                     h2 = mesh.next_halfedge_handle(h1);
      const std::array<int, 3> hs{h0.idx(), h1.idx(), h2.idx()};
      face_record_t r;
      r.corner = {mesh.to_vertex_handle(h0).idx(), mesh.to_vertex_handle(h1).idx(), mesh.to_vertex_handle(h2).idx()};
      for (int k = 0; k < 3; k++) {
        // Halfedge 2e is the first of edge e: its target is end 0.
        const int h = hs[std::size_t(k)], e = h >> 1, v = r.corner[std::size_t(k)];
        r.edge[std::size_t(k)] = e;
        if ((h & 1) == 0) r.end0_is_corner |= (unsigned char)(1u << k);
        if (!edge_owned[std::size_t(e)]) {
          edge_owned[std::size_t(e)] = 1;
          r.owned_edges |= (unsigned char)(1u << k);
        }
        if (!vertex_owned[std::size_t(v)]) {
          vertex_owned[std::size_t(v)] = 1;
          r.owned_corners |= (unsigned char)(1u << k);
        }
      }
      face_of.push_back(int(i));
      faces.push_back(r);
    }
  }
};

// Room for n elements of T, not written on allocation: its pages are
// offered as huge pages and first touched by the threads that fill it (each
// element is set once with set before it is read).
template <class T>
class fresh_array_t {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  fresh_array_t() = default;
  explicit fresh_array_t(std::size_t n)
      : n_(n), data_(static_cast<T*>(::operator new(std::max<std::size_t>(n, 1) * sizeof(T)))) {
    advise_huge_pages(data_.get(), n * sizeof(T));
  }
  std::size_t size() const { return n_; }
  void set(std::size_t i, const T& value) { ::new (static_cast<void*>(data_.get() + i)) T(value); }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }

 private:
  struct release_t {
    void operator()(T* p) const { ::operator delete(static_cast<void*>(p)); }
  };
  std::size_t n_ = 0;
  std::unique_ptr<T, release_t> data_;
};

// Pairs of overlapping boxes among many, walked in parts that can run at
// once. The boxes are laid out along a Morton curve through their centres
// (the walk's positions), and a hierarchy over ranges of consecutive
// positions is split where the curve's cells part. The walk of the
// hierarchy against itself is cut, breadth first, into a fixed list of
// tasks (pairs of nodes); every unordered pair of overlapping boxes
// (touching counts) is visited exactly once, by one task. The positions,
// the tasks and what each task visits depend on the boxes only, never on
// the number of threads.
class box_walk_t {
 public:
  // Boxes per leaf of the hierarchy.
  static constexpr int leaf_size = 8;
  // The breadth-first cut stops once it holds this many tasks: enough to
  // share among threads, few enough to gather their results cheaply.
  static constexpr std::size_t task_target = 4096;
  // A walk takes one thread more for every so many boxes: a few
  // milliseconds of work each, far more than starting a thread costs.
  static constexpr std::size_t boxes_per_thread = 16384;
  // The threads a walk over n boxes is worth, up to `most`.
  static int threads_for(std::size_t n, int most) {
    return std::max(1, std::min(most, int(std::min<std::size_t>(n / boxes_per_thread, 1 << 20))));
  }

  // Lays out n boxes by their centres (min + max) centre_of(i), i = 0 ...
  // n - 1, on up to `threads` threads. Before the walk, the caller sets the
  // box at every position (set_box, from any thread) and then calls index.
  box_walk_t(std::size_t n, const std::function<vorn::Vec3(int)>& centre_of, int threads);
  void set_box(int position, const box_t<3>& b) { boxes_.set(std::size_t(position), b); }
  // The node boxes and the tasks, once every box is set.
  void index();

  std::size_t size() const { return order_.size(); }
  // The box index at each position.
  const std::vector<int>& order() const { return order_; }
  // The box at a position.
  const box_t<3>& box(int position) const { return boxes_[std::size_t(position)]; }
  std::size_t tasks() const { return tasks_.size(); }

  // Calls visit(task, p, q) for every pair of overlapping boxes, at
  // positions p and q, with the tasks spread over up to `threads` threads
  // (each task on one thread; the tasks of one thread in no fixed order).
  template <class Visit>
  void walk(int threads, Visit&& visit) const {
    run(threads, [&](std::size_t task) {
      std::vector<std::array<int, 2>> todo{tasks_[task]};
      while (!todo.empty()) {
        const auto [a, b] = todo.back();
        todo.pop_back();
        expand(a, b, todo, [&](int p, int q) { visit(task, p, q); });
      }
    });
  }

 private:
  // A leaf holds positions [first, first + size); an inner node (left >= 0)
  // its children left and left + 1.
  struct node_t {
    box_t<3> box;
    int first = 0, size = 0, left = -1;
  };

  static bool overlap(const box_t<3>& a, const box_t<3>& b) {
    return !((a.min[0] > b.max[0]) | (b.min[0] > a.max[0]) | (a.min[1] > b.max[1]) | (b.min[1] > a.max[1]) |
             (a.min[2] > b.max[2]) | (b.min[2] > a.max[2]));
  }

  // One step of the walk from node pair (a, b): the overlapping pairs of
  // two leaves (or within one) go to visit, the pairs of children to todo.
  template <class Visit>
  void expand(int a, int b, std::vector<std::array<int, 2>>& todo, Visit&& visit) const {
    const node_t &na = nodes_[std::size_t(a)], &nb = nodes_[std::size_t(b)];
    if (a == b) {
      if (na.left < 0) {
        for (int i = na.first; i < na.first + na.size; i++)
          for (int j = i + 1; j < na.first + na.size; j++)
            if (overlap(boxes_[std::size_t(i)], boxes_[std::size_t(j)])) visit(i, j);
      } else {
        todo.push_back({na.left, na.left});
        todo.push_back({na.left + 1, na.left + 1});
        todo.push_back({na.left, na.left + 1});
      }
      return;
    }
    if (!overlap(na.box, nb.box)) return;
    if (na.left < 0 && nb.left < 0) {
      for (int i = na.first; i < na.first + na.size; i++) {
        const box_t<3>& bi = boxes_[std::size_t(i)];
        if (!overlap(bi, nb.box)) continue;
        for (int j = nb.first; j < nb.first + nb.size; j++)
          if (overlap(bi, boxes_[std::size_t(j)])) visit(i, j);
      }
    } else if (nb.left < 0 || (na.left >= 0 && na.size >= nb.size)) {
      todo.push_back({na.left, b});
      todo.push_back({na.left + 1, b});
    } else {
      todo.push_back({a, nb.left});
      todo.push_back({a, nb.left + 1});
    }
  }

  void run(int threads, const std::function<void(std::size_t)>& task) const;

  std::vector<int> order_;
  fresh_array_t<box_t<3>> boxes_;  // by position
  std::vector<node_t> nodes_;
  std::vector<std::array<int, 2>> tasks_;
};

// Relative bound, far above the rounding of the products, on the error of a
// point's side of a triangle's plane computed in doubles: beyond it the sign
// is certain and the exact test is not needed.
constexpr double plane_side_error = 1e-10;

// A triangle's plane prepared for the quick side test: the normal
// (b - a) x (c - a) and the square of the error bound's scale.
struct side_test_t {
  vorn::Vec3 a, n;
  double scale2 = 0;
  explicit side_test_t(const triangle_t<3>& tri)
      : a(tri.p0), n(vorn::cross(tri.p1 - tri.p0, tri.p2 - tri.p0)) {
    const double s = plane_side_error * (tri.p1 - tri.p0).magnitude() * (tri.p2 - tri.p0).magnitude();
    scale2 = s * s;
  }
  // -1 or +1 when p lies clearly on that side of the plane in doubles (the
  // exact test agrees), 0 when the doubles cannot tell.
  int side(const vorn::Vec3& p) const {
    const vorn::Vec3 q = p - a;
    const double d = vorn::dot(n, q);
    if (d * d <= scale2 * vorn::dot(q, q)) return 0;
    return d > 0 ? 1 : -1;
  }
};

// The (edge, face) index pairs that may cross: every pair whose edge has no
// end among the face's corners, whose exact boxes overlap and whose ends the
// quick side test does not put on one side of the face's plane.
struct crossing_candidate_t {
  int edge, face;
};

// The threads the face road of the contact and crossing searches walks its
// pairs of faces on (0: as many as the faces are worth, up to the setting of
// the run in force). Results do not depend on it.
struct face_walk_t {
  int threads = 0;
};

// remove_primitive_intersections, which also hands back, when it left the
// mesh untouched and could walk the pairs of faces, the crossing
// candidates of the mesh (else `candidates` is left empty and false is
// returned).
bool separate_primitives(vorn::TriMesh& mesh, double mindist, double delta,
                         std::vector<crossing_candidate_t>& candidates, const face_walk_t& walk = {});

// The primitives that may be in near contact (see contact_flags_t in the
// contact search), by index. The general road walks three hierarchies
// (edges, faces, points); the face road walks the pairs of faces once
// (box_walk_t) and needs every vertex and edge to lie in a face and no face
// to be deleted.
struct contact_flag_sets_t {
  std::vector<char> edge_edge, vertex_face, ray_gap;
};
enum class contact_road_t { automatic, general, faces };
// The flags of the mesh as it is, by the road asked for (automatic: the face
// road where it applies). Throws std::invalid_argument when the face road is
// asked for and does not apply.
contact_flag_sets_t find_contact_flags(const vorn::TriMesh& mesh, double tolerance, contact_road_t road,
                                      const face_walk_t& walk = {});

// The crossings of find_edge_face_intersections as (edge, face) index pairs
// in their order, by the road asked for (faces: one hierarchy over the live
// faces; general: edges against faces). Throws std::invalid_argument when
// the face road is asked for and some live edge lies in no live face.
std::vector<std::array<int, 2>> find_crossing_pairs(const vorn::TriMesh& mesh, contact_road_t road,
                                                    const face_walk_t& walk = {});

}  // namespace plyvex::detail
