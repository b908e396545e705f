// The one-strip mode of the folded panels: every triangle split in six about
// its centroid (each coarse edge into two halves), a strip walked around the
// first tour's tree over the refined faces, and the strip made into a
// straight, split panel set with its seams.
#pragma once

#include <unordered_map>
#include <vector>

#include "fab/geom/panel-set.h"
#include "vorn/hash.h"
#include "vorn/trimesh.h"

namespace plyvex {

// Coarse edge -> the refined edges lying on it (each side appends its two
// halves, so an interior edge lists its two halves twice).
using six_edge_map_t = std::unordered_map<OpenMesh::EdgeHandle, std::vector<OpenMesh::EdgeHandle>, vorn::Hasher>;

// Refined mesh: coarse vertices first (same indices), then one midpoint per
// coarse edge, then per coarse face its centroid and its six faces (faces
// 6f .. 6f + 5). Fills edge_map (passed empty). The coarse mesh must hold no
// deleted elements.
vorn::Ref<vorn::TriMesh> six_subdivide(const vorn::TriMesh& mesh, six_edge_map_t& edge_map);

// Walks the refined faces as one strip that never crosses the refined halves
// of `edges`; faces receives them in walk order (start first), new_edges
// every refined edge the strip does not cross. Returns the start face.
// Throws std::invalid_argument when no refined face touches a listed edge,
// std::runtime_error when the walk does not end within its bound.
OpenMesh::FaceHandle six_panel_info(vorn::Ptr<vorn::TriMesh> subdivided, const edge_set_t& edges,
                                    six_edge_map_t& edge_map, std::vector<OpenMesh::FaceHandle>& faces,
                                    edge_set_t& new_edges);

// The one-strip panel set: the tour set's mesh subdivided (*six_mesh), the
// strip around its first tour built, split and straightened, and every seam
// (cut and dart) handed to the new set. Throws std::invalid_argument for a
// set without tours.
panel_set_p one_strip_panel_set(const panel_set_t& tours, panel_cost_t cost, int seed,
                                vorn::Ptr<vorn::TriMesh>* six_mesh);

}  // namespace plyvex
