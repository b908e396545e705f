// Removal of self-intersections, and the operations that cut one mesh with a
// second closed one: moving clear of an obstacle, clipping and partition.
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fab/base/exceptions.h"
#include "fab/geom/mesh-intersections.h"
#include "fab/geom/mesh-utilities.h"
#include "fab/geom/repair.h"
#include "vorn/debug.h"

namespace plyvex {

namespace {

// Relative to the bounding-box diagonal: edges up to this long are collapsed
// and primitives nearer than this are near contacts...
constexpr double short_fraction = 1e-8;
// ... which are pushed apart by up to this much.
constexpr double push_fraction = 1e-6;
// Corners wider than this (degrees) get their opposite edge flipped.
constexpr double skinny_degrees = 179.0;
constexpr int skinny_passes = 10;

const char* const closed_message = "Intersections will only work on closed meshes.";

double diagonal(const vorn::TriMesh& mesh) {
  auto box = bounding_box(mesh);
  return box.empty() ? 0.0 : (box.max - box.min).magnitude();
}

// Throws unless every live edge has a face on both sides: a halfedge without
// a face on a live edge is a hole.
void require_closed(const vorn::TriMesh& mesh) {
  const size_t n = mesh.n_halfedges();
  const bool status = mesh.has_edge_status();
  for (size_t i = 0; i < n; i++) {
    const OpenMesh::HalfedgeHandle h{int(i)};
    if (mesh.face_handle(h).is_valid()) continue;
    if (status) {
      const auto& s = mesh.status(mesh.edge_handle(h));
      if (s.deleted() || s.hidden()) continue;
    }
    throw nonclosed_error(closed_message);
  }
}

// Skinny flips, short-edge collapses, isolated vertices and twin triangles.
void clean(vorn::TriMesh& mesh, double d) {
  clean_before_intersections(mesh, skinny_degrees, skinny_passes, short_fraction * d);
}

// A copy of `first` with `second` appended unwelded, and the face property
// "origin": 1 on faces of the first mesh, 2 on faces of the second.
vorn::Ref<vorn::TriMesh> joined_with_labels(const vorn::TriMesh& first, const vorn::TriMesh& second,
                                            OpenMesh::FPropHandleT<int>& origin) {
  vorn::Ref<vorn::TriMesh> joined = first.copy();
  const int n = int(joined->n_vertices());
  joined->add_mesh(second);
  joined->add_property(origin, "origin");
  for (auto f : joined->all_faces()) joined->property(origin, f) = 0;
  for (int i = 0; i < int(joined->n_vertices()); i++) {
    const OpenMesh::VertexHandle v(i);
    for (auto f : joined->vf_range(v)) joined->property(origin, f) = i < n ? 1 : 2;
  }
  return joined;
}

// Faces the preparation made carry no label: each takes the label of a
// labelled neighbour (across its halfedge, the next, the one after; the last
// nonzero wins), sweep after sweep. A sweep that labels nothing ends the
// propagation with an error: the faces left have no labelled neighbour.
void propagate_labels(vorn::TriMesh& mesh, OpenMesh::FPropHandleT<int> origin) {
  std::set<OpenMesh::FaceHandle> open;
  for (auto f : mesh.faces())
    if (mesh.property(origin, f) == 0) open.insert(f);
  while (!open.empty()) {
    bool labelled = false;
    for (auto it = open.begin(); it != open.end();) {
      const OpenMesh::FaceHandle f = *it;
      int label = 0;
      for (auto h : mesh.halfedge_handles(f)) {
        const OpenMesh::FaceHandle g = mesh.opposite_face_handle(h);
        if (g.is_valid() && mesh.property(origin, g) != 0) label = mesh.property(origin, g);
      }
      if (label != 0) {
        mesh.property(origin, f) = label;
        it = open.erase(it);
        labelled = true;
      } else {
        ++it;
      }
    }
    if (!labelled)
      throw geometry_error("Intersection removal: " + std::to_string(open.size()) +
                           " faces made while separating the two meshes touch no face of either");
  }
}

// Deletes every live face whose label is `label` (and vertices left
// isolated), then collects the garbage.
void delete_labelled(vorn::TriMesh& mesh, OpenMesh::FPropHandleT<int> origin, int label) {
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  for (auto f : mesh.faces())
    if (mesh.property(origin, f) == label) mesh.delete_face(f, true);
  mesh.garbage_collection();
}

}  // namespace

namespace {

// The checks of fix_self_intersections; false when the mesh was cleared
// (nothing to do).
bool prepare(vorn::TriMesh& mesh, bool skip_closed_check, double& d) {
  d = diagonal(mesh);
  if (short_fraction * d == 0) {
    mesh.clear();
    return false;
  }
  if (!skip_closed_check) require_closed(mesh);
  return true;
}

// The stages of fix_self_intersections after its checks, on `work` in place.
void resolve(vorn::TriMesh& work, double d, int depth, bool force) {
  clean(work, d);
  std::vector<EFIntersection> crossings = find_self_intersections(work, short_fraction * d, push_fraction * d);
  if (!crossings.empty() || force) {
    auto triangulations = retriangulate_faces(work, crossings);
    split_intersecting_primitives(work, triangulations);
    find_paths(work, crossings);
    auto patches = find_patches(work, crossings);
    classify_patches(work, crossings, patches, depth);
    delete_inside_faces(work);
    glue_cuts(work);
  }
  remove_intersection_data(work);
}

}  // namespace

void fix_self_intersections(vorn::TriMesh& mesh, int depth, bool force, bool skip_closed_check) {
  double d = 0;
  if (!prepare(mesh, skip_closed_check, d)) return;
  // The stages run on a copy, so that a stage that throws part-way leaves the
  // caller's mesh as it was.
  vorn::TriMesh work(mesh);
  resolve(work, d, depth, force);
  mesh = work;
}

void fix_self_intersections_in_place(vorn::TriMesh& mesh, int depth, bool force, bool skip_closed_check) {
  double d = 0;
  if (prepare(mesh, skip_closed_check, d)) resolve(mesh, d, depth, force);
}

vorn::Ref<vorn::TriMesh> remove_primitive_intersections(const vorn::TriMesh& mesh, const vorn::TriMesh& obstacle) {
  OpenMesh::FPropHandleT<int> origin;
  vorn::Ref<vorn::TriMesh> joined = joined_with_labels(mesh, obstacle, origin);
  const double d = diagonal(*joined);
  clean(*joined, d);
  remove_primitive_intersections(*joined, short_fraction * d, push_fraction * d);
  propagate_labels(*joined, origin);
  delete_labelled(*joined, origin, 2);
  return joined;
}

vorn::Ref<vorn::TriMesh> clip_helper(const vorn::TriMesh& mesh, const vorn::TriMesh& clipper, double& clipper_volume,
                                     OpenMesh::FPropHandleT<int>& origin) {
  require_closed(clipper);
  clipper_volume = measure_volume(clipper);
  vorn::Ref<vorn::TriMesh> joined = joined_with_labels(mesh, clipper, origin);
  const double d = diagonal(*joined);
  clean(*joined, d);
  remove_primitive_intersections(*joined, short_fraction * d, push_fraction * d);
  propagate_labels(*joined, origin);

  std::vector<EFIntersection> crossings = find_self_intersections_trusty(*joined, true);
  auto triangulations = retriangulate_faces(*joined, crossings);
  split_intersecting_primitives<int>(*joined, triangulations, origin);
  find_paths(*joined, crossings);
  auto patches = find_patches(*joined, crossings);
  delete_labelled(*joined, origin, 2);
  classify_patches(*joined, clipper, patches, clipper_volume < 0 ? -1 : 0);
  return joined;
}

vorn::Ref<vorn::TriMesh> clip_mesh(const vorn::TriMesh& mesh, const vorn::TriMesh& clipper) {
  double volume = 0;
  OpenMesh::FPropHandleT<int> origin;
  vorn::Ref<vorn::TriMesh> result = clip_helper(mesh, clipper, volume, origin);
  delete_inside_faces(*result);
  remove_intersection_data(*result);
  if (origin.is_valid()) result->remove_property(origin);
  return result;
}

std::pair<vorn::Ref<vorn::TriMesh>, vorn::Ref<vorn::TriMesh>> partition_mesh(const vorn::TriMesh& mesh,
                                                                             const vorn::TriMesh& partitioner) {
  double volume = 0;
  OpenMesh::FPropHandleT<int> origin;
  vorn::Ref<vorn::TriMesh> outside = clip_helper(mesh, partitioner, volume, origin);
  OpenMesh::FPropHandleT<int> patch;
  const bool found = outside->get_property_handle(patch, "patch");
  if (!found)
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/repair", __LINE__, "found", nullptr);

  vorn::Ref<vorn::TriMesh> inside = vorn::new_<vorn::TriMesh>();
  std::unordered_map<OpenMesh::VertexHandle, OpenMesh::VertexHandle, vorn::Hasher> mapped;
  outside->request_vertex_status();
  outside->request_edge_status();
  outside->request_face_status();
  for (auto f : outside->faces()) {
    if (outside->property(patch, f) >= 0) continue;
    std::vector<OpenMesh::VertexHandle> corners;
    for (auto v : outside->vertex_handles(f)) {
      auto it = mapped.find(v);
      if (it == mapped.end()) it = mapped.emplace(v, inside->add_vertex(outside->point(v))).first;
      corners.push_back(it->second);
    }
    inside->add_face(corners);
    outside->delete_face(f, true);
  }
  outside->garbage_collection();
  remove_intersection_data(*outside);
  if (origin.is_valid()) outside->remove_property(origin);
  return {outside, inside};
}

}  // namespace plyvex
