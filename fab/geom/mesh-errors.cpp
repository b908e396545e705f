/*
 * Each defect record passes a fixed phrase to the shared base, whose description() returns it, and
 * copies its constructor arguments, if any, into public fields.
 */
#include "fab/geom/mesh-errors.h"

namespace plyvex {

mesh_error_t::mesh_error_t(const std::string& description) : description_(description) {}
mesh_error_t::~mesh_error_t() = default;
std::string mesh_error_t::description() const { return description_; }

nonmanifold_edge_error_t::nonmanifold_edge_error_t(const vorn::Vec3& a, const vorn::Vec3& b)
    : mesh_error_t("a nonmanifold edge"), p0(a), p1(b) {}

nonmanifold_vertex_error_t::nonmanifold_vertex_error_t(const vorn::Vec3& p)
    : mesh_error_t("a nonmanifold vertex"), position(p) {}

nonfinite_error_t::nonfinite_error_t(size_t n) : mesh_error_t("non-finite coordinates"), count(n) {}

hole_error_t::hole_error_t(const std::vector<vorn::Vec3>& p) : mesh_error_t("a hole"), points(p) {}

// Takes no geometry: edge and face stay -1 until the creator sets them, along with location.
intersection_error_t::intersection_error_t() : mesh_error_t("an intersection") {}

// Derives from model_error, not mesh_error_t, so a mesh_error_p list cannot hold it.
nonmanifold_error::nonmanifold_error()
    : model_error("Mesh is non-manifold when converting to half-edge structure.") {}

}  // namespace plyvex
