// Convex solids from half-spaces, and triangle soups as meshes.
//
// A half-space is a plane_t {p, n}: the points x with (x - p) . n <= 0, so n
// points out of the solid; n need not be unit length.
#pragma once

#include <vector>

#include "fab/geom/plane.h"
#include "fab/geom/triangle.h"
#include "vorn/trimesh.h"

namespace plyvex {

// The boundary of the intersection of the half-spaces as an outward triangle
// soup, face by face in plane order, each face a fan over its corners sorted
// counter-clockwise about its normal. Corners are the common points of three
// planes (normals not nearly coplanar) that no other plane excludes by more
// than 1e-6 of the extent of the planes' points; a point where four or more
// planes meet is found once per triple, so a face may get zero-area
// triangles there. Only bounded faces appear: a plane with fewer than three
// corners adds nothing (an unbounded region keeps its bounded faces only).
// Empty for no planes.
std::vector<triangle_t<3>> triangulate_halfspace_intersection(const std::vector<plane_t>& planes);

// n x e normalised, e the unit axis of n's smallest component (x when
// |x| < |y| and |x| < |z|; else y when |y| <= |x| and |y| < |z|; else z);
// (1, 0, 0) when n is zero. With n x (this) it frames the plane of normal n.
vorn::Vec3 plane_frame_x(const vorn::Vec3& n);

// A new mesh with one face per triangle on three vertices of its own, in
// order; nothing is welded.
vorn::Ref<vorn::TriMesh> fab_to_om(const std::vector<triangle_t<3>>& triangles);

}  // namespace plyvex
