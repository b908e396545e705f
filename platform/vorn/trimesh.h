// vorn::TriMesh: the half-edge triangle mesh (an OpenMesh TriMesh_ArrayKernelT
// over vorn::MeshTraits) with the measures, lookups and repairs the
// fabrication code relies on.
//
// Point type: the mesh's points and normals ARE vorn::Vec3 (OpenMesh is told
// how to use vorn::Vector through vector_traits and the free functions
// below), so mesh.point(v) is a vorn::Vec3 and no conversion is ever needed.
// vorn::OVec<T, d> names the same vorn::Vector<T, d>; colours are
// OVec<unsigned char, 4> (RGBA bytes).
//
// Everything else about connectivity, status, properties, split, collapse
// and flip is OpenMesh's own interface. Element iteration keeps OpenMesh's
// meaning: mesh.vertices()/faces()/... skip elements whose status has the
// deleted (1) or hidden (8) bit when that status exists; the all_* ranges
// and index loops visit every element.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <OpenMesh/Core/Utils/vector_traits.hh>

#include "vorn/box.h"
#include "vorn/ref.h"
#include "vorn/segment.h"
#include "vorn/vector.h"

namespace OpenMesh {
template <class T, int d>
struct vector_traits<vorn::Vector<T, d>> {
  using vector_type = vorn::Vector<T, d>;
  using value_type = T;
  static const size_t size_ = d;
  static size_t size() { return d; }
};
}  // namespace OpenMesh

namespace vorn {

template <class T, int d> using OVec = Vector<T, d>;

// The vector functions OpenMesh calls on its point and normal types.
template <class T, int d> T norm(const Vector<T, d>& v) { return v.magnitude(); }
template <class T, int d> T sqrnorm(const Vector<T, d>& v) { return v.sqr_magnitude(); }
template <class T, int d> Vector<T, d>& normalize(Vector<T, d>& v) {
  v.normalize();
  return v;
}
template <class T, int d> Vector<T, d>& vectorize(Vector<T, d>& v, const T& s) {
  for (int i = 0; i < d; i++) v[i] = s;
  return v;
}
// OpenMesh's operator spellings: a | b is the dot product, a % b the cross
// product (3D).
template <class T, int d> T operator|(const Vector<T, d>& a, const Vector<T, d>& b) { return dot(a, b); }
template <class T> Vector<T, 3> operator%(const Vector<T, 3>& a, const Vector<T, 3>& b) { return cross(a, b); }

}  // namespace vorn

// The IO layer must be seen before the mesh kernel (OpenMesh's rule), so
// that callers can read and write this mesh type.
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

namespace OpenMesh {
// Colours travel between the readers/writers and the mesh's RGBA bytes the
// way OpenMesh converts its own colour vectors: floats scale by 255, a
// missing alpha is 255.
template <class S, int n>
struct color_caster<vorn::Vector<unsigned char, 4>, VectorT<S, n>> {
  using return_type = vorn::Vector<unsigned char, 4>;
  static return_type cast(const VectorT<S, n>& c) {
    return_type r(0, 0, 0, 255);
    for (int i = 0; i < n && i < 4; i++) {
      if constexpr (std::is_floating_point_v<S>) {
        double x = double(c[i]) * 255.0 + 0.5;
        r[i] = static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
      } else {
        r[i] = static_cast<unsigned char>(c[i]);
      }
    }
    return r;
  }
};
template <class S, int n>
struct color_caster<VectorT<S, n>, vorn::Vector<unsigned char, 4>> {
  using return_type = VectorT<S, n>;
  static return_type cast(const vorn::Vector<unsigned char, 4>& c) {
    return_type r;
    for (int i = 0; i < n && i < 4; i++) {
      if constexpr (std::is_floating_point_v<S>) r[i] = S(c[i]) / S(255);
      else r[i] = static_cast<S>(c[i]);
    }
    return r;
  }
};
}  // namespace OpenMesh

