// Constrained Delaunay triangulation over CGAL. Every CGAL type stays in
// this file: the header speaks only of vorn vectors.
#include "vorn-cgal/constrained-delaunay.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/exceptions.h"
#include "vorn/format.h"

namespace plyvex {
namespace {

// Index of the caller's point a vertex stands for; -1 for a vertex the
// triangulation made where constraints cross.
struct VertexSlot {
  int index = -1;
};

// Whether a face belongs to a region that is left out.
struct FaceMark {
  bool dropped = false;
};

// Crossing constraints need exact constructions, so that a crossing point
// lies exactly on both constraints; without crossings exact predicates are
// enough. The "plus" triangulation keeps each constraint as the chain of
// vertices it was split into.
template <class Kernel, class IntersectionTag>
struct Triangulation {
  using Vb = CGAL::Triangulation_vertex_base_with_info_2<VertexSlot, Kernel>;
  using Fb = CGAL::Triangulation_face_base_with_info_2<FaceMark, Kernel,
                                                       CGAL::Constrained_triangulation_face_base_2<Kernel>>;
  using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
  using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, IntersectionTag>;
  using type = CGAL::Constrained_triangulation_plus_2<Cdt>;
};

using Crossing = Triangulation<CGAL::Exact_predicates_exact_constructions_kernel, CGAL::Exact_intersections_tag>;
using Disjoint = Triangulation<CGAL::Exact_predicates_inexact_constructions_kernel,
                               CGAL::No_constraint_intersection_requiring_constructions_tag>;

void check_input(const char* who, const std::vector<vorn::Vec2>& points,
                 const std::vector<vorn::Vec2i>& constraints, const std::vector<vorn::Vec2>& seeds) {
  for (std::size_t i = 0; i < points.size(); i++)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
      throw invalid_input_error(vorn::format_helper("%s: point %zu is not finite (%g, %g)", who, i,
                                                    points[i].x, points[i].y));
  const long n = static_cast<long>(points.size());
  for (std::size_t i = 0; i < constraints.size(); i++) {
    const vorn::Vec2i& c = constraints[i];
    if (c.x < 0 || c.x >= n || c.y < 0 || c.y >= n)
      throw invalid_input_error(vorn::format_helper(
          "%s: constraint %zu (%d, %d) refers to a point out of range (%ld points)", who, i, c.x, c.y, n));
  }
  for (std::size_t i = 0; i < seeds.size(); i++)
    if (!std::isfinite(seeds[i].x) || !std::isfinite(seeds[i].y))
      throw invalid_input_error(
          vorn::format_helper("%s: seed %zu is not finite (%g, %g)", who, i, seeds[i].x, seeds[i].y));
}

// Marks every face reached from `start` without crossing a constraint.
template <class Tr>
void drop_region(const Tr& tr, typename Tr::Face_handle start) {
  std::vector<typename Tr::Face_handle> stack{start};
  while (!stack.empty()) {
    typename Tr::Face_handle f = stack.back();
    stack.pop_back();
    if (f->info().dropped) continue;
    f->info().dropped = true;
    for (int i = 0; i < 3; i++)
      if (!tr.is_constrained(typename Tr::Edge(f, i))) stack.push_back(f->neighbor(i));
  }
}

template <class Tr>
struct Built {
  Tr tr;
  std::vector<typename Tr::Vertex_handle> vertex;  // per input point
  std::vector<typename Tr::Constraint_id> id;      // per constraint; null for a zero-length one
};

// 1. Points in index order, each inserted near the previous one; the first
// index at a place names its vertex.
// 2. Constraints in list order.
template <class Tr>
void build(Built<Tr>& b, const char* who, const std::vector<vorn::Vec2>& points,
           const std::vector<vorn::Vec2i>& constraints) {
  using Point = typename Tr::Point;
  typename Tr::Face_handle hint;
  b.vertex.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); i++) {
    typename Tr::Vertex_handle v = b.tr.insert(Point(points[i].x, points[i].y), hint);
    if (v->info().index < 0) v->info().index = static_cast<int>(i);
    b.vertex.push_back(v);
    hint = v->face();
  }
  b.id.reserve(constraints.size());
  for (std::size_t i = 0; i < constraints.size(); i++) {
    typename Tr::Vertex_handle va = b.vertex[constraints[i].x], vb = b.vertex[constraints[i].y];
    if (va == vb) {
      b.id.push_back(typename Tr::Constraint_id());
      continue;
    }
    try {
      b.id.push_back(b.tr.insert_constraint(va, vb));
    } catch (const typename Tr::Intersection_of_constraints_exception&) {
      throw geometry_error(vorn::format_helper("%s: constraint %zu (%d, %d) crosses an earlier constraint",
                                               who, i, constraints[i].x, constraints[i].y));
    }
  }
}

// The vertices of constraint i from its first end to its second.
template <class Tr>
std::vector<typename Tr::Vertex_handle> chain(const Built<Tr>& b, const std::vector<vorn::Vec2i>& constraints,
                                              std::size_t i) {
  typename Tr::Vertex_handle va = b.vertex[constraints[i].x];
  if (b.id[i] == typename Tr::Constraint_id()) return {va};
  std::vector<typename Tr::Vertex_handle> c(b.tr.vertices_in_constraint_begin(b.id[i]),
                                            b.tr.vertices_in_constraint_end(b.id[i]));
  if (c.front() != va) std::reverse(c.begin(), c.end());
  return c;
}

