// Small in-place clean-up operations on triangle meshes: isolated vertices,
// holes, bubbles, skinny triangles, short edges, pinched vertices, twin
// triangles, boundary welding and the vertex jitter.
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fab/base/random.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/repair.h"
#include "vorn/format.h"

namespace plyvex {

using vorn::TriMesh;
using vorn::Vec3;
using VH = OpenMesh::VertexHandle;
using HH = OpenMesh::HalfedgeHandle;
using EH = OpenMesh::EdgeHandle;
using FH = OpenMesh::FaceHandle;

namespace {

constexpr double pi = 3.141592653589793;

// Deleting and collapsing need status on every element kind.
void request_status(TriMesh& m) {
  if (!m.has_vertex_status()) m.request_vertex_status();
  if (!m.has_halfedge_status()) m.request_halfedge_status();
  if (!m.has_edge_status()) m.request_edge_status();
  if (!m.has_face_status()) m.request_face_status();
}

// Collecting a mesh with nothing deleted would keep every handle as it is;
// the scan for a deleted element is much cheaper than the collection.
void collect_garbage(TriMesh& m) {
  auto any_deleted = [&](auto range) {
    for (auto h : range)
      if (m.status(h).deleted()) return true;
    return false;
  };
  if (any_deleted(m.all_vertices()) || any_deleted(m.all_edges()) || any_deleted(m.all_faces()) ||
      any_deleted(m.all_halfedges()))
    m.garbage_collection(true, true, true);
}

}  // namespace

int remove_isolated_vertices(TriMesh& mesh) {
  request_status(mesh);
  int count = 0;
  for (VH v : mesh.vertices())
    if (!mesh.halfedge_handle(v).is_valid()) {
      mesh.delete_vertex(v, false);
      count++;
    }
  collect_garbage(mesh);
  return count;
}

void fill_holes(TriMesh& mesh, double bound) { mesh.fill_holes(bound); }

int remove_bubbles(TriMesh& mesh, double min_volume) {
  request_status(mesh);
  int count = 0;
  for (const face_list_t& component : get_connected_components(mesh)) {
    if (!(std::abs(measure_volume(mesh, component)) < min_volume)) continue;
    for (FH f : component) mesh.delete_face(f, true);
    count++;
  }
  collect_garbage(mesh);
  return count;
}

int flip_skinny_triangles(TriMesh& mesh, double degrees, int max_passes, bool) {
  const double threshold = degrees * pi / 180;
  if (max_passes < 1) return 0;
  int total = 0, flipped = 0;
  for (int pass = 0; pass < max_passes; pass++) {
    flipped = 0;
    for (EH e : mesh.edges()) {
      if (!mesh.is_flip_ok(e)) continue;
      if (mesh.calc_sector_angle(mesh.next_halfedge_handle(mesh.halfedge_handle(e, 0))) > threshold) {
        mesh.flip(e);
        flipped++;
      }
      // The flip may have made the other side wide; flipping again needs the
      // same check as the first flip, or OpenMesh would build a double edge.
      if (mesh.calc_sector_angle(mesh.next_halfedge_handle(mesh.halfedge_handle(e, 1))) > threshold &&
          mesh.is_flip_ok(e)) {
        mesh.flip(e);
        flipped++;
      }
    }
    total += flipped;
    if (!flipped) break;
  }
  return flipped ? -total : total;
}

int collapse_short_edges(TriMesh& mesh, double max_length) {
  request_status(mesh);
  int count = 0;
  for (size_t i = 0; i < mesh.n_halfedges(); i++) {
    const HH h{int(i)};
    const FH f = mesh.face_handle(h);
    if (mesh.status(h).deleted() || (f.is_valid() && mesh.status(f).deleted()) ||
        mesh.status(mesh.edge_handle(h)).deleted())
      continue;
    const VH from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
    if (from == to) continue;
    if ((mesh.point(to) - mesh.point(from)).magnitude() <= max_length && mesh.is_collapse_ok(h)) {
      mesh.collapse(h);
      count++;
    }
  }
  collect_garbage(mesh);
  return count;
}

int check_degenerate_triangles(TriMesh&) { return 0; }

int split_nonmanifold_vertices(TriMesh& mesh) {
  request_status(mesh);
  std::vector<std::pair<VH, std::vector<face_list_t>>> pinched;
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VH v{int(i)};
    if (mesh.status(v).deleted()) continue;
    const HH h = mesh.halfedge_handle(v);
    if (h.is_valid() && mesh.face_handle(h).is_valid()) continue;
    if (mesh.valence(v) == 0) continue;
    std::vector<face_list_t> fans = get_surface_components(mesh, v);
    if (fans.size() >= 2) pinched.emplace_back(v, std::move(fans));
  }
  // A face re-added for one vertex gets a new handle; a later vertex whose
  // fan lists the face finds it here.
  std::unordered_map<FH, FH, vorn::Hasher> readded;
  auto current = [&](FH f) {
    for (auto it = readded.find(f); it != readded.end(); it = readded.find(f)) f = it->second;
    return f;
  };
  if (pinched.empty()) return 0;
  const TriMesh backup(mesh);
  for (const auto& [v, fans] : pinched) {
    for (size_t k = 1; k < fans.size(); k++) {
      const VH copy = mesh.add_vertex(mesh.point(v));
      for (FH old_face : fans[k]) {
        const FH f = current(old_face);
        const auto c = mesh.vertex_handles(f);
        std::vector<VH> corners{c[0], c[1], c[2]};
        for (VH& x : corners)
          if (x == v) {
            x = copy;
            break;
          }
        mesh.delete_face(f, false);
        const FH g = mesh.add_face(corners);
        if (!g.is_valid()) {
          mesh = backup;
          throw std::runtime_error(
              vorn::format_helper("split_nonmanifold_vertices: a face at vertex %d cannot be reattached", v.idx()));
        }
        readded[f] = g;
      }
    }
  }
  collect_garbage(mesh);
  return int(pinched.size());
}

vorn::Ref<TriMesh> weld_boundaries(const TriMesh& mesh, double weld_fraction, double zip_fraction, bool verbose) {
  NonManifoldMesh soup(mesh, weld_fraction, zip_fraction);
  soup.manifoldify(true, verbose);
  vorn::Ref<TriMesh> result = vorn::new_<TriMesh>();
  soup.add_to_trimesh(*result, false, 0);
  return result;
}

void jitter_positions(TriMesh& mesh, double radius) {
  // A radius of 0 or less would never accept a draw.
  if (!(radius > 0) || !std::isfinite(radius))
    throw std::invalid_argument(
        vorn::format_helper("jitter_positions: the radius must be a positive finite number, not %g", radius));
  rng_t gen;  // default seed 5489: the same jitter every call
  for (size_t i = 0; i < mesh.n_vertices(); i++) {
    const VH v{int(i)};
    mesh.point(v) = jitter_position<3>(mesh.point(v), radius, gen);
  }
}

int remove_twin_triangles(TriMesh& mesh) {
  request_status(mesh);
  std::vector<FH> twins;
  for (VH v : mesh.vertices()) {
    const HH h = mesh.halfedge_handle(v);
    if (!h.is_valid() || !mesh.face_handle(h).is_valid() || mesh.valence(v) != 2) continue;
    for (HH out : mesh.voh_range(v))
      if (mesh.face_handle(out).is_valid()) twins.push_back(mesh.face_handle(out));
  }
  int count = 0;
  for (FH f : twins)
    if (!mesh.status(f).deleted()) {
      mesh.delete_face(f, true);
      count++;
    }
  collect_garbage(mesh);
  return count;
}

}  // namespace plyvex
