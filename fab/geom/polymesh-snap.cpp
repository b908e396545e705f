// Snapping of the polygon mesh's face planes: to exact right angles between
// parallel sets of faces, onto common planes, and onto the coordinate axes.
// Each writes a short report to standard output.
#include <gmm/gmm.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fab/base/console.h"
#include "fab/geom/polygon.h"
#include "fab/geom/polymesh.h"
#include "fab/geom/polymesh-internal.h"
#include "fab/geom/svd.h"
#include "fab/geom/union-find.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

using polymesh_detail::largest_side;
using polymesh_detail::unit_or_x;

namespace {

// Singular values below this fraction of the largest are dropped from the
// orthogonality step.
constexpr double step_cutoff = 1e-4;
// A step longer than this (in normal units) means the system is not
// converging: the snap gives up.
constexpr double max_step = 0.1;
// Largest squared normal error that counts as no error in the coplanar report.
constexpr double normal_error_limit_sqr = 1e-24;
// The skipped coplanar error before any face pair is skipped.
constexpr double no_skipped_error = 1e10;

// Lines written in the stream's default number format.
struct report_t {
  std::ostringstream out;
  // The text goes out as one piece when the report leaves its scope, so the bare blocks around a
  // report_t fix its place among the direct post calls.
  ~report_t() { post("%s", out.str().c_str()); }
};

std::string text(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

}  // namespace

// ------------------------------------------------------------- orthogonal

bool polymesh_t::snap_to_orthogonal(double dot_tolerance, double parallel_tolerance, double stop_error,
                                    int max_iterations) {
  // Normals come back as they were unless the snap converges.
  std::vector<std::pair<pm_face_t*, Vec3>> before;
  // Only normals are saved because plane.p is not written here. The cached corners are dropped
  // below and nothing in this function solves them again, so points is empty on return, converged
  // or not, and the next query works from the final normals.
  for (pm_face_t* f : faces) before.emplace_back(f, f->plane.n);
  auto give_up = [&]() {
    for (auto& [f, n] : before) f->plane.n = n;
    post("  not converged: normals left as they were\n");
    return false;
  };
  // 1.-2. Orthogonal edges.
  points.clear();
  // orth holds one half-edge per edge, orth_set both halves, since the corner rule looks edges up
  // from either side. mobile lists the faces beside such edges once each; other faces keep their
  // normals even when a parallel group takes them in.
  std::vector<pm_edge_t*> orth;
  std::unordered_set<pm_edge_t*> orth_set;
  std::unordered_set<pm_face_t*> mobile_set;
  std::vector<pm_face_t*> mobile;
  double initial = 0, skipped = std::numeric_limits<double>::infinity();
  for (pm_edge_t* e : edges) {
    if (!(e->id < e->twin->id)) continue;
    // For unit normals this is the cosine of the angle between the faces, so 0 is a right angle: a
    // tolerance of 0.01 accepts edges within about 0.57 degrees of it, on either side.
    const double d = std::abs(vorn::dot(e->face->plane.n, e->twin->face->plane.n));
    if (d <= dot_tolerance) {
      orth.push_back(e);
      orth_set.insert(e);
      orth_set.insert(e->twin);
      for (pm_face_t* f : {e->face, e->twin->face})
        if (mobile_set.insert(f).second) mobile.push_back(f);
      initial = std::max(initial, d);
    } else {
      skipped = std::min(skipped, d);
    }
  }
  {
    report_t r;
    r.out << "snapping to orthogonal faces:\n  " << orth.size() << " out of " << edges.size() / 2
          << " edges are nearly orthogonal\n  initial error = " << initial << '\n';
    if (std::isfinite(skipped)) r.out << "  skipped error = " << skipped << '\n';
  }
  // 4. Parallel groups: corner rule, then parallel rule.
  union_find_t groups;
  // A and B lie across the edges next to r at its end, C and D at its start. A == B and C == D
  // mean that a single further face closes each end; with the four edges orthogonal, A and C are
  // both perpendicular to the two faces along r, hence parallel. On a box with r between top and
  // front, this joins left and right.
  for (pm_edge_t* r : edges) {
    pm_face_t* A = r->next->twin->face;
    pm_face_t* B = r->twin->prev->twin->face;
    pm_face_t* C = r->prev->twin->face;
    pm_face_t* D = r->twin->next->twin->face;
    if (A == B && C == D && orth_set.count(r->next) && orth_set.count(r->twin->prev) && orth_set.count(r->prev) &&
        orth_set.count(r->twin->next))
      groups.merge(A->id, C->id);
  }
  const std::vector<pm_face_t*> all(faces.begin(), faces.end());
  for (std::size_t i = 0; i < all.size(); i++)
    for (std::size_t j = i + 1; j < all.size(); j++)
      if (vorn::cross(all[i]->plane.n, all[j]->plane.n).sqr_magnitude() < parallel_tolerance * parallel_tolerance)
        groups.merge(all[i]->id, all[j]->id);
  // 5. Degrees over the distinct group pairs met along orthogonal edges.
  std::map<long, int> degree;
  std::vector<std::pair<long, long>> neighbors;
  std::set<std::pair<long, long>> seen;
  // A degree counts pairs of groups, not edges: a box's twelve edges give three groups, three
  // pairs and degree 2 for each group.
  for (pm_edge_t* e : orth) {
    const long a = groups.find(e->face->id), b = groups.find(e->twin->face->id);
    const auto key = std::minmax(a, b);
    if (!seen.insert(key).second) continue;
    neighbors.push_back(key);
    degree[a]++;
    degree[b]++;
  }
  // 6. Group normals of the groups that are not leaves.
  std::map<long, int> index;
  std::vector<Vec3> N;
  int leaves = 0;
  // A leaf group meets a single other group, so it can follow that one afterwards and needs no
  // unknowns in the system. leaves counts faces, not groups.
  for (pm_face_t* f : mobile) {
    const long g = groups.find(f->id);
    if (degree[g] == 1) {
      leaves++;
      continue;
    }
    auto it = index.find(g);
    if (it == index.end()) {
      it = index.emplace(g, int(N.size())).first;
      N.push_back(Vec3());
    }
    Vec3& sum = N[it->second];
    // Members may face opposite ways, so each is flipped to the side of the running sum: (0, 0, 1)
    // and (0, 0, -1) add up to (0, 0, 2) instead of cancelling.
    sum += vorn::dot(f->plane.n, sum) >= 0 ? f->plane.n : -f->plane.n;
  }
  for (Vec3& n : N) n = unit_or_x(n);
  // 8. Pruned pairs: both groups carry a normal.
  std::vector<std::pair<int, int>> pruned;
  for (const auto& [a, b] : neighbors)
    if (index.count(a) && index.count(b)) pruned.emplace_back(index[a], index[b]);
  {
    report_t r;
    r.out << "  faces " << faces.size() << ", mobile faces " << mobile.size() << ", groups " << N.size()
          << ", leaves " << leaves << '\n'
          << "  unique neighbors " << neighbors.size() << ", pruned neighbors " << pruned.size() << '\n';
  }
  // 9. Linearised orthogonality steps.
  for (int i = 0;; i++) {
    if (i >= max_iterations) return give_up();
    std::vector<mat_t<3, 2>> frame;
    // A normal may only tilt within its tangent plane, which gives two unknowns per group, x[2k]
    // and x[2k + 1]. The frames belong to the current normals and are rebuilt each round.
    for (const Vec3& n : N) frame.push_back(plane_frame(n));
    std::vector<double> x(2 * N.size(), 0.0);
    if (!pruned.empty() && !N.empty()) {
      gmm::dense_matrix<double> A(pruned.size(), 2 * N.size()), U, Vt;
      std::vector<double> b(pruned.size()), s;
      for (std::size_t row = 0; row < pruned.size(); row++) {
        const auto [K, L] = pruned[row];
        // With tilts dK and dL, (N[K] + dK) . (N[L] + dL) = 0 becomes dK . N[L] + dL . N[K] =
        // -N[K] . N[L] once the product of the tilts is dropped. For a lone pair with a dot of
        // 0.1, each normal tilts by about 0.05, a step norm of about 0.07.
        A(row, 2 * K) = vorn::dot(frame[K].col(0), N[L]);
        A(row, 2 * K + 1) = vorn::dot(frame[K].col(1), N[L]);
        A(row, 2 * L) = vorn::dot(frame[L].col(0), N[K]);
        A(row, 2 * L + 1) = vorn::dot(frame[L].col(1), N[K]);
        b[row] = -vorn::dot(N[K], N[L]);
      }
      svd(A, U, Vt, s);
      // Turning all normals together changes no dot product, so the rows cannot fix every unknown.
      // The cutoff keeps such free directions out of x instead of dividing by almost nothing.
      pinv_backsubst(U, Vt, s, b, x, step_cutoff * s[0]);
    }
    double step = 0;
    for (double v : x) step += v * v;
    step = std::sqrt(step);
    post("  normal delta norm = %s\n", text(step).c_str());
    // The linearisation holds for small tilts only, so a long step is refused before it is
    // applied. Earlier rounds may already have changed faces, hence the restore.
    if (step > max_step) return give_up();
    for (std::size_t k = 0; k < N.size(); k++)
      N[k] = unit_or_x(N[k] + frame[k].col(0) * x[2 * k] + frame[k].col(1) * x[2 * k + 1]);
    for (pm_face_t* f : mobile) {
      const auto it = index.find(groups.find(f->id));
      if (it == index.end()) continue;
      const Vec3& n = N[it->second];
      f->plane.n = vorn::dot(f->plane.n, n) > 0 ? n : -n;
    }
    // Leaves come after the group normals are written, because they lose their component along the
    // neighbour's new normal. If both sides are leaves, only the first one moves.
    for (pm_edge_t* e : orth) {
      Vec3& n1 = e->face->plane.n;
      Vec3& n2 = e->twin->face->plane.n;
      if (degree[groups.find(e->face->id)] == 1) n1 = unit_or_x(n1 - n2 * vorn::dot(n1, n2));
      else if (degree[groups.find(e->twin->face->id)] == 1) n2 = unit_or_x(n2 - n1 * vorn::dot(n1, n2));
    }
    double error = 0;
    for (pm_edge_t* e : orth) error = std::max(error, std::abs(vorn::dot(e->face->plane.n, e->twin->face->plane.n)));
    post("  iteration %d error = %s\n", i, text(error).c_str());
    // The first round cannot end the loop, so success takes a max_iterations of at least 2. The
    // error covers the leaves' edges too, which have no row in the system.
    if (error <= stop_error && i > 0) return true;
  }
}

// -------------------------------------------------------------- coplanar

void polymesh_t::snap_to_coplanar(bool change_normals, double distance_tolerance, double normal_tolerance) {
  // 1. The distance limit from the mesh's size.
  compute_points();
  const double s = largest_side(box());
  // The tolerance is relative: 0.001 on a mesh 50 long allows 0.05.
  const double limit = distance_tolerance * s;
  double skipped = no_skipped_error;
  // 2. Groups of parallel faces lying within the limit of each other's plane.
  union_find_t groups;
  // groups works on face ids, so find returns a member's id; by_id leads back to that face, whose
  // plane stands for the group in the report.
  std::unordered_map<long, pm_face_t*> by_id;
  for (pm_face_t* f : faces) by_id[f->id] = f;
  std::unordered_map<pm_face_t*, std::vector<Vec3>> positions;
  for (pm_face_t* f : faces)
    for (auto& loop : walk_face(f)) positions[f].insert(positions[f].end(), loop.begin(), loop.end());
  // Pairs are tried both ways, and one direction within the limit is enough. Groups chain:
  // parallel faces at heights 0, 0.04 and 0.08 join at a limit of 0.05 though the outer two are
  // 0.08 apart.
  for (pm_face_t* f : faces)
    for (pm_face_t* g : faces) {
      if (groups.find(f->id) == groups.find(g->id)) continue;
      if (vorn::cross(f->plane.n, g->plane.n).sqr_magnitude() > normal_tolerance * normal_tolerance) continue;
      double e = 0;
      for (const Vec3& p : positions[f]) e = std::max(e, dist_point_to_plane(p, g->plane));
      if (e <= limit) groups.merge(f->id, g->id);
      else skipped = std::min(skipped, e);
    }
  // 3. One plane per group.
  double error_before = 0;
  if (change_normals) {
    std::unordered_map<long, plane_fit_t> fits;
    // A group's triangles are all summed before any plane is written, because triangulation
    // projects along the face's present normal and the members share one fit.
    for (pm_face_t* f : faces)
      for (const triangle_t<3>& t : triangulate_face(f, false)) fits[groups.find(f->id)] += plane_fit_t(t);
    for (pm_face_t* f : faces) {
      const plane_fit_t& fit = fits[groups.find(f->id)];
      if (!(fit.area > 0)) continue;  // a group without area keeps its planes
      plane_t pl = fit.fit(nullptr);
      for (const Vec3& p : positions[f]) error_before = std::max(error_before, dist_point_to_plane(p, pl));
      // Members facing opposite ways share the fitted plane but keep their own side.
      if (!(vorn::dot(pl.n, f->plane.n) > 0)) pl.n = -pl.n;
      f->plane = pl;
    }
  } else {
    std::unordered_map<long, std::pair<double, Vec3>> sums;  // area, area x centroid
    for (pm_face_t* f : faces) {
      const mat_t<3, 2> frame = plane_frame(f->plane.n);
      const auto polys = walk_face(f, frame, false);
      const double A = poly_area(polys);
      if (!(A > 0)) continue;
      const Vec2 c = polygon_centroid(polys);
      // c is measured from the origin along the frame's two directions, so the point in space is
      // those two parts plus the plane's offset n . p along the normal.
      const Vec3 P = frame.col(0) * c[0] + frame.col(1) * c[1] + f->plane.n * vorn::dot(f->plane.n, f->plane.p);
      auto& sum = sums[groups.find(f->id)];
      sum.first += A;
      sum.second += P * A;
    }
    for (pm_face_t* f : faces) {
      const auto it = sums.find(groups.find(f->id));
      if (it == sums.end() || !(it->second.first > 0)) continue;  // no area: the plane stays
      // Large faces hold the plane: areas 3 and 1 at heights 0 and 0.04 give height 0.01. A face
      // without area takes the point too if its group has some.
      const Vec3 point = it->second.second / it->second.first;
      error_before = std::max(error_before, dist_point_to_plane(point, f->plane));
      f->plane.p = point;
    }
  }
  // 4.-5. Report, with the normal check when normals stayed.
  report_t r;
  r.out << "snap_to_coplanar:\n  change normals = " << (change_normals ? 1 : 0) << '\n';
  r.out << "  skipped error = " << skipped << ", error/scale = " << skipped / s << '\n';
  r.out << "  error before = " << error_before << ", error/scale = " << error_before / s << '\n';
  if (!change_normals) {
    double normal_error = 0;
    pm_face_t* worst = nullptr;
    for (pm_face_t* f : faces) {
      const double e = (by_id[groups.find(f->id)]->plane.n - f->plane.n).magnitude();
      if (e > normal_error) normal_error = e, worst = f;
    }
    r.out << "  normal error = " << normal_error << '\n';
    // The limit is on the square, so differences up to 1e-12 in length print no details.
    if (worst && normal_error * normal_error > normal_error_limit_sqr) {
      r.out << "    worst face normal " << worst->plane.n << '\n';
      for (pm_edge_t* first : worst->loops) {
        pm_edge_t* e = first;
        do {
          const Vec3& n = e->twin->face->plane.n;
          r.out << "    neighbor normal " << n << ", dot " << vorn::dot(n, worst->plane.n) << '\n';
          e = e->next;
        } while (e != first);
      }
      double worst_dot = 0;
      for (pm_edge_t* e : edges)
        worst_dot = std::max(worst_dot, std::abs(vorn::dot(e->face->plane.n, e->twin->face->plane.n)));
      r.out << "    worst dot = " << worst_dot << '\n';
    }
  }
  // 6. Errors of the corners solved from the new planes.
  points.clear();
  // after measures the fresh corners against the plane of the group's root face, self against the
  // face's own. self can exceed zero where more than three planes meet, since one point need not
  // lie on all of them.
  double after = 0, self = 0;
  for (pm_face_t* f : faces) {
    const plane_t& root = by_id[groups.find(f->id)]->plane;
    for (auto& loop : walk_face(f))
      for (const Vec3& p : loop) {
        after = std::max(after, dist_point_to_plane(p, root));
        self = std::max(self, dist_point_to_plane(p, f->plane));
      }
  }
  r.out << "  error after = " << after << ", error/scale = " << after / s << '\n';
  r.out << "  self error = " << self << ", error/scale = " << self / s << '\n';
  points.clear();  // the measuring filled it; callers find it empty
}

// ---------------------------------------------------------- axis-aligned

void polymesh_t::snap_to_axis_aligned(double tolerance) {
  double before = 0, skipped = std::numeric_limits<double>::infinity();
  for (pm_face_t* f : faces) {
    const Vec3 n = f->plane.n;
    const double x = std::abs(n[0]), y = std::abs(n[1]), z = std::abs(n[2]);
    // The largest component picks the axis, the lower index winning a tie: (0.6, 0, -0.8) gives
    // axis 2 and a = (0, 0, -1), at a distance d of about 0.63.
    const int axis = x >= z ? (y > x ? 1 : 0) : (z > y ? 2 : 1);
    const Vec3 a = Vec3::axis(axis) * double((n[axis] > 0) - (n[axis] < 0));
    const double d = (a - n).magnitude();
    if (d <= tolerance) {
      // plane.p stays, so the face turns about that point.
      f->plane.n = a;
      before = std::max(before, d);
    } else {
      skipped = std::min(skipped, d);
    }
  }
  {
    report_t r;
    r.out << "snap_to_axis_aligned:\n  error before = " << before << '\n';
    if (std::isfinite(skipped)) r.out << "  skipped error = " << skipped << '\n';
    else r.out << "  nothing skipped\n";
  }
  points.clear();
}

}  // namespace plyvex