// Numbers the vertices made at crossings, in the order the constraints meet
// them, appending their points, and rewrites each constraint that runs
// through further vertices as its pieces.
template <class Tr>
void number_new_vertices(const Built<Tr>& b, std::vector<vorn::Vec2>& points,
                         std::vector<vorn::Vec2i>& constraints) {
  std::vector<vorn::Vec2i> rewritten;
  rewritten.reserve(constraints.size());
  for (std::size_t i = 0; i < constraints.size(); i++) {
    std::vector<typename Tr::Vertex_handle> c = chain(b, constraints, i);
    if (c.size() <= 2) {
      rewritten.push_back(constraints[i]);
      continue;
    }
    std::vector<int> ids{constraints[i].x};
    for (std::size_t k = 1; k + 1 < c.size(); k++) {
      VertexSlot& slot = c[k]->info();
      if (slot.index < 0) {
        slot.index = static_cast<int>(points.size());
        points.emplace_back(CGAL::to_double(c[k]->point().x()), CGAL::to_double(c[k]->point().y()));
      }
      ids.push_back(slot.index);
    }
    ids.push_back(constraints[i].y);
    for (std::size_t k = 0; k + 1 < ids.size(); k++) rewritten.emplace_back(ids[k], ids[k + 1]);
  }
  // A made vertex lies on the constraints that crossed there, so none is
  // left; numbering any stray one keeps every triple a valid index.
  for (auto v = b.tr.finite_vertices_begin(); v != b.tr.finite_vertices_end(); ++v)
    if (v->info().index < 0) {
      v->info().index = static_cast<int>(points.size());
      points.emplace_back(CGAL::to_double(v->point().x()), CGAL::to_double(v->point().y()));
    }
  constraints = std::move(rewritten);
}

// 3. Regions left out. 4. The kept faces as canonical triples.
template <class Tr>
std::vector<vorn::Vec3i> collect(const Tr& tr, bool drop_outside, const std::vector<vorn::Vec2>& seeds) {
  std::vector<vorn::Vec3i> out;
  if (tr.dimension() < 2) return out;
  if (drop_outside) drop_region(tr, tr.infinite_face());
  for (const vorn::Vec2& s : seeds) drop_region(tr, tr.locate(typename Tr::Point(s.x, s.y)));
  for (auto f = tr.finite_faces_begin(); f != tr.finite_faces_end(); ++f) {
    if (f->info().dropped) continue;
    std::array<int, 3> t{f->vertex(0)->info().index, f->vertex(1)->info().index, f->vertex(2)->info().index};
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());  // keeps the turn
    out.emplace_back(t[0], t[1], t[2]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Faults inside the library come back as one kind of error with the
// caller's name on it.
template <class F>
auto guarded(const char* who, F&& f) {
  try {
    return f();
  } catch (const CGAL::Failure_exception& e) {
    throw geometry_error(std::string(who) + ": triangulation failed: " + e.what());
  }
}

}  // namespace

int orient2d(const vorn::Vec2& a, const vorn::Vec2& b, const vorn::Vec2& c) {
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  return static_cast<int>(CGAL::orientation(K::Point_2(a.x, a.y), K::Point_2(b.x, b.y), K::Point_2(c.x, c.y)));
}

int orient3d(const vorn::Vec3& a, const vorn::Vec3& b, const vorn::Vec3& c, const vorn::Vec3& d) {
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  // CGAL's sign is that of det(b - a, c - a, d - a), which is the triple
  // product dot(cross(b - a, c - a), d - a).
  return static_cast<int>(CGAL::orientation(K::Point_3(a.x, a.y, a.z), K::Point_3(b.x, b.y, b.z),
                                            K::Point_3(c.x, c.y, c.z), K::Point_3(d.x, d.y, d.z)));
}

std::vector<vorn::Vec3i> constrained_delaunay(std::vector<vorn::Vec2>& points, std::vector<vorn::Vec2i>& constraints,
                                              bool drop_outside, const std::vector<vorn::Vec2>& seeds) {
  static const char* const who = "constrained_delaunay";
  check_input(who, points, constraints, seeds);
  return guarded(who, [&] {
    Built<Crossing::type> b;
    build(b, who, points, constraints);
    // The caller's lists change only once nothing can fail any more.
    std::vector<vorn::Vec2> new_points = points;
    std::vector<vorn::Vec2i> new_constraints = constraints;
    number_new_vertices(b, new_points, new_constraints);
    std::vector<vorn::Vec3i> triangles = collect(b.tr, drop_outside, seeds);
    points.swap(new_points);
    constraints.swap(new_constraints);
    return triangles;
  });
}

std::vector<vorn::Vec3i> constrained_delaunay_nointersection(const std::vector<vorn::Vec2>& points,
                                                             const std::vector<vorn::Vec2i>& constraints,
                                                             bool drop_outside,
                                                             const std::vector<vorn::Vec2>& seeds) {
  static const char* const who = "constrained_delaunay_nointersection";
  check_input(who, points, constraints, seeds);
  return guarded(who, [&] {
    Built<Disjoint::type> b;
    build(b, who, points, constraints);
    return collect(b.tr, drop_outside, seeds);
  });
}

}  // namespace plyvex
