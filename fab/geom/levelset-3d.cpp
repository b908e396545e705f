#include "fab/geom/levelset-3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include <boost/random/mersenne_twister.hpp>

#include "fab/base/console.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/errors.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/prioritize.h"
#include "fab/geom/run-state.h"
#include "fab/geom/triangle.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// --- tolerances and constants ---------------------------------------------

// Default band half-width of a mesh field: 1.001 sqrt(3) h, just over the
// diagonal of a grid cube, so every corner of a cube that the surface crosses
// gets a value.
constexpr double default_band = 1.7337828583764459;
// Default band half-width of a seeded field, in grid spacings.
constexpr double default_seed_band = 2.285457050376173;
// Radius of the origin jitter in grid spacings: sqrt(3) / 1000, far below a
// cell yet enough to keep grid points off the mesh's own planes.
constexpr double origin_jitter = 0.0017320508075688772;
// A value stored for a cell exactly on the surface (never 0, so that the
// side of every stored value is defined by its sign).
constexpr double on_surface = 2.2250738585072014e-308;
// A missing neighbour in the upwind update: farther than any distance.
constexpr double far_value = 1e50;

const char* const source_unit = "fab/geom/levelset-3d";
const char* const source_file = "fab/geom/levelset-3d.cpp";

// --- small helpers --------------------------------------------------------

// Start of a progress line: the source location of the writing statement.
// A progress message led by this file's name and the line: collects what is
// streamed into it and posts it whole.
class progress_line {
 public:
  explicit progress_line(unsigned line) { text_ << source_file << ':' << line << ' '; }
  ~progress_line() { post_text(text_.str()); }
  template <class T>
  progress_line& operator<<(const T& value) {
    text_ << value;
    return *this;
  }
  progress_line& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    text_ << manipulator;
    return *this;
  }

 private:
  std::ostringstream text_;
};

progress_line progress(unsigned line) { return progress_line(line); }

struct range_text {
  std::pair<double, double> r;
};
std::ostream& operator<<(std::ostream& out, const range_text& t) {
  return out << '(' << t.r.first << ", " << t.r.second << ')';
}

const Coords axis_step[3] = {Coords(1, 0, 0), Coords(0, 1, 0), Coords(0, 0, 1)};

// Releases the normals a signed initialisation requested, however it ends.
struct normal_request {
  vorn::TriMesh* mesh = nullptr;
  explicit normal_request(vorn::TriMesh* m) : mesh(m) {
    if (!mesh) return;
    mesh->request_face_normals();
    mesh->request_vertex_normals();
    mesh->update_normals();
  }
  ~normal_request() {
    if (!mesh) return;
    mesh->release_vertex_normals();
    mesh->release_face_normals();
  }
  normal_request(const normal_request&) = delete;
  normal_request& operator=(const normal_request&) = delete;
};

// --- cube polygonisation tables --------------------------------------------

// Corner k of a grid cube: offset (k mod 2, k/2 mod 2, k/4 mod 2) from its lowest cell.
const Coords cell_parts[8] = {Coords(0, 0, 0), Coords(1, 0, 0), Coords(0, 1, 0), Coords(1, 1, 0),
                              Coords(0, 0, 1), Coords(1, 0, 1), Coords(0, 1, 1), Coords(1, 1, 1)};
