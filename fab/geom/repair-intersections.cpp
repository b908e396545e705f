// Removal of self-intersections, and the operations that cut one mesh with a
// second closed one: moving clear of an obstacle, clipping and partition.
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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

double diagonal(const vorn::TriMesh& mesh) {
  auto box = bounding_box(mesh);
  return box.empty() ? 0.0 : (box.max - box.min).magnitude();
}

// Skinny flips, short-edge collapses, isolated vertices and twin triangles.
void clean(vorn::TriMesh& mesh, double d) {
  flip_skinny_triangles(mesh, skinny_degrees, skinny_passes, false);
  collapse_short_edges(mesh, short_fraction * d);
  remove_isolated_vertices(mesh);
  remove_twin_triangles(mesh);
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
      throw std::runtime_error("Intersection removal: " + std::to_string(open.size()) +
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

}  // namespace plyvex