namespace vorn {

template <class TV> class Rotation;

struct MeshTraits : public OpenMesh::DefaultTraits {
  using Point = Vec3;
  using Normal = Vec3;
  using Color = OVec<unsigned char, 4>;
  using TexCoord2D = OVec<float, 2>;
  using TexCoord3D = OVec<float, 3>;
};

class TriMesh : public OpenMesh::TriMesh_ArrayKernelT<MeshTraits> {
 public:
  using Base = OpenMesh::TriMesh_ArrayKernelT<MeshTraits>;
  using VertexHandle = OpenMesh::VertexHandle;
  using HalfedgeHandle = OpenMesh::HalfedgeHandle;
  using EdgeHandle = OpenMesh::EdgeHandle;
  using FaceHandle = OpenMesh::FaceHandle;

  // Type record of counted meshes (vorn::new_<TriMesh>).
  static const TypeRecord pytype;

  TriMesh();
  TriMesh(const TriMesh&);
  explicit TriMesh(const Base& kernel);
  TriMesh& operator=(const TriMesh&);
  // Replaces the whole content (elements, properties) by the kernel's.
  TriMesh& operator=(const Base& kernel);
  ~TriMesh();

  // A deep copy (all elements and properties) in a new counted mesh.
  Ref<TriMesh> copy() const;
  // Appends the vertices and faces of `other` without welding: vertex i of
  // other becomes vertex (old vertex count + i). Every vertex index is
  // copied; deleted faces are not. Normals and colours travel when both
  // meshes carry them.
  void add_mesh(const TriMesh& other);

  // --- measures (deleted elements are left out) ---
  double area(FaceHandle f) const;
  double area() const;
  // Signed enclosed volume (positive for a closed, outward-facing surface).
  double volume() const;
  Vec3 centroid(FaceHandle f) const;
  // Centre of the enclosed solid when the volume is not negligible, else
  // the area-weighted centre of the surface, else the mean of the vertices;
  // (0, 0, 0) for an empty mesh.
  Vec3 centroid() const;
  double mean_edge_length() const;  // 0 without edges
  Box<Vec3> bounding_box() const;   // the empty box without vertices

  // --- element lookups ---
  // A face's three vertices, starting at the target of the face's halfedge
  // and following next (OpenMesh's face-vertex order).
  Vector<VertexHandle, 3> vertex_handles(FaceHandle f) const;
  // Start and end of the edge's first halfedge / of the halfedge.
  Vector<VertexHandle, 2> vertex_handles(EdgeHandle e) const;
  Vector<VertexHandle, 2> vertex_handles(HalfedgeHandle h) const;
  Vector<HalfedgeHandle, 2> halfedge_handles(EdgeHandle e) const;
  // The face's halfedge, its next and the one after.
  Vector<HalfedgeHandle, 3> halfedge_handles(FaceHandle f) const;
  // The faces of the edge's two halfedges; invalid on a boundary side.
  Vector<FaceHandle, 2> face_handles(EdgeHandle e) const;

  using Base::edge_handle;
  using Base::halfedge_handle;
  // The edge joining two vertices; invalid when they are not joined.
  EdgeHandle edge_handle(VertexHandle a, VertexHandle b) const;
  // The halfedge from a to b; invalid when none.
  HalfedgeHandle halfedge_handle(VertexHandle from, VertexHandle to) const;
  // The edge two faces share; invalid when none.
  EdgeHandle common_edge(FaceHandle f, FaceHandle g) const;
  // The neighbours of a vertex in OpenMesh's circulation order.
  std::vector<VertexHandle> vertex_one_ring(VertexHandle v) const;