// The twelve cube edges, from a lower corner to an upper one, and their axes.
const int edge_points[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
const int edge_axis[12] = {0, 1, 2, 1, 2, 0, 2, 2, 0, 1, 1, 0};
// The six cube faces: corners counter-clockwise seen from outside, and the
// cube edge between local corners k and k + 1.
const int face_points[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
const int face_edges[6][4] = {{1, 2, 9, 6}, {7, 10, 4, 3}, {0, 4, 8, 2}, {5, 6, 11, 7}, {0, 1, 5, 3}, {9, 8, 10, 11}};
// Marching squares: bit k of a face's code is set when local corner k lies
// above the iso value. Each segment runs from one local edge to another with
// the values above iso on its left seen from outside; on the two ambiguous
// codes each corner above is cut off by a segment of its own.
const int ms_edgecount[16] = {0, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 0};
const int ms_table[16][4] = {
    {-1, -1, -1, -1}, {0, 3, -1, -1}, {1, 0, -1, -1}, {1, 3, -1, -1}, {2, 1, -1, -1}, {2, 1, 0, 3},
    {2, 0, -1, -1},   {2, 3, -1, -1}, {3, 2, -1, -1}, {0, 2, -1, -1}, {1, 0, 3, 2},  {1, 2, -1, -1},
    {3, 1, -1, -1},   {0, 1, -1, -1}, {3, 0, -1, -1}, {-1, -1, -1, -1}};

using edge_set_t = std::unordered_set<edge_t, vorn::Hasher>;

// Polygonises the cube whose lowest corner is c into `mesh`.
void contour_cell(const levelset_t& ls, const Coords& c, double iso, vorn::TriMesh& mesh, edge_set_t& edges) {
  // 1. Corner values relative to iso; a corner outside the band ends the cube.
  double d[8];
  int above = 0;
  for (int k = 0; k < 8; k++) {
    auto it = ls.grid.find(c + cell_parts[k]);
    d[k] = it == ls.grid.end() ? std::numeric_limits<double>::infinity() : it->second - iso;
    if (!std::isfinite(d[k])) return;
    if (d[k] > 0) above++;
  }
  if (above == 0 || above == 8) return;

  // 2. One vertex per crossed grid edge, shared with the neighbouring cubes.
  OpenMesh::VertexHandle ev[12];
  for (int j = 0; j < 12; j++) {
    int a = edge_points[j][0], b = edge_points[j][1];
    if ((d[a] > 0) == (d[b] > 0)) continue;
    edge_t key{c + cell_parts[a], edge_axis[j], OpenMesh::VertexHandle()};
    auto it = edges.find(key);
    if (it != edges.end()) {
      ev[j] = it->vertex;
      continue;
    }
    double t = -d[a] / (d[b] - d[a]);
    vorn::Vec3 xa = ls.origin + ls.grid_spacing * vorn::Vec3(c + cell_parts[a]);
    vorn::Vec3 xb = ls.origin + ls.grid_spacing * vorn::Vec3(c + cell_parts[b]);
    ev[j] = mesh.add_vertex((1 - t) * xa + t * xb);
    if (mesh.has_vertex_colors()) mesh.set_color(ev[j], vorn::OVec<unsigned char, 4>(100, 100, 100, 255));
    key.vertex = ev[j];
    edges.insert(key);
  }

  // 3. Marching squares on the six faces.
  std::vector<std::vector<OpenMesh::VertexHandle>> segments;
  for (int f = 0; f < 6; f++) {
    int code = 0;
    for (int k = 0; k < 4; k++)
      if (d[face_points[f][k]] > 0) code |= 1 << k;
    for (int s = 0; s < ms_edgecount[code]; s++) {
      int from = face_edges[f][ms_table[code][2 * s]], to = face_edges[f][ms_table[code][2 * s + 1]];
      segments.push_back({ev[from], ev[to]});
    }
  }

  // 4. Every closed loop becomes a fan around its centroid.
  for (auto& chain : join_segments(segments, false, equal())) {
    chain.pop_back();
    vorn::Vec3 centre;
    for (auto v : chain) centre += mesh.point(v);
    centre /= double(chain.size());
    make_triangle_fan(mesh, chain, mesh.add_vertex(centre), true);
  }
}

}  // namespace

// --- construction -----------------------------------------------------------

levelset_t::levelset_t(vorn::TriMesh& mesh, const double& h, bool is_signed, double max_dist)
    : origin(0, 0, 0), grid_spacing(h), inv_grid_spacing(1 / h) {
  initialize(mesh, is_signed, max_dist);
}

levelset_t::levelset_t(const double& h) : origin(0, 0, 0), grid_spacing(h), inv_grid_spacing(1 / h) {}

void levelset_t::initialize(vorn::TriMesh& mesh, bool is_signed, double max_dist) {
  const double h = grid_spacing;
  // 1-3. The band.
  if (max_dist < 0) max_dist = default_band * h;
  max_distance = max_dist;
  progress(__LINE__) << "initializing (" << (is_signed ? "signed" : "unsigned") << ") level set with mesh with "
                     << mesh.n_faces() << " faces, max_distance = " << max_distance << std::endl;
  if (!(max_distance > std::sqrt(3.0) * grid_spacing))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_unit, __LINE__, "max_distance > sqrt(3)*grid_spacing",
                                  nullptr);

  // 4. A signed field refreshes the mesh's normals.
  normal_request normals(is_signed ? &mesh : nullptr);

  // 5. Jitter the origin under the generator's lock.
  {
    origin = jitter_position(origin, origin_jitter * h, current_run_state().levelset_random);
  }

  // 6. The triangle tree.
  std::vector<triangle_t<3>> tris;
  tris.reserve(mesh.n_faces());
  for (auto f : mesh.faces()) {
    auto v = mesh.vertex_handles(f);
    tris.emplace_back(mesh.point(v[0]), mesh.point(v[1]), mesh.point(v[2]));
  }
  abb_tree_t<3, 2> tree(tris);

  // 7. One seed cell per connected component: the cell nearest to the first
  // corner of its first face.
  std::vector<Coords> stack;
  auto components = get_connected_components(mesh);
  for (const face_list_t& faces : components) {
    vorn::Vec3 p = mesh.point(mesh.vertex_handles(faces.front())[0]);
    Coords c;
    for (int i = 0; i < 3; i++) {
      double t = (p[i] - origin[i]) * inv_grid_spacing + 0.5;
      int k = int(t);
      if (t < 0) k -= 1;
      c[i] = k;
    }
    stack.push_back(c);
  }
  progress(__LINE__) << "found " << components.size() << " connected components" << std::endl;

  // 8. Flood fill through the cells whose closest point lies within the band.
  static const Coords neighbours[6] = {Coords(0, 0, 1), Coords(0, 0, -1), Coords(0, 1, 0),
                                       Coords(0, -1, 0), Coords(1, 0, 0),  Coords(-1, 0, 0)};
  while (!stack.empty()) {
    Coords c = stack.back();
    stack.pop_back();
    if (grid.count(c)) continue;
    vorn::Vec3 x = origin + h * vorn::Vec3(c);
    const abb_leaf_t<3, 2>* leaf = tree.closest(x, max_distance);
    if (!leaf) continue;
    double d = (x - project_into_triangle(x, tree.simplex(*leaf))).magnitude();
    if (d == 0) d = on_surface;
    if (is_signed && tree.inside(x)) d = -d;
    grid[c] = d;
    for (const Coords& e : neighbours)
      if (!grid.count(c + e)) stack.push_back(c + e);
  }
  progress(__LINE__) << "initialized level set, range " << range_text{grid_range()}
                     << ", cell diagonal: " << max_distance << std::endl;
}

