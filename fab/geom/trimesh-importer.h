// TriMeshImporter: an OpenMesh importer that reads straight into a
// vorn::TriMesh and repairs, when the reader is done, the faces the
// half-edge mesh refused: by copying fully surrounded vertices, then by
// reversing the face, last by adding it as a separate piece on fresh
// vertices marked FIXEDNONMANIFOLD. No face that names valid vertices is
// lost.
//
// Attributes are stored only where the target already carries the matching
// property. Besides the classic reader calls, OpenMesh 9 readers may report
// float colours (stored as bytes), double points and normals, 3D texture
// coordinates (stored where the mesh has them) and raw connectivity (edges,
// next links, faces by halfedge), which is turned back into faces and
// inserted like any other. Status flags from a file are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <OpenMesh/Core/IO/importer/BaseImporter.hh>

#include "fab/geom/importer-topology.h"
#include "vorn/trimesh.h"

namespace plyvex {

class TriMeshImporter : public OpenMesh::IO::BaseImporter {
 public:
  using VertexHandle = OpenMesh::VertexHandle;
  using FaceHandle = OpenMesh::FaceHandle;
  using HalfedgeHandle = OpenMesh::HalfedgeHandle;
  using EdgeHandle = OpenMesh::EdgeHandle;

  explicit TriMeshImporter(vorn::TriMesh& mesh);
  ~TriMeshImporter() override;

  VertexHandle add_vertex(const OpenMesh::Vec3f& p) override;
  VertexHandle add_vertex(const OpenMesh::Vec3d& p) override;
  VertexHandle add_vertex() override;
  HalfedgeHandle add_edge(VertexHandle a, VertexHandle b) override;
  // Fewer than 3 corners: dropped; an invalid corner: dropped with a
  // message; a repeated corner or a refused face: kept for finish.
  FaceHandle add_face(const VHandles& vs) override;
  FaceHandle add_face(HalfedgeHandle h) override;
  void add_face_texcoords(FaceHandle f, VertexHandle v, const std::vector<OpenMesh::Vec2f>& uvs) override;
  void add_face_texcoords(FaceHandle f, VertexHandle v, const std::vector<OpenMesh::Vec3f>& uvs) override;
  void set_face_texindex(FaceHandle f, int id) override;
  void set_point(VertexHandle v, const OpenMesh::Vec3f& p) override;
  void set_halfedge(VertexHandle, HalfedgeHandle) override {}
  void set_normal(VertexHandle v, const OpenMesh::Vec3f& n) override;
  void set_normal(VertexHandle v, const OpenMesh::Vec3d& n) override;
  void set_color(VertexHandle v, const OpenMesh::Vec3uc& c) override;
  void set_color(VertexHandle v, const OpenMesh::Vec4uc& c) override;
  void set_color(VertexHandle v, const OpenMesh::Vec3f& c) override;
  void set_color(VertexHandle v, const OpenMesh::Vec4f& c) override;
  void set_texcoord(VertexHandle v, const OpenMesh::Vec2f& t) override;
  void set_status(VertexHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  void set_next(HalfedgeHandle h, HalfedgeHandle next) override;
  void set_face(HalfedgeHandle, FaceHandle) override {}
  void request_face_texcoords2D() override {}
  void set_texcoord(HalfedgeHandle h, const OpenMesh::Vec2f& t) override;
  void set_texcoord(VertexHandle v, const OpenMesh::Vec3f& t) override;
  void set_texcoord(HalfedgeHandle h, const OpenMesh::Vec3f& t) override;
  void set_status(HalfedgeHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  void set_color(EdgeHandle e, const OpenMesh::Vec3uc& c) override;
  void set_color(EdgeHandle e, const OpenMesh::Vec4uc& c) override;
  void set_color(EdgeHandle e, const OpenMesh::Vec3f& c) override;
  void set_color(EdgeHandle e, const OpenMesh::Vec4f& c) override;
  void set_status(EdgeHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  void set_normal(FaceHandle f, const OpenMesh::Vec3f& n) override;
  void set_normal(FaceHandle f, const OpenMesh::Vec3d& n) override;
  void set_color(FaceHandle f, const OpenMesh::Vec3uc& c) override;
  void set_color(FaceHandle f, const OpenMesh::Vec4uc& c) override;
  void set_color(FaceHandle f, const OpenMesh::Vec3f& c) override;
  void set_color(FaceHandle f, const OpenMesh::Vec4f& c) override;
  void set_status(FaceHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  void add_texture_information(int id, std::string name) override;
  OpenMesh::BaseKernel* kernel() override { return mesh; }
  bool is_triangle_mesh() const override { return true; }
  // Forwarded to the mesh, each count first capped by reserve_limit;
  // throws when a count exceeds element_limit.
  void reserve(unsigned int nv, unsigned int ne, unsigned int nf) override;
  size_t n_vertices() const override { return mesh->n_vertices(); }
  size_t n_faces() const override { return mesh->n_faces(); }
  size_t n_edges() const override { return mesh->n_edges(); }
  void prepare() override;
  // Re-inserts the refused faces with the escalating fixes.
  void finish() override;

  // A copy of v at the same point, joined to v's group in the vertex
  // property "associated vertices".
  VertexHandle make_associated_vertex(const VertexHandle& v);

  // Most vertices plus faces the reader may add (0: no limit): a reader that
  // trusts a header count larger than its file would otherwise add
  // elements until memory runs out. Past it std::runtime_error is thrown.
  uint64_t element_limit = 0;
  // Largest count reserve passes on; 0 turns reserving off.
  uint64_t reserve_limit = 0;

  vorn::TriMesh* mesh;
  std::vector<VHandles> failed_faces;
  OpenMesh::VPropHandleT<std::vector<OpenMesh::VertexHandle>> associated;

 private:
  bool can_take_face(VertexHandle v) const;
  void count_element();
  uint64_t elements_ = 0;
  int invalid_messages = 0, equal_messages = 0;
  importer_topology topology_;
};

}  // namespace plyvex
