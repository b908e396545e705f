/*
 * Fits mesh a onto mesh b by repeating three steps: match every vertex of a to the nearest point
 * of b, measure the weighted error, and solve for a new rotation in closed form. Both
 * area-weighted centroids are computed once and stay fixed, so only the rotation iterates and the
 * translation is derived from the best rotation at the end. The scoring function for a given pose
 * uses the same rotation and nearest-point helpers, so both measure distance alike.
 */
#include "fab/geom/icp.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <gmm/gmm.h>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/triangle.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;

namespace {

// Convergence tolerance of the 4 x 4 symmetric eigensolver.
constexpr double eigen_tolerance = 1e-10;
constexpr double degrees_per_radian = 57.29577951308232;

struct weighted_centroid_t {
  Vec3 c;
  double total = 0;
};

// Weights are looked up by vertex index, so w needs an entry for every index in the mesh. The
// division is unchecked: icp tests the total before it uses c. Weights 1 and 3 at x = 0 and x = 4
// give c.x = 3 and total 4.
weighted_centroid_t weighted_centroid(const TriMesh& mesh, const std::vector<double>& w) {
  weighted_centroid_t r;
  Vec3 sum(0.0, 0.0, 0.0);
  for (auto v : mesh.vertices()) {
    sum += w[v.idx()] * mesh.point(v);
    r.total += w[v.idx()];
  }
  r.c = sum / r.total;
  return r;
}

// Weighted mean squared distance of the live vertices from their centroid.
double spread(const TriMesh& mesh, const std::vector<double>& w, const weighted_centroid_t& c) {
  double s = 0;
  for (auto v : mesh.vertices()) s += w[v.idx()] * vorn::sqr_distance(mesh.point(v), c.c);
  return s / c.total;
}

// The search bound is infinite, so distance alone rules out no triangle. The tree yields the
// triangle, and the projection then yields the nearest point within it.
Vec3 closest_on_surface(const abb_tree_t<3, 2>& tree, const Vec3& p) {
  const auto* leaf = tree.closest(p, std::numeric_limits<double>::infinity());
  if (!leaf) throw invalid_input_error("alignment: the target surface has no triangles");
  return project_into_triangle(p, tree.simplex(*leaf));
}

double dot4(const quat& a, const quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// The angle of a rotation, 2 atan2(|v|, |w|), in degrees.
double angle_degrees(const quat& q) {
  return 2 * std::atan2(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), std::abs(q.w)) * degrees_per_radian;
}

// The angle between two rotations (radians): that of conj(p) q.
double angle_between(const quat& p, const quat& q) {
  const Vec3 pv(p.x, p.y, p.z), qv(q.x, q.y, q.z);
  const Vec3 v = p.w * qv - q.w * pv - vorn::cross(pv, qv);
  // v and the dot product are the vector and scalar parts of conj(p) q. The absolute value makes q
  // and -q count as the same rotation, which matters because an eigenvector's sign is arbitrary:
  // without it, a converged fit could appear to have turned by 360 degrees.
  return 2 * std::atan2(v.magnitude(), std::abs(dot4(p, q)));
}

// The unit quaternion of the closed-form fit to the cross-covariance s
// (s[a][b] sums w d_a (y - c_b)_b).
quat best_rotation(const double s[3][3]) {
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  gmm::dense_matrix<double> n(4, 4);
  // For a unit quaternion q, q^T n q is the weighted sum of y . R(q) d, so the eigenvector of the
  // largest eigenvalue gives the rotation with the least squared distance. If s is the identity, n
  // is diag(3, -1, -1, -1) and the winner is (1, 0, 0, 0) up to sign, which is no rotation.
  n(0, 0) = sxx + syy + szz;
  n(1, 1) = sxx - syy - szz;
  n(2, 2) = -sxx + syy - szz;
  n(3, 3) = -sxx - syy + szz;
  n(0, 1) = n(1, 0) = syz - szy;
  n(0, 2) = n(2, 0) = szx - sxz;
  n(0, 3) = n(3, 0) = sxy - syx;
  n(1, 2) = n(2, 1) = sxy + syx;
  n(1, 3) = n(3, 1) = szx + sxz;
  n(2, 3) = n(3, 2) = syz + szy;
  std::vector<double> values(4);
  gmm::dense_matrix<double> vectors(4, 4);
  gmm::symmetric_qr_algorithm(n, values, vectors, eigen_tolerance);
  // The scan assumes no order among the eigenvalues; of equal ones the first wins.
  int k = 0;
  for (int i = 1; i < 4; i++)
    if (values[i] > values[k]) k = i;
  quat q(vectors(0, k), vectors(1, k), vectors(2, k), vectors(3, k));
  const double len = std::sqrt(dot4(q, q));
  if (len == 0) return quat();
  return quat(q.w / len, q.x / len, q.y / len, q.z / len);
}

void print_vector(std::ostream& out, const Vec3& v) { out << '[' << v.x << ',' << v.y << ',' << v.z << ']'; }

}  // namespace

// Holds for unit q only; another length would distort d. For q = (0.7071, 0, 0, 0.7071) and d =
// (1, 0, 0) the first two terms vanish and the cross product gives (0, 1, 0), a quarter turn about
// z.
Vec3 rotate(const quat& q, const Vec3& d) {
  const Vec3 v(q.x, q.y, q.z);
  return (2 * q.w * q.w - 1) * d + 2 * vorn::dot(v, d) * v + 2 * q.w * vorn::cross(v, d);
}