void levelset_t::initialize_seed(const cell_set_t& seeds, double bound, double max_dist) {
  if (max_dist < 0) max_dist = default_seed_band * grid_spacing;
  max_distance = max_dist;
  {
    origin = jitter_position(origin, origin_jitter * grid_spacing, current_run_state().levelset_random);
  }
  for (const Coords& s : seeds) grid[s] = on_surface;
  march<1>(seeds, bound);
}

// --- fast marching -----------------------------------------------------------

template <int sign>
double levelset_t::stepped_value(const Coords& n) const {
  const double h = grid_spacing;
  double s[3];
  for (int a = 0; a < 3; a++) {
    auto lo = grid.find(n - axis_step[a]);
    auto hi = grid.find(n + axis_step[a]);
    double vl = lo == grid.end() ? sign * far_value : lo->second;
    double vh = hi == grid.end() ? sign * far_value : hi->second;
    s[a] = sign == 1 ? std::min(vl, vh) : std::max(vl, vh);
  }
  // s1 nearest to the front, s3 farthest.
  if constexpr (sign == 1) std::sort(s, s + 3);
  else std::sort(s, s + 3, [](double a, double b) { return a > b; });
  const double s1 = s[0], s2 = s[1], s3 = s[2];
  if ((s3 - s1) * (s3 - s1) + (s3 - s2) * (s3 - s2) > h * h) {
    if (h <= std::abs(s1 - s2)) return s1 + sign * h;
    return (s1 + s2 + sign * std::sqrt(2 * h * h - (s1 - s2) * (s1 - s2))) / 2;
  }
  double C = (s1 - s2) * (s1 - s2) + (s2 - s3) * (s2 - s3) + (s3 - s1) * (s3 - s1);
  return (s1 + s2 + s3 + sign * std::sqrt(3 * h * h - C)) / 3;
}

