// Rigid alignment of one triangle mesh onto another by iterative closest
// points, the error of a given alignment, and the 20 face directions of an
// icosahedron used to seed alignments from many starting rotations.
#pragma once

#include <vector>

#include "fab/geom/abb-tree.h"
#include "vorn/trimesh.h"
#include "vorn/vector.h"

namespace plyvex {

// A rotation as a unit quaternion, scalar first.
struct quat {
  double w = 1, x = 0, y = 0, z = 0;

  quat() = default;
  quat(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}
};

// R(q) d = (2w^2 - 1) d + 2 (v.d) v + 2w (v x d), v = (x, y, z).
vorn::Vec3 rotate(const quat& q, const vorn::Vec3& d);

// Per vertex index: a third of the area of the live faces around the vertex.
std::vector<double> vertex_weights(const vorn::TriMesh& mesh);

// Aligns the vertices of a onto the surface of b, starting from `rotation`,
// until the rotation changes by less than tolerance_degrees or after
// max_iterations + 1 updates. Writes the best rotation found, the translation
// (a point p of a lands at rotate(rotation, p) + translation), the ratio of
// the weighted spreads of b and a (reported only) and the weighted mean
// squared distance of the best alignment. Prints its progress on standard
// output. Throws std::invalid_argument when either mesh has no face area.
void icp(const vorn::TriMesh& a, const vorn::TriMesh& b, vorn::Vec3& translation, quat& rotation, double& scale,
         double& error, double tolerance_degrees, int max_iterations);

// Weighted mean squared distance from rotate(q, p - c) + t, p the live
// vertices of the mesh, to the triangles of the tree. Throws
// std::invalid_argument for an empty tree or a zero total weight.
double alignment_error(const vorn::TriMesh& mesh, const std::vector<double>& weights, const vorn::Vec3& c,
                       const abb_tree_t<3, 2>& tree, const vorn::Vec3& t, const quat& q);

// The 20 unit directions towards the corners of a regular dodecahedron (the
// face directions of an icosahedron), in a fixed order; the first is
// (-1, -1, -1) / sqrt(3).
std::vector<vorn::Vec3> icosahedron_points();

}  // namespace plyvex