std::vector<double> vertex_weights(const TriMesh& mesh) {
  std::vector<double> w(mesh.n_vertices(), 0.0);
  for (auto f : mesh.faces()) {
    const double third = mesh.area(f) / 3;
    for (auto v : mesh.fv_range(f)) w[v.idx()] += third;
  }
  return w;
}

void icp(const TriMesh& a, const TriMesh& b, Vec3& translation, quat& rotation, double& scale, double& error,
         double tolerance_degrees, int max_iterations) {
  // 1.-2. The target's tree, the weights and the weighted centroids.
  const abb_tree_t<3, 2> tree(triangles(b));
  const std::vector<double> wa = vertex_weights(a), wb = vertex_weights(b);
  const weighted_centroid_t ca = weighted_centroid(a, wa), cb = weighted_centroid(b, wb);
  // The comparisons are negated so that a NaN total is rejected along with zero.
  if (!(ca.total > 0) || !(cb.total > 0) || tree.empty())
    throw invalid_input_error("icp: both meshes need faces of some area");
  std::ostringstream translation_text;
  translation_text << "computed translation: ";
  print_vector(translation_text, cb.c - ca.c);
  post_text(translation_text.str() + "\n");

  // 3.-4. Start.
  const double tolerance = tolerance_degrees / degrees_per_radian;
  double best_error = std::numeric_limits<double>::infinity();
  quat best, current = rotation, previous = rotation;
  int i = 0;

  // 5. Match, measure, refit.
  for (;;) {
    double s[3][3] = {};
    double sum = 0;
    for (auto v : a.vertices()) {
      const double w = wa[v.idx()];
      // d is taken from the unrotated mesh, so each refit yields the whole rotation from a to b,
      // not an increment to multiply onto current.
      const Vec3 d = a.point(v) - ca.c;
      const Vec3 moved = rotate(current, d) + cb.c;
      const Vec3 y = closest_on_surface(tree, moved);
      sum += w * vorn::sqr_distance(moved, y);
      const Vec3 yc = y - cb.c;
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) s[r][c] += w * d[r] * yc[c];
    }
    const double err = sum / ca.total;
    if (err < best_error) {
      best_error = err;
      best = current;
    }
    const double delta = angle_between(previous, current);
    post_text(stream_text("iter ", i, ", error ", err, ", angle diff ", delta * degrees_per_radian, ", angle ", angle_degrees(current), "\n"));
    // In pass 0 previous equals current, so delta says nothing about convergence and the test must
    // wait for a refit. A tolerance of 0 never exceeds delta and leaves the stop to
    // max_iterations.
    if (i > 0 && tolerance > delta) break;
    const int old = i++;
    // With max_iterations = 2 the passes numbered 0, 1 and 2 refit and pass 3 stops here. That
    // makes three updates and four measurements, so the last rotation computed is also measured.
    if (max_iterations < old) break;
    previous = current;
    current = best_rotation(s);
  }

  // 6.-7. Report and hand out the best alignment.
  Vec3 axis(best.x, best.y, best.z);
  const double len = axis.magnitude();
  // The printed angle uses |w|, so a negative w flips the axis to match. With no rotation the axis
  // is undefined and x stands in.
  axis = len == 0 ? Vec3(1.0, 0.0, 0.0) : axis / (best.w < 0 ? -len : len);
  std::ostringstream rotation_text;
  rotation_text << "computed rotation: " << angle_degrees(best) << " around ";
  print_vector(rotation_text, axis);
  post_text(rotation_text.str() + stream_text(" in ", i, " iterations.\n"));
  rotation = best;
  translation = cb.c - rotate(best, ca.c);
  scale = std::sqrt(spread(b, wb, cb) / spread(a, wa, ca));
  error = best_error;
  post_text(stream_text("computed scale: ", scale, "\n"));
  post_text(stream_text("final error: ", error, "\n"));
}

double alignment_error(const TriMesh& mesh, const std::vector<double>& weights, const Vec3& c,
                       const abb_tree_t<3, 2>& tree, const Vec3& t, const quat& q) {
  if (weights.size() < mesh.n_vertices())
    throw invalid_input_error("alignment_error: fewer weights than vertices");
  double sum = 0, total = 0;
  for (auto v : mesh.vertices()) {
    const double w = weights[v.idx()];
    // t is the place where c lands, not the translation icp writes; that one fits here with c at
    // the origin.
    const Vec3 moved = rotate(q, mesh.point(v) - c) + t;
    sum += w * vorn::sqr_distance(moved, closest_on_surface(tree, moved));
    total += w;
  }
  if (!(total > 0)) throw invalid_input_error("alignment_error: the vertices carry no weight");
  return sum / total;
}

std::vector<Vec3> icosahedron_points() {
  const double phi = 1.618033988749895;
  std::vector<Vec3> points;
  for (double i : {-1.0, 1.0})
    for (double j : {-1.0, 1.0}) {
      points.emplace_back(i, j, -1.0);
      points.emplace_back(i, j, 1.0);
      points.emplace_back(0.0, i / phi, j * phi);
      points.emplace_back(i / phi, j * phi, 0.0);
      points.emplace_back(i * phi, 0.0, j / phi);
    }
  // Every point has length sqrt(3) before this, for example 0.618^2 + 1.618^2 = 3, so all shrink
  // by the same factor.
  for (Vec3& p : points) p /= p.magnitude();
  return points;
}

}  // namespace plyvex
