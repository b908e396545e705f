// Decimation: fewer triangles by halfedge collapses in OpenMesh's decimater,
// ordered by quadric error, refusing collapses that turn a face normal too far
// or leave a nearly degenerate triangle behind.
#pragma once

#include <string>

#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModBaseT.hh>

#include "fab/geom/relax.h"  // triangle_quality
#include "vorn/trimesh.h"

namespace plyvex {

// A decimation module that only forbids: a collapse is illegal when a face
// that survives it would have a quality below min_quality.
template <class DecimaterT>
class FaceQualityModule : public OpenMesh::Decimater::ModBaseT<typename DecimaterT::Mesh> {
 public:
  using Mesh = typename DecimaterT::Mesh;
  using Base = OpenMesh::Decimater::ModBaseT<Mesh>;
  using Handle = OpenMesh::Decimater::ModHandleT<FaceQualityModule>;
  using CollapseInfo = typename Base::CollapseInfo;

  // The decimater builds its modules from the mesh alone.
  explicit FaceQualityModule(Mesh& mesh) : Base(mesh, true) {}

  const std::string& name() const override {
    static const std::string s("FaceQuality");
    return s;
  }

  // -1 (illegal) when a face about the removed vertex, other than the two the
  // collapse removes, would fall below min_quality; else 0 (legal).
  float collapse_priority(const CollapseInfo& ci) override {
    const Mesh& mesh = Base::mesh();
    for (auto f : mesh.vf_range(ci.v0)) {
      if (f == ci.fl || f == ci.fr) continue;
      if (modified_face_quality(mesh, f, ci.v0, ci.v1) < min_quality) return float(Base::ILLEGAL_COLLAPSE);
    }
    return float(Base::LEGAL_COLLAPSE);
  }

  // The quality of face f with its corner r moved to the position of k.
  static double modified_face_quality(const Mesh& mesh, const OpenMesh::FaceHandle& f,
                                      const OpenMesh::VertexHandle& r, const OpenMesh::VertexHandle& k) {
    vorn::Vec3 p[3];
    int i = 0;
    for (auto v : mesh.fv_range(f)) p[i++] = mesh.point(v == r ? k : v);
    return triangle_quality(p[0], p[1], p[2]);
  }

  double min_quality = 1e-5;
};

using decimater_t = OpenMesh::Decimater::DecimaterT<vorn::TriMesh>;

// Performs `collapses` halfedge collapses (0: as long as legal ones remain),
// in place, ending with a garbage collection. max_normal_deviation is in
// degrees (narrowed to single precision, as the decimater keeps it);
// max_quadric_error limits the quadric error of a collapse (+infinity: no
// limit, the quadric only orders). Throws std::invalid_argument, with the
// mesh unchanged, for a negative collapse count, a deviation that is not a
// number or a quadric limit that is NaN or negative.
void decimate(vorn::TriMesh& mesh, int collapses, double max_normal_deviation, double max_quadric_error);

// The same, collapsing until the mesh has at most target_faces faces or no
// legal collapse remains. Returns the face count reached; throws as above.
size_t decimate_to_faces(vorn::TriMesh& mesh, size_t target_faces, double max_normal_deviation,
                         double max_quadric_error);

}  // namespace plyvex