template <int sign>
void levelset_t::march(const cell_set_t& seeds, double bound) {
  // v lies before the bound / v improves on w, in the marching direction.
  auto within = [bound](double v) { return sign == 1 ? v < bound : v > bound; };
  auto better = [](double v, double w) { return sign == 1 ? v < w : v > w; };
  using entry_t = Prioritize<Coords, double>;

  // 1. Forget this side, except the seeds.
  std::vector<Coords> removed;
  for (const auto& [c, v] : grid)
    if (same_sign<sign>(v) && !seeds.count(c)) removed.push_back(c);
  for (const Coords& c : removed) grid.erase(c);
  progress(__LINE__) << "marching<" << sign << ">, grid size " << grid.size() << ", seed size " << seeds.size()
                     << " up to max distance " << bound << " initial range " << range_text{grid_range()} << std::endl;

  // 2. The first front: the free neighbours of the seeds.
  std::vector<entry_t> front;
  size_t updates = 0;
  for (const Coords& s : seeds) {
    auto git = grid.find(s);
    if (!(git != grid.end() && same_sign<sign>(git->second)))
      vorn::debug::assertion_failed(__PRETTY_FUNCTION__, source_unit, __LINE__,
                                    "git!=grid.end() && same_sign<sign>(git->second)", nullptr);
    for (int a = 0; a < 3; a++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        Coords n = s + dir * axis_step[a];
        if (grid.count(n)) continue;
        double v = stepped_value<sign>(n);
        grid[n] = v;
        updates++;
        if (within(v)) front.push_back({n, -sign * v});
      }
    }
  }
  std::make_heap(front.begin(), front.end());
  progress(__LINE__) << "initial front size: " << front.size() << std::endl;

  // 3. Advance the front, nearest cell first; an improved cell is pushed again.
  while (!front.empty()) {
    std::pop_heap(front.begin(), front.end());
    Coords c = front.back().value;
    front.pop_back();
    const double cur = grid.at(c);
    for (int a = 0; a < 3; a++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        Coords n = c + dir * axis_step[a];
        auto it = grid.find(n);
        double v;
        if (it != grid.end()) {
          double w = it->second;
          if (!better(cur, w) || seeds.count(n)) continue;
          v = stepped_value<sign>(n);
          if (!better(v, w)) continue;
          it->second = v;
        } else {
          v = stepped_value<sign>(n);
          grid[n] = v;
        }
        updates++;
        if (within(v)) {
          front.push_back({n, -sign * v});
          std::push_heap(front.begin(), front.end());
        }
      }
    }
  }
  progress(__LINE__) << "marched up to " << bound << " in " << updates << " updates, now " << grid.size()
                     << " distance values, range " << range_text{grid_range()} << std::endl;
}

template void levelset_t::march<1>(const cell_set_t&, double);
template void levelset_t::march<-1>(const cell_set_t&, double);
template double levelset_t::stepped_value<1>(const Coords&) const;
template double levelset_t::stepped_value<-1>(const Coords&) const;

// --- interfaces ---------------------------------------------------------------

void levelset_t::find_interface(double iso, cell_set_t& inside, cell_set_t& outside) const {
  for (const auto& [c, v] : grid) {
    if (v > iso) outside.insert(c);
    else inside.insert(c);
  }
  progress(__LINE__) << "found interface for iso " << iso << ", " << inside.size() << " inside, " << outside.size()
                     << " outside, grid range: " << range_text{grid_range()} << ", zeros: " << grid_nzero()
                     << std::endl;
}

void levelset_t::reinit_interface(double iso, cell_set_t& inside, cell_set_t& outside, bool rescale) {
  // 1. The pairs of neighbours that straddle iso.
  for (const auto& [c, v] : grid) {
    for (int a = 0; a < 3; a++) {
      Coords n = c + axis_step[a];
      auto it = grid.find(n);
      if (it == grid.end() || (v - iso > 0) == (it->second - iso > 0)) continue;
      if (v - iso > 0) {
        outside.insert(c);
        inside.insert(n);
      } else {
        outside.insert(n);
        inside.insert(c);
      }
    }
  }
  // 2. Divide each value next to the crossing by its discrete gradient.
  if (rescale) {
    const grid_t copy = grid;
    auto rescale_cell = [&](const Coords& c, bool is_outside) {
      double v = copy.at(c);
      if (v == 0) return;
      double g2 = 0;
      for (int a = 0; a < 3; a++) {
        double g = 0;
        for (int dir = -1; dir <= 1; dir += 2) {
          auto it = copy.find(c + dir * axis_step[a]);
          if (it == copy.end()) continue;
          g = std::max(g, is_outside ? v - it->second : it->second - v);
        }
        g2 += g * g;
      }
      grid[c] = v * grid_spacing / std::sqrt(g2);
    };
    for (const Coords& c : outside) rescale_cell(c, true);
    for (const Coords& c : inside) rescale_cell(c, false);
  }
  progress(__LINE__) << "reinitialized interface, " << inside.size() << " inside, " << outside.size()
                     << " outside, grid range: " << range_text{grid_range()} << ", zeros: " << grid_nzero()
                     << std::endl;
}

// --- queries and operations -----------------------------------------------------

