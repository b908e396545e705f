// Defect records of a mesh, collected in lists for the user
// (boost::shared_ptr<mesh_error_t>), and the exception of a mesh that a
// half-edge structure refuses.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/base/exceptions.h"
#include "vorn/vector.h"

namespace plyvex {

// Base of the defect records: a short description of the defect.
class mesh_error_t {
 public:
  explicit mesh_error_t(const std::string& description);
  virtual ~mesh_error_t();
  virtual std::string description() const;

 protected:
  std::string description_;
};
using mesh_error_p = boost::shared_ptr<mesh_error_t>;

// "a nonmanifold edge": an edge with three or more faces, or two faces
// running it the same way; p0, p1 are its ends.
class nonmanifold_edge_error_t : public mesh_error_t {
 public:
  nonmanifold_edge_error_t(const vorn::Vec3& p0, const vorn::Vec3& p1);
  vorn::Vec3 p0, p1;
};

// "a nonmanifold vertex": a vertex whose faces form more than one fan.
class nonmanifold_vertex_error_t : public mesh_error_t {
 public:
  explicit nonmanifold_vertex_error_t(const vorn::Vec3& position);
  vorn::Vec3 position;
};

// "non-finite coordinates": `count` faces of the file had a vertex with a
// nan or infinite coordinate and were left out of the model.
class nonfinite_error_t : public mesh_error_t {
 public:
  explicit nonfinite_error_t(size_t count);
  size_t count;
};

// "a hole": a boundary loop, its points in loop order.
class hole_error_t : public mesh_error_t {
 public:
  explicit hole_error_t(const std::vector<vorn::Vec3>& points);
  std::vector<vorn::Vec3> points;
};

// "an intersection": `edge` passes through `face` at `location`.
class intersection_error_t : public mesh_error_t {
 public:
  intersection_error_t();
  vorn::Vec3 location;
  int edge = -1;
  int face = -1;
};

// A face the half-edge mesh refuses while converting a soup.
class nonmanifold_error : public model_error {
 public:
  nonmanifold_error();
};

}  // namespace plyvex