  // --- geometry of elements ---
  Segment<Vec3> segment(HalfedgeHandle h) const;  // from start to end
  Triangle<Vec3> triangle(FaceHandle f) const;    // corners as vertex_handles(f)
  Vec3 normal_of(FaceHandle f) const;             // unit, computed from the points
  // Signed angle between the normals of the edge's two faces: 0 when flat,
  // positive at a convex edge, negative at a concave one; 0 on a boundary.
  double dihedral_angle(EdgeHandle e) const;
  // Cosine of the angle between the normals of the halfedge's face and its
  // opposite's; 1 on a boundary.
  double cos_dihedral_angle(HalfedgeHandle h) const;
  // Cosine of the corner angle of the halfedge's face at its target vertex;
  // 1 for a zero-length side.
  double cos_sector_angle(HalfedgeHandle h) const;

  // --- collapse legality ---
  // OpenMesh's test whether collapsing h (its start into its end) keeps the
  // mesh a valid two-manifold, with the same answer and the same tagged
  // status bits left on the one-rings. OpenMesh's compiled test reaches each
  // status through a checked, name-comparing property lookup; this one reads
  // the status arrays directly (the decimater calls it for every candidate).
  // Requires vertex and edge status.
  bool is_collapse_ok(HalfedgeHandle h);

  // --- rigid and scaling moves of every vertex (normals are rotated along) ---
  void translate(const Vec3& t);
  void scale(double s, const Vec3& center = Vec3());
  void scale(const Vec3& s, const Vec3& center = Vec3());
  void rotate(const Rotation<Vec3>& r, const Vec3& center = Vec3());

  // --- boundaries and repairs ---
  // Whether a live halfedge lacks a face.
  bool has_boundary() const;
  // The halfedges from h along next until h comes round again. Throws
  // std::runtime_error when the loop does not close within the halfedge
  // count (broken connectivity).
  std::vector<HalfedgeHandle> boundary_loop(HalfedgeHandle h) const;
  // Closes one hole given as its boundary loop: a triangle hole gets one
  // face, a larger one a fan around a new vertex at the mean of its corners.
  // A loop through the same vertex twice is split there into simple loops,
  // each filled; the vertex gets a copy per closed part, so the result stays
  // two-manifold.
  // Holes whose perimeter exceeds `bound`, loops of fewer than three
  // halfedges, loops that are not a closed chain of boundary halfedges, and
  // holes OpenMesh refuses to close (its added faces are then taken back)
  // are left alone. Returns the new faces (empty when nothing was filled).
  std::vector<FaceHandle> fill_hole(const std::vector<HalfedgeHandle>& loop, double bound);
  // fill_hole for every hole of the mesh; returns all new faces.
  std::vector<FaceHandle> fill_holes(double bound);
  // Cuts the mesh open along an interior edge: the edge is doubled, each copy
  // keeping one face, and an end vertex whose faces no longer connect around
  // it is split into one vertex per fan (an edge with both ends inside the
  // surface leaves a two-sided slit, which fill_hole cannot close). Returns
  // the two boundary edges (the old one first); empty when the edge is
  // deleted or already on a boundary. Edge, halfedge and vertex properties
  // are copied to the new elements.
  std::vector<EdgeHandle> separate_edge(EdgeHandle e);
  // Cuts open along all the given interior edges at once (boundary and
  // deleted ones are skipped). Returns the vertices of the cut: every end
  // vertex of a cut edge and every copy made of one.
  std::vector<VertexHandle> separate_edges(const std::vector<EdgeHandle>& edges);
  // Deletes (status bit, with their faces) the vertices with a non-finite
  // coordinate; requests vertex, edge and face status when missing. Returns
  // how many went. Call garbage_collection() to drop them.
  int remove_infinite_vertices();

 private:
  std::vector<FaceHandle> fill_simple_loop(const std::vector<HalfedgeHandle>& loop);
  void detach_fan(HalfedgeHandle front, HalfedgeHandle back);
  void cut_edges(const std::vector<EdgeHandle>& edges, std::vector<EdgeHandle>* new_edges,
                 std::vector<VertexHandle>* cut_vertices);
};

using trimesh_p = Ptr<TriMesh>;
using trimesh_cp = Ptr<const TriMesh>;

}  // namespace vorn
