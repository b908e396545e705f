// What an OpenMesh reader hands an importer as raw connectivity (edges,
// next links and faces given by one halfedge, as the native format does),
// turned back into corner loops that the importers insert like any other
// face. Nothing a file says is trusted: handles are checked and loops that
// do not close are dropped.
#pragma once

#include <cstddef>
#include <vector>

#include <OpenMesh/Core/Mesh/Handles.hh>

namespace plyvex {

class importer_topology {
 public:
  using VHandles = std::vector<OpenMesh::VertexHandle>;

  // The first of the edge's two halfedges (a -> b; the second runs b -> a).
  OpenMesh::HalfedgeHandle add_edge(OpenMesh::VertexHandle a, OpenMesh::VertexHandle b);
  void set_next(OpenMesh::HalfedgeHandle h, OpenMesh::HalfedgeHandle next);
  // Records a face by its halfedge; returns its index among recorded faces.
  int add_face(OpenMesh::HalfedgeHandle h);
  // The corners of recorded face i, empty while its loop does not close.
  VHandles loop(int i) const;
  // Marks face i as taken (inserted, or not to be inserted).
  void take(int i);
  // The faces not taken yet, in order.
  std::vector<int> pending() const;
  size_t n_edges() const { return from_.size() / 2; }
  void clear();

 private:
  std::vector<OpenMesh::VertexHandle> from_;  // per halfedge
  std::vector<int> next_;                     // per halfedge, -1 unset
  std::vector<int> face_start_;               // per recorded face
  std::vector<char> taken_;
};

}  // namespace plyvex
