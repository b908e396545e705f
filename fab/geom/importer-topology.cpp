/*
 * Keeps edges, next links and face starts in index-aligned arrays and rebuilds a face's corners on
 * demand by walking the links from its start. A link is ignored unless its halfedge was added
 * before, while its target is checked only during the walk. Taking a face merely flags it, so face
 * indices hold until clear.
 */
#include "fab/geom/importer-topology.h"

namespace plyvex {

OpenMesh::HalfedgeHandle importer_topology::add_edge(OpenMesh::VertexHandle a, OpenMesh::VertexHandle b) {
  // Halfedges come in pairs: the third edge finds four entries and gets 4, with 5 as its opposite.
  int h = int(from_.size());
  from_.push_back(a);
  from_.push_back(b);
  next_.push_back(-1);
  next_.push_back(-1);
  return OpenMesh::HalfedgeHandle(h);
}

void importer_topology::set_next(OpenMesh::HalfedgeHandle h, OpenMesh::HalfedgeHandle next) {
  if (h.idx() >= 0 && size_t(h.idx()) < next_.size()) next_[size_t(h.idx())] = next.idx();
}

int importer_topology::add_face(OpenMesh::HalfedgeHandle h) {
  face_start_.push_back(h.idx());
  taken_.push_back(0);
  return int(face_start_.size()) - 1;
}

importer_topology::VHandles importer_topology::loop(int i) const {
  VHandles corners;
  if (i < 0 || size_t(i) >= face_start_.size()) return corners;
  int start = face_start_[size_t(i)], h = start;
  // A loop visits each halfedge at most once.
  for (size_t steps = 0; steps <= from_.size(); steps++) {
    if (h < 0 || size_t(h) >= from_.size()) return {};
    corners.push_back(from_[size_t(h)]);
    h = next_[size_t(h)];
    if (h == start) return corners;
  }
  return {};
}

void importer_topology::take(int i) {
  if (i >= 0 && size_t(i) < taken_.size()) taken_[size_t(i)] = 1;
}

std::vector<int> importer_topology::pending() const {
  std::vector<int> out;
  for (size_t i = 0; i < taken_.size(); i++)
    if (!taken_[i]) out.push_back(int(i));
  return out;
}

void importer_topology::clear() {
  from_.clear();
  next_.clear();
  face_start_.clear();
  taken_.clear();
}

}  // namespace plyvex
