// SafeTriMeshImporter: an OpenMesh importer that loses no face. Every vertex
// and face a reader reports goes into a NonManifoldMesh; at finish the soup
// is made manifold, written into the target mesh, and the vertex and face
// attributes the reader reported (normals, colours, 2D texture coordinates)
// are carried to every element made from them.
//
// Beyond the classic reader calls, OpenMesh 9 readers may report float
// colours (stored as bytes like the byte forms), double points and normals
// (kept as doubles), and raw connectivity (edges, next links, faces by
// halfedge, as the native format does), which is turned back into faces.
// Halfedge and 3D texture coordinates, edge colours, face texture indices
// and status flags are not used and ignored.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <OpenMesh/Core/IO/importer/BaseImporter.hh>

#include "fab/geom/importer-topology.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "vorn/hash.h"
#include "vorn/trimesh.h"

namespace plyvex {

class SafeTriMeshImporter : public OpenMesh::IO::BaseImporter {
 public:
  using VertexHandle = OpenMesh::VertexHandle;
  using FaceHandle = OpenMesh::FaceHandle;
  using HalfedgeHandle = OpenMesh::HalfedgeHandle;
  using EdgeHandle = OpenMesh::EdgeHandle;
  using Rgba = vorn::OVec<unsigned char, 4>;

  SafeTriMeshImporter(vorn::TriMesh& target, bool zip_edges);
  ~SafeTriMeshImporter() override;

  VertexHandle add_vertex(const OpenMesh::Vec3f& p) override;
  VertexHandle add_vertex(const OpenMesh::Vec3d& p) override;
  VertexHandle add_vertex() override;
  HalfedgeHandle add_edge(VertexHandle a, VertexHandle b) override;
  // Three corners: the soup's face (invalid when refused); more: a fan from
  // the first corner, invalid handle returned; fewer: nothing.
  FaceHandle add_face(const VHandles& vs) override;
  FaceHandle add_face(HalfedgeHandle h) override;
  void add_face_texcoords(FaceHandle, VertexHandle, const std::vector<OpenMesh::Vec2f>&) override {}
  void add_face_texcoords(FaceHandle, VertexHandle, const std::vector<OpenMesh::Vec3f>&) override {}
  void set_face_texindex(FaceHandle, int) override {}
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
  void set_texcoord(HalfedgeHandle, const OpenMesh::Vec2f&) override {}
  void set_texcoord(VertexHandle, const OpenMesh::Vec3f&) override {}
  void set_texcoord(HalfedgeHandle, const OpenMesh::Vec3f&) override {}
  void set_status(HalfedgeHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  void set_color(EdgeHandle, const OpenMesh::Vec3uc&) override {}
  void set_color(EdgeHandle, const OpenMesh::Vec4uc&) override {}
  void set_color(EdgeHandle, const OpenMesh::Vec3f&) override {}
  void set_color(EdgeHandle, const OpenMesh::Vec4f&) override {}
  void set_status(EdgeHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  void set_normal(FaceHandle f, const OpenMesh::Vec3f& n) override;
  void set_normal(FaceHandle f, const OpenMesh::Vec3d& n) override;
  void set_color(FaceHandle f, const OpenMesh::Vec3uc& c) override;
  void set_color(FaceHandle f, const OpenMesh::Vec4uc& c) override;
  void set_color(FaceHandle f, const OpenMesh::Vec3f& c) override;
  void set_color(FaceHandle f, const OpenMesh::Vec4f& c) override;
  void set_status(FaceHandle, const OpenMesh::Attributes::StatusInfo&) override {}
  // "TextureMapping" mesh property of the target: id -> name, first name kept.
  void add_texture_information(int id, std::string name) override;
  OpenMesh::BaseKernel* kernel() override;
  bool is_triangle_mesh() const override { return true; }
  // Forwarded to the target, each count first capped by reserve_limit;
  // throws when a count exceeds element_limit.
  void reserve(unsigned int nv, unsigned int ne, unsigned int nf) override;
  size_t n_vertices() const override;
  size_t n_faces() const override;
  size_t n_edges() const override;
  void prepare() override {}
  // Makes the soup manifold, appends it to the target, carries attributes.
  // Throws nonmanifold_error when the target still refuses a face.
  void finish() override;

  // False: finish only completes the soup (faces given by raw connectivity)
  // and leaves repair and conversion to the caller, who reads `soup`.
  bool repair_in_finish = true;
  // Most vertices plus faces the reader may add (0: no limit): a reader that
  // trusts a header count larger than its file would otherwise add
  // elements until memory runs out. Past it std::runtime_error is thrown.
  uint64_t element_limit = 0;
  // Largest count reserve passes on (a file of n bytes holds fewer than n
  // elements); 0 turns reserving off.
  uint64_t reserve_limit = 0;
  // Vertices and faces (polygons, before they are cut into triangles) the
  // reader handed over, for comparing with the counts a file announces.
  uint64_t vertices_offered = 0, faces_offered = 0;

  bool zip_edges;
  vorn::TriMesh* target;
  NonManifoldMesh soup;
  std::unordered_map<VertexHandle, Rgba, vorn::Hasher> vertex_colors;
  std::unordered_map<VertexHandle, vorn::Vec3, vorn::Hasher> vertex_normals;
  std::unordered_map<VertexHandle, vorn::Vec2, vorn::Hasher> vertex_texcoords;
  std::unordered_map<FaceHandle, Rgba, vorn::Hasher> face_colors;
  std::unordered_map<FaceHandle, vorn::Vec3, vorn::Hasher> face_normals;

 private:
  void count_element();
  uint64_t elements_ = 0;
  void propagate_properties(const NonManifoldMesh::vertex_map_t& vertex_map, const NonManifoldMesh::face_map_t& face_map);
  void set_properties();

  importer_topology topology_;
};

}  // namespace plyvex
