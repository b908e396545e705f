#include "fab/geom/crystal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "vorn/debug.h"
#include "vorn/rotation.h"

namespace plyvex {

using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;
using Rotation3 = vorn::Rotation<Vec3>;

namespace {

// Each column ray is moved by up to this fraction of the spacing, so that
// it misses the shared edges and vertices of the surface. Rays are answered
// from per-column lists of the triangles whose box reaches the column (one
// pass over the triangles), with the hit test of the triangle trees.
constexpr double jitter_fraction = 1e-5;
// A column whose rays keep an odd number of hits after this many tries
// belongs to an open or non-manifold surface.
constexpr int max_column_rays = 100;
// Every rasterisation draws its jitter from a fresh generator with this seed
// (the generator's default), so equal input gives equal nodes.
constexpr unsigned jitter_seed = 5489;
// Indices stay this far inside the int range: the columns reach two nodes
// beyond the box and neighbours one more.
constexpr double index_limit = double(INT_MAX) - 8;
// Cut tolerance of the symmetric model (lengths of the model).
constexpr double symmetric_cut_tolerance = 1e-4;

const double sqrt2 = 1.4142135623730951;
const double sqrt3 = 1.7320508075688772;

std::string format(const char* fmt, double a, long b) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

[[noreturn]] void too_many_nodes(long max_nodes) {
  char text[128];
  std::snprintf(text, sizeof text, "grid resolution is too fine, exceeded %ld nodes", max_nodes);
  throw run_error(text);
}

// The index range [lo, hi] of the nodes between two coordinates; refuses
// bounds outside the int range.
void index_range(double min, double max, double origin, double inv_spacing, int& lo, int& hi) {
  const double a = std::ceil((min - origin) * inv_spacing), b = std::floor((max - origin) * inv_spacing);
  if (!(std::abs(a) < index_limit) || !(std::abs(b) < index_limit))
    throw run_error("grid resolution is too fine: lattice indices of the model exceed the integer range");
  lo = int(a);
  hi = int(b);
}

bool keep_node(int parity, int i, int j, int k) {
  if (parity == 1) return (i & 1) == (j & 1) && (j & 1) == (k & 1);
  if (parity == 2) return ((i ^ j ^ k) & 1) == 0;
  return true;
}

std::vector<triangle_t<3>> mapped(const std::vector<triangle_t<3>>& triangles, const mat_t<3>& m) {
  std::vector<triangle_t<3>> out;
  out.reserve(triangles.size());
  for (const triangle_t<3>& t : triangles) out.emplace_back(m * t.p0, m * t.p1, m * t.p2);
  return out;
}

}  // namespace

crystal_t::~crystal_t() = default;

// ------------------------------------------------------------------ cubic

cubic_crystal_t::cubic_crystal_t(double spacing, Vec3 origin)
    : spacing(spacing), inv_spacing(1 / spacing), origin(origin) {
  if (!(spacing > 0) || !std::isfinite(spacing))
    throw invalid_input_error("lattice spacing must be positive and finite, got " + std::to_string(spacing));
}

Vec3 cubic_crystal_t::pos(const Vec3i& n) const { return origin + spacing * Vec3(n[0], n[1], n[2]); }

std::vector<Vec3i> cubic_crystal_t::neighbors() const {
  return {Vec3i(-1, 0, 0), Vec3i(1, 0, 0), Vec3i(0, -1, 0), Vec3i(0, 1, 0), Vec3i(0, 0, -1), Vec3i(0, 0, 1)};
}

double cubic_crystal_t::min_distance() const { return spacing; }

double cubic_crystal_t::sphere_density() const { return 0.5235987755982988; }

node_set_t cubic_crystal_t::rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const {
  return rasterize_filtered(triangles, max_nodes, 0, 1.0);
}

namespace {

// The triangles that a column ray may meet, per lattice column (i, j): every
// triangle whose xy box, grown by `margin`, reaches the column's xy point.
// Column (i, j) holds the entries offsets[c] to offsets[c + 1] - 1 of
// `triangles`, c = (i - imin) * ny + (j - jmin).
struct column_buckets {
  std::vector<size_t> offsets;
  std::vector<unsigned> triangles;
  bool built = false;  // false when the lists would be too long (long slivers across many columns)
};

// The column lists may hold this many entries per triangle plus this many
// per column; past that, the rays go through a triangle tree instead.
constexpr double bucket_entries_per_triangle = 8;
constexpr double bucket_entries_per_column = 2;
// Nor is a column grid far finer than the triangles given lists: more
// columns than this many per triangle plus this many go through the tree.
constexpr double max_bucket_columns_per_triangle = 16;
constexpr double min_bucket_columns = 1e6;

column_buckets bucket_columns(const std::vector<triangle_t<3>>& tris, const Vec3& origin, double inv_spacing,
                              int imin, int imax, int jmin, int jmax, double margin) {
  const long ny = long(jmax) - jmin + 1;
  const double columns = double(long(imax) - imin + 1) * double(ny);
  column_buckets b;
  if (columns > max_bucket_columns_per_triangle * double(tris.size()) + min_bucket_columns) return b;
  b.offsets.assign(size_t(columns) + 1, 0);
  // Column index range of a triangle's grown xy box, clamped to the grid.
  auto range = [&](const triangle_t<3>& t, int axis, int lo, int hi, int& first, int& last) {
    const double a = std::min({t.p0[axis], t.p1[axis], t.p2[axis]}) - margin;
    const double z = std::max({t.p0[axis], t.p1[axis], t.p2[axis]}) + margin;
    first = int(std::max(double(lo), std::ceil((a - origin[axis]) * inv_spacing)));
    last = int(std::min(double(hi), std::floor((z - origin[axis]) * inv_spacing)));
  };
  double entries = 0;
  for (const triangle_t<3>& t : tris) {
    int i0, i1, j0, j1;
    range(t, 0, imin, imax, i0, i1);
    range(t, 1, jmin, jmax, j0, j1);
    entries += std::max(0.0, double(i1) - i0 + 1) * std::max(0.0, double(j1) - j0 + 1);
  }
  if (entries > bucket_entries_per_triangle * double(tris.size()) +
                    bucket_entries_per_column * double(b.offsets.size()))
    return b;
  for (int pass = 0; pass < 2; pass++) {
    for (size_t n = 0; n < tris.size(); n++) {
      int i0, i1, j0, j1;
      range(tris[n], 0, imin, imax, i0, i1);
      range(tris[n], 1, jmin, jmax, j0, j1);
      for (int i = i0; i <= i1; i++)
        for (int j = j0; j <= j1; j++) {
          const size_t c = size_t((long(i) - imin) * ny + (j - jmin));
          if (pass == 0) b.offsets[c + 1]++;
          else b.triangles[b.offsets[c]++] = unsigned(n);
        }
    }
    if (pass == 0) {
      for (size_t c = 1; c < b.offsets.size(); c++) b.offsets[c] += b.offsets[c - 1];
      b.triangles.resize(b.offsets.back());
    } else {
      // The fill moved every start to the next column's start.
      for (size_t c = b.offsets.size() - 1; c > 0; c--) b.offsets[c] = b.offsets[c - 1];
      b.offsets[0] = 0;
    }
  }
  b.built = true;
  return b;
}

}  // namespace

node_set_t cubic_crystal_t::rasterize_filtered(const std::vector<triangle_t<3>>& triangles, long max_nodes,
                                               int parity, double fraction) const {
  node_set_t nodes;
  if (triangles.empty()) return nodes;
  if (triangles.size() >= size_t(UINT_MAX)) throw run_error("too many triangles to rasterise");
  // 1-2. Box and index ranges; refuse a box of too many points first.
  box_t<3> box;
  for (const triangle_t<3>& t : triangles) box = box.add(simplex_box(t));
  int imin, imax, jmin, jmax, kmin, kmax;
  index_range(box.min.x, box.max.x, origin.x, inv_spacing, imin, imax);
  index_range(box.min.y, box.max.y, origin.y, inv_spacing, jmin, jmax);
  index_range(box.min.z, box.max.z, origin.z, inv_spacing, kmin, kmax);
  const double estimate = std::max(0.0, double(imax) - imin + 1) * std::max(0.0, double(jmax) - jmin + 1) *
                          std::max(0.0, double(kmax) - kmin + 1) * fraction;
  if (estimate > double(max_nodes))
    throw run_error(format("grid resolution is too fine: the model's bounding box holds about %.0f "
                           "lattice points, more than the limit of %ld (max_lattice_points)",
                           estimate, max_nodes));
  if (imin > imax || jmin > jmax || kmin > kmax) return nodes;
  // 3. A fresh generator per call.
  rng_t gen(jitter_seed);
  const double e = spacing * jitter_fraction;
  // Each ray stays within e of its column's xy point; the buckets hold every
  // triangle it can meet, so each ray finds all its hits.
  const column_buckets buckets =
      bucket_columns(triangles, origin, inv_spacing, imin, imax, jmin, jmax, 2 * e + spacing * 1e-9);
  const long ny = long(jmax) - jmin + 1;
  abb_tree_t<3> tree;
  if (!buckets.built) tree.init(triangles);
  std::vector<ray_intersection_result_t<3>> hits;
  for (int i = imin; i <= imax; i++)
    for (int j = jmin; j <= jmax; j++) {
      const size_t column = size_t((long(i) - imin) * ny + (j - jmin));
      // 4.1-4.4 Cast the column until a ray crosses the surface evenly.
      int rays = 0;
      do {
        if (++rays > max_column_rays)
          throw model_error("uneven number of intersections through object, mesh is open or non-manifold.");
        Vec3 start = pos(Vec3i(i, j, kmin - 2)), end = pos(Vec3i(i, j, kmax + 2));
        for (int a = 0; a < 3; a++) {
          start[a] += random_real(gen, -e, e);
          end[a] += random_real(gen, -e, e);
        }
        hits.clear();
        if (!buckets.built) tree.ray_intersection(start, end, hits);
        for (size_t b = buckets.built ? buckets.offsets[column] : 0; buckets.built && b < buckets.offsets[column + 1];
             b++) {
          ray_intersection_result_t<3> hit;
          if (intersect_segment_triangle(start, end, triangles[buckets.triangles[b]], hit)) hits.push_back(hit);
        }
      } while (hits.size() % 2 != 0);
      // 4.5-4.6 Nodes between entry and exit, pair by pair.
      std::sort(hits.begin(), hits.end());
      for (size_t h = 0; h + 1 < hits.size(); h += 2) {
        const double ka = std::ceil((hits[h].point.z - origin.z) * inv_spacing);
        const double kb = std::floor((hits[h + 1].point.z - origin.z) * inv_spacing);
        for (int k = int(std::max(ka, double(kmin) - 2)); k <= int(std::min(kb, double(kmax) + 2)); k++)
          if (keep_node(parity, i, j, k)) nodes.insert(Vec3i(i, j, k));
        if (long(nodes.size()) > max_nodes) too_many_nodes(max_nodes);
      }
    }
  return nodes;
}

node_set_t cubic_crystal_t::rasterize_surface(const std::vector<triangle_t<3>>& triangles, long max_nodes) const {
  node_set_t nodes;
  // Grid units: the voxel of node (i, j, k) is the unit cube at (i, j, k).
  auto grid = [&](const Vec3& p) { return (p - origin + Vec3(0.5, 0.5, 0.5) * spacing) * inv_spacing; };
  // A plane crosses about sqrt(3) voxels per unit of area, and no more than
  // 3 (area + perimeter + 1) in total: refuse a surface clearly too fine.
  double estimate = 0;
  for (const triangle_t<3>& t : triangles) {
    const Vec3 a = grid(t.p0), b = grid(t.p1), c = grid(t.p2);
    estimate += 0.5 * cross(b - a, c - a).magnitude();
    for (int axis = 0; axis < 3; axis++) {
      const double lo = std::floor(std::min({a[axis], b[axis], c[axis]}));
      const double hi = std::floor(std::max({a[axis], b[axis], c[axis]}));
      if (!(std::abs(lo) < index_limit) || !(std::abs(hi) < index_limit))
        throw run_error("grid resolution is too fine: lattice indices of the model exceed the integer range");
    }
  }
  if (estimate > double(max_nodes))
    throw run_error(format("grid resolution is too fine: the model's surface crosses about %.0f "
                           "voxels, more than the limit of %ld (max_lattice_points)",
                           estimate, max_nodes));
  for (const triangle_t<3>& t : triangles) {
    const Vec3 v[3] = {grid(t.p0), grid(t.p1), grid(t.p2)};
    // 2. Normal, critical corner and the two plane offsets.
    Vec3 n = cross(v[1] - v[0], v[2] - v[0]);
    n = n.magnitude() == 0 ? Vec3(1, 0, 0) : n / n.magnitude();
    const Vec3 cc(n.x > 0 ? 1 : 0, n.y > 0 ? 1 : 0, n.z > 0 ? 1 : 0);
    const double d1 = dot(n, cc - v[0]), d2 = dot(n, Vec3(1, 1, 1) - cc - v[0]);
    // 3. Nine edge normals and offsets: projections yz, zx, xy.
    const double sx = n.x >= 0 ? 1 : -1, sy = n.y >= 0 ? 1 : -1, sz = n.z >= 0 ? 1 : -1;
    const int axes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    double en[9][2], eo[9];
    for (int edge = 0; edge < 3; edge++) {
      const Vec3& p = v[edge];
      const Vec3 e = v[(edge + 1) % 3] - p;
      const double normals[3][2] = {{-e.z * sx, e.y * sx}, {-e.x * sy, e.z * sy}, {-e.y * sz, e.x * sz}};
      for (int q = 0; q < 3; q++) {
        double* m = en[3 * edge + q];
        m[0] = normals[q][0];
        m[1] = normals[q][1];
        eo[3 * edge + q] = -(m[0] * p[axes[q][0]] + m[1] * p[axes[q][1]]) + std::max(0.0, m[0]) + std::max(0.0, m[1]);
      }
    }
    // 4. Every voxel of the triangle's box.
    Vec3i lo, hi;
    for (int axis = 0; axis < 3; axis++) {
      lo[axis] = int(std::floor(std::min({v[0][axis], v[1][axis], v[2][axis]})));
      hi[axis] = int(std::floor(std::max({v[0][axis], v[1][axis], v[2][axis]})));
    }
    for (int i = lo[0]; i <= hi[0]; i++)
      for (int j = lo[1]; j <= hi[1]; j++)
        for (int k = lo[2]; k <= hi[2]; k++) {
          const Vec3 p(i, j, k);
          if ((dot(n, p) + d1) * (dot(n, p) + d2) > 0) continue;
          bool meets = true;
          for (int q = 0; q < 9 && meets; q++) {
            const int* ax = axes[q % 3];
            meets = en[q][0] * p[ax[0]] + en[q][1] * p[ax[1]] + eo[q] >= 0;
          }
          if (meets) nodes.insert(Vec3i(i, j, k));
        }
    if (long(nodes.size()) > max_nodes) too_many_nodes(max_nodes);
  }
  return nodes;
}

// ------------------------------------------------------------------ BCC

bcc_crystal_t::bcc_crystal_t(double a, Vec3 origin) : grid(a / 2, origin) {}

Vec3 bcc_crystal_t::pos(const Vec3i& n) const { return grid.pos(n); }

std::vector<Vec3i> bcc_crystal_t::neighbors() const {
  std::vector<Vec3i> out;
  for (int x : {-1, 1})
    for (int y : {-1, 1})
      for (int z : {-1, 1}) out.emplace_back(x, y, z);
  return out;
}

double bcc_crystal_t::min_distance() const { return grid.spacing * sqrt3; }

double bcc_crystal_t::sphere_density() const { return 0.6801747615878315; }

node_set_t bcc_crystal_t::rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const {
  return grid.rasterize_filtered(triangles, max_nodes, 1, 0.25);
}

// ------------------------------------------------------------------ FCC

fcc_crystal_t::fcc_crystal_t(double a, Vec3 origin) : grid(a / 2, origin) {}

Vec3 fcc_crystal_t::pos(const Vec3i& n) const { return grid.pos(n); }

std::vector<Vec3i> fcc_crystal_t::neighbors() const {
  return {Vec3i(-1, -1, 0), Vec3i(-1, 0, -1), Vec3i(-1, 0, 1), Vec3i(-1, 1, 0), Vec3i(0, -1, -1), Vec3i(0, -1, 1),
          Vec3i(0, 1, -1),  Vec3i(0, 1, 1),   Vec3i(1, -1, 0), Vec3i(1, 0, -1), Vec3i(1, 0, 1),   Vec3i(1, 1, 0)};
}

double fcc_crystal_t::min_distance() const { return grid.spacing * sqrt2; }

double fcc_crystal_t::sphere_density() const { return 0.7404804896930611; }

node_set_t fcc_crystal_t::rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const {
  return grid.rasterize_filtered(triangles, max_nodes, 2, 0.5);
}

// ------------------------------------------------------------------ HCP

namespace {
mat_t<3> hcp_warp() {
  return mat_t<3>{{1, 0.5, 0.5}, {0, 0.8660254037844386, 0.28867513459481287}, {0, 0, 0.8164965809277259}};
}
}  // namespace

hcp_crystal_t::hcp_crystal_t(double spacing, Vec3 origin)
    : warp(hcp_warp()), unwarp(warp.inv()), grid(spacing, unwarp * origin) {
  if (!((warp * unwarp - mat_t<3>::id()).norm() < 1e-10))
    vorn::debug::assertion_failed("plyvex::hcp_crystal_t::hcp_crystal_t(double, Vec3)", __FILE__, __LINE__,
                                  "(warp*unwarp-mat_t<3>::id()).norm() < 1e-10", nullptr);
}

Vec3 hcp_crystal_t::pos(const Vec3i& n) const { return warp * grid.pos(n); }

std::vector<Vec3i> hcp_crystal_t::neighbors() const {
  return {Vec3i(1, 0, 0),  Vec3i(-1, 0, 0), Vec3i(0, 1, 0),  Vec3i(0, -1, 0), Vec3i(-1, 1, 0), Vec3i(1, -1, 0),
          Vec3i(0, 0, 1),  Vec3i(0, 0, -1), Vec3i(-1, 0, 1), Vec3i(1, 0, -1), Vec3i(0, -1, 1), Vec3i(0, 1, -1)};
}

double hcp_crystal_t::min_distance() const { return grid.spacing; }

double hcp_crystal_t::sphere_density() const { return 0.7404804896930611; }

node_set_t hcp_crystal_t::rasterize(const std::vector<triangle_t<3>>& triangles, long max_nodes) const {
  return grid.rasterize(mapped(triangles, unwarp), max_nodes);
}

// ------------------------------------------------------------------ technique

namespace {

// Per-axis node shape factor of a lattice type and node shape proxy.
Vec3 shape_factor(const std::string& type, const std::string& proxy) {
  const double r3_2 = 0.8660254037844386, r3h = 1.2247448713915892, r6 = 2.4494897427831783;
  const double r2_2 = 0.7071067811865476, i3 = 1.1547005383792517;
  const bool cyl = proxy == "cylinder", cube = proxy == "cube";
  if (!cyl && !cube) return Vec3(1, 1, 1);
  if (type == "BCC") return cyl ? Vec3(r3_2, r3h, r3h) : Vec3(sqrt3, r3_2, r3_2);
  if (type == "porous_BCC") return cyl ? Vec3(r3_2, r6, r6) : Vec3(sqrt3, sqrt3, sqrt3);
  if (type == "FCC") return cyl ? Vec3(sqrt2, 1, 1) : Vec3(r2_2, sqrt2, sqrt2);
  if (type == "porous_FCC") return cyl ? Vec3(sqrt2, 1, 1) : Vec3(sqrt2, sqrt2, sqrt2);
  if (type == "HCP") return cyl ? Vec3(r3h, 1, 1) : Vec3(1, i3, r3h);
  return Vec3(1, 1, 1);
}

// The lattice of a type with nearest-neighbour distance d.
crystal_p make_crystal(const std::string& type, double d, const Vec3& origin) {
  if (type == "cubic") return crystal_p(new cubic_crystal_t(d, origin));
  if (type == "BCC" || type == "porous_BCC") return crystal_p(new bcc_crystal_t(2 * d / sqrt3, origin));
  if (type == "FCC" || type == "porous_FCC") return crystal_p(new fcc_crystal_t(sqrt2 * d, origin));
  if (type == "HCP") return crystal_p(new hcp_crystal_t(d, origin));
  throw settings_error("Illegal property value for lattice_type: " + type);
}

template <class P>
void describe(const boost::shared_ptr<P>& p, int category, bool advanced, const char* help) {
  p->category = category;
  p->advanced = advanced;
  p->help = help;
}

}  // namespace

Rotation3 plane_frame(const Vec3& n, const Vec3& u) {
  Vec3 w = cross(n, u);
  w = w.magnitude() == 0 ? Vec3(1, 0, 0) : w / w.magnitude();
  return Rotation3(vorn::Matrix3::from_columns(n, u, w));
}

void install_crystal_properties(prop_manager& props) {
  describe(props.add_enum_prop("lattice_type", {"cubic", "BCC", "FCC", "HCP", "porous_BCC", "porous_FCC"}, "cubic",
                               true),
           2, false, "type of crystal lattice");
  describe(props.add_prop<bool>("auto_size", true, true), 2, false,
           "automatically set the lattice scale based on the node mesh bounding box");
  describe(props.add_prop<double>("size", 1.0, true), 2, false, "size of the crystal nodes");
  describe(props.add_prop<std::string>("node_mesh", "", true), 2, false, "mesh to use for crystal node visualization");
  describe(props.add_prop<double>("spacing", 0.0, true), 2, false,
           "spacing between nodes (0 means nodes are tightly packed)");
  describe(props.add_prop<Vec3>("lattice_scale", Vec3(1, 1, 1), true), 2, false,
           "anisotropic scaling of the crystal lattice");
  props.add_prop<Vec3>("final_lattice_scale", Vec3(1, 1, 1), false)->category = 1;
  describe(props.add_enum_prop("node_shape_proxy", {"sphere", "cylinder", "cube", "none"}, "none", true), 2, false,
           "a proxy for the shape of the nodes, acts as a preset for node_shape_proxy_scale for tightly packed "
           "crystals with nodes of that shape");
  describe(props.add_prop<Vec3>("base_plane_point", Vec3(0, 0, 0), true), 2, false, "origin of the crystal lattice");
  describe(props.add_prop<Vec3>("base_plane_normal", Vec3(0, 0, 1), true), 0, true,
           "orientation of the crystal lattice: normal");
  describe(props.add_prop<Vec3>("base_plane_up", Vec3(0, 1, 0), true), 0, true,
           "orientation of the crystal lattice: up vector");
  describe(props.add_prop<Vec3>("node_plane_point", Vec3(0, 0, 0), true), 2, true, "origin of the node mesh");
  describe(props.add_prop<Vec3>("node_plane_normal", Vec3(0, 0, 1), true), 0, true,
           "orientation of the node mesh: normal");
  describe(props.add_prop<Vec3>("node_plane_up", Vec3(0, 1, 0), true), 0, true,
           "orientation of the node mesh: up vector");
  describe(props.add_prop<bool>("symmetric", false, true), 2, false, "symmetrize the mesh before crystallizing");
  install_lattice_limit(props);
}

void install_lattice_limit(prop_manager& props) {
  auto limit = props.add_prop<int>("max_lattice_points", int(default_max_lattice_points), true);
  describe(limit, 2, true,
           "largest number of lattice points a computation may create; a finer lattice is refused before the "
           "work starts (raise it when the memory allows)");
  limit->set_min(1);
}

long lattice_point_limit(const prop_manager& props) {
  if (!props.has_prop("max_lattice_points")) return default_max_lattice_points;
  return std::max(1, props.get_value_of<int>("max_lattice_points"));
}

bool compute_crystal(const vorn::TriMesh& model, boost::shared_ptr<prop_manager> props, node_set_t& nodes,
                     std::vector<error_p>& errors, boost::shared_ptr<crystal_t>& crystal, vorn::TriMesh& node_mesh) {
  (void)errors;
  try {
    if (!props) throw invalid_input_error("no property manager");
    const prop_manager& pm = *props;
    // Checks before any work: a closed, non-empty model and a positive distance.
    if (model.n_faces() == 0 || triangles(model).empty()) throw model_error("the model is empty");
    if (model.has_boundary())
      throw model_error("the model is open (it has boundary edges); the lattice needs a closed model");
    const double spacing = pm.get_value_of<double>("spacing"), size = pm.get_value_of<double>("size");
    const double d = spacing + size;
    if (!(d > 0) || !std::isfinite(d))
      throw settings_error("spacing + size must be positive, got " + std::to_string(d));
    // 1. Frames.
    const bool auto_size = pm.get_value_of<bool>("auto_size");
    const Vec3 base_point = pm.get_value_of<Vec3>("base_plane_point");
    const Vec3 base_normal = pm.get_value_of<Vec3>("base_plane_normal");
    const Rotation3 rb = plane_frame(base_normal, pm.get_value_of<Vec3>("base_plane_up"));
    const Rotation3 rn = plane_frame(pm.get_value_of<Vec3>("node_plane_normal"), pm.get_value_of<Vec3>("node_plane_up"));
    // 2. Node mesh: node frame, centred, largest extent `size`, base frame.
    vorn::TriMesh turned(node_mesh);
    turned.rotate(rn);
    const vorn::Box<Vec3> b = bounding_box(turned);
    const double e = b.empty() ? 0 : b.sizes().max();
    if (!(e > 0) || !std::isfinite(e)) throw settings_error("the node mesh has no extent");
    node_mesh = turned;
    node_mesh.translate(-b.center());
    node_mesh.scale(size / e);
    node_mesh.rotate(rb);
    // 3. Lattice scale.
    Vec3 lattice_scale = pm.get_value_of<Vec3>("lattice_scale");
    if (auto_size) {
      lattice_scale = b.sizes() / e;
      props->set_prop<Vec3>("lattice_scale", lattice_scale);
    }
    // 4-5. The lattice.
    const std::string type = pm.get_value_of<std::string>("lattice_type");
    const std::string proxy = pm.get_value_of<std::string>("node_shape_proxy");
    crystal.reset();
    crystal = make_crystal(type, d, base_point);
    // 6. Final scale.
    const Vec3 fls = (shape_factor(type, proxy) * lattice_scale) * (crystal->min_distance() / d);
    props->set_prop<Vec3>("final_lattice_scale", fls);
    for (int a = 0; a < 3; a++)
      if (!(fls[a] > 0) || !std::isfinite(fls[a]))
        throw settings_error("the lattice scale must be positive on every axis");
    // 7. Symmetric model: cut at the base plane, the half behind it mirrored.
    std::vector<triangle_t<3>> tris;
    if (pm.get_value_of<bool>("symmetric")) {
      const Vec3 n = base_normal.magnitude() == 0 ? Vec3(1, 0, 0) : base_normal / base_normal.magnitude();
      tris = triangles(*cut(model, plane_t(base_point, n), true, symmetric_cut_tolerance));
    } else {
      tris = triangles(model);
    }
    // 8. Triangles in lattice space.
    const Rotation3 rb_inv = rb.inverse();
    auto to_lattice = [&](const Vec3& p) { return (rb_inv * p) / fls; };
    for (triangle_t<3>& t : tris) t = triangle_t<3>(to_lattice(t.p0), to_lattice(t.p1), to_lattice(t.p2));
    // 9. Rasterise.
    nodes = crystal->rasterize(tris, lattice_point_limit(pm));
    return true;
  } catch (const std::exception& x) {
    uerror("crystal computation error: %s\n", x.what());
    return false;
  }
}

}  // namespace plyvex