std::pair<double, double> levelset_t::grid_range() const {
  std::pair<double, double> r(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
  for (const auto& [c, v] : grid) {
    r.first = std::min(r.first, v);
    r.second = std::max(r.second, v);
  }
  return r;
}

size_t levelset_t::grid_nzero() const {
  size_t n = 0;
  for (const auto& [c, v] : grid)
    if (v == 0) n++;
  return n;
}

void levelset_t::narrowband(double iso) {
  std::vector<Coords> removed;
  for (const auto& [c, v] : grid) {
    if (!(std::abs(v - iso) > max_distance)) continue;
    bool across = false;
    for (int i = -1; i <= 1 && !across; i++)
      for (int j = -1; j <= 1 && !across; j++)
        for (int k = -1; k <= 1 && !across; k++) {
          auto it = grid.find(c + Coords(i, j, k));
          if (it != grid.end() && (it->second - iso > 0) != (v - iso > 0)) across = true;
        }
    if (!across) removed.push_back(c);
  }
  for (const Coords& c : removed) grid.erase(c);
  progress(__LINE__) << "discarded far field around " << iso << ", distance " << max_distance << ": removed "
                     << removed.size() << ", keeping " << grid.size() << std::endl;
}

void levelset_t::add_constant(double x) {
  for (auto& [c, v] : grid) v += x;
  progress(__LINE__) << "added " << x << " to distance field." << std::endl;
}

void levelset_t::offset(double d, bool reinit) {
  if (d == 0) return;
  cell_set_t inside, outside;
  if (reinit) reinit_interface(0, inside, outside, false);
  else find_interface(0, inside, outside);
  if (d < 0) march<1>(outside, max_distance - d);
  else march<-1>(inside, -d - max_distance);
  narrowband(-d);
  add_constant(d);
}

void levelset_t::redistance(double bound, bool rescale) {
  cell_set_t inside, outside;
  reinit_interface(0, inside, outside, rescale);
  march<1>(outside, bound);
  march<-1>(inside, -bound);
}

void levelset_t::gradient_zeroes(double threshold, cell_set_t& out) const {
  const double t2 = threshold * threshold;
  if (!(t2 > 0)) return;
  for (const auto& [c, v] : grid) {
    double S = 0;
    for (int a = 2; a >= 0 && S < t2; a--) {
      auto hi = grid.find(c + axis_step[a]);
      auto lo = grid.find(c - axis_step[a]);
      if (hi == grid.end() || lo == grid.end()) {
        S = 1;
        continue;
      }
      double g = 0.5 * inv_grid_spacing * (hi->second - lo->second);
      S += g * g;
    }
    if (S < t2 && v < 0) out.insert(c);
  }
}

void levelset_t::smooth(double weight, int iterations) {
  static const Coords order[6] = {Coords(-1, 0, 0), Coords(1, 0, 0),  Coords(0, -1, 0),
                                  Coords(0, 1, 0),  Coords(0, 0, -1), Coords(0, 0, 1)};
  for (int i = 0; i < iterations; i++) {
    post_text(stream_text("Smoothing iteration ", i, "\n"));
    for (auto& [c, v] : grid) {
      double sum = 0;
      int n = 0;
      for (const Coords& e : order) {
        auto it = grid.find(c + e);
        if (it == grid.end()) continue;
        sum += it->second;
        n++;
      }
      if (n > 0) v = v * (1 - weight) + weight * (sum / n);
    }
  }
}

void levelset_t::color_mesh(vorn::TriMesh& mesh) const {
  if (!mesh.has_vertex_colors()) throw std::invalid_argument("color_mesh: the mesh carries no vertex colours");
  for (auto v : mesh.vertices()) {
    mesh.set_color(v, v.idx() % 20 == 0 ? vorn::OVec<unsigned char, 4>(255, 0, 0, 255)
                                        : vorn::OVec<unsigned char, 4>(0, 255, 0, 255));
  }
}

vorn::Ref<vorn::TriMesh> levelset_t::extract_surface(double iso) const {
  progress(__LINE__) << "extracting " << iso << "-isosurface" << std::endl;
  vorn::Ref<vorn::TriMesh> mesh = vorn::new_<vorn::TriMesh>();
  edge_set_t edges;
  for (const auto& [c, v] : grid) contour_cell(*this, c, iso, *mesh, edges);

  // A hole means a crossed cube was left out: the result would not enclose
  // anything, so it is refused rather than handed on as a surface.
  size_t open = 0;
  int first_open = -1;
  for (auto e : mesh->edges()) {
    if (!mesh->is_boundary(e)) continue;
    if (open++ == 0) first_open = e.idx();
  }
  if (open > 0)
    throw degeneracy_error(vorn::format_helper(
        "extract_surface: the %.17g-isosurface is open: %zu boundary edges, the first is edge %d (a crossed cube "
        "reaches outside the band or a face was refused)",
        iso, open, first_open));
  progress(__LINE__) << "extracted mesh with " << mesh->n_faces() << " faces." << std::endl;
  return mesh;
}

}  // namespace plyvex
