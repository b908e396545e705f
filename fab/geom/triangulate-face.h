// Filling a polygonal loop of existing mesh vertices with triangles. The loop
// is split recursively along the diagonal a caller's EdgePriority rates
// highest until only triangles remain; the caller steers the shape entirely
// through that object.
#pragma once

#include <vector>

#include "vorn/trimesh.h"

namespace plyvex {

// Rates the diagonals of a loop and hears of every split. Both operations
// receive pointers to the two loop entries (vertex handles) concerned.
class EdgePriority {
 public:
  virtual ~EdgePriority();
  // Called once per diagonal split along, before its two halves are filled.
  virtual void notify_split(const OpenMesh::VertexHandle* a, const OpenMesh::VertexHandle* b) = 0;
  // The rating of the diagonal a-b; a negative rating forbids it.
  virtual double priority(const OpenMesh::VertexHandle* a, const OpenMesh::VertexHandle* b) = 0;
};

// Longest loop that is triangulated; longer loops add nothing.
constexpr int max_triangulated_loop = 333;

// Fills the loop of vertices (closed implicitly; a vertex may recur) and
// returns the faces created, in creation order. Loops of fewer than 3 or
// more than 333 vertices, and parts whose diagonals all rate negative, add
// nothing. A triangle the mesh refuses is skipped (reported on standard
// output when verbose, which also prints each split; output never changes
// the faces made). With stride > 0 only about stride start vertices are
// tried per level; stride < 0 tries them all; stride 0 throws
// std::invalid_argument.
std::vector<OpenMesh::FaceHandle> triangulate_face(vorn::TriMesh& mesh, const std::vector<OpenMesh::VertexHandle>& loop,
                                                   EdgePriority& priority, bool verbose, int stride);
// The same over the to-vertices of the halfedges.
std::vector<OpenMesh::FaceHandle> triangulate_face(vorn::TriMesh& mesh,
                                                   const std::vector<OpenMesh::HalfedgeHandle>& loop,
                                                   EdgePriority& priority, bool verbose, int stride);

}  // namespace plyvex
