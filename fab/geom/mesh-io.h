// Reading and writing mesh files. safe_read_mesh is the main road: STL
// through the library's own reader, every other format through OpenMesh
// into a triangle soup; the soup is welded, its defects reported, made
// manifold and appended to the caller's mesh. read_mesh reads through the
// repairing importer; write_mesh writes any format OpenMesh writes.
//
// A read that fails throws (safe_read_mesh) or returns false (read_mesh)
// and leaves the caller's mesh as it was. Faces with non-finite coordinates
// are left out and reported.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "fab/geom/mesh-errors.h"
#include "vorn/trimesh.h"

namespace plyvex {

// Reads the file (the extensions stl, STL, stlb and stla take the STL
// reader), appends the repaired mesh to `mesh` and returns the defects of
// the welded input: edges, then vertices, then one nonfinite_error_t when
// faces with non-finite coordinates were left out. weld_fraction and
// zip_fraction are fractions of the input's bounding-box diagonal; `zip`
// zips non-manifold edges. Throws std::runtime_error (mesh unchanged) for a
// file that cannot be read.
std::vector<boost::shared_ptr<mesh_error_t>> safe_read_mesh(vorn::TriMesh& mesh, const std::string& path,
                                                           double weld_fraction, double zip_fraction, bool zip,
                                                           bool unused, OpenMesh::IO::Options options);
// The same from a stream in a format OpenMesh knows by the name `format`.
std::vector<boost::shared_ptr<mesh_error_t>> safe_read_mesh(vorn::TriMesh& mesh, std::istream& in,
                                                           const std::string& format, double weld_fraction,
                                                           double zip_fraction, bool zip, bool unused,
                                                           OpenMesh::IO::Options options);
// Reads through TriMeshImporter; false (mesh unchanged) when OpenMesh's
// reader fails. Vertices with non-finite coordinates are removed with their
// faces, and a line says how many.
bool read_mesh(vorn::TriMesh& mesh, const std::string& path, OpenMesh::IO::Options options);
// Writes with vertex and face colours when the mesh has them (without them
// when the format cannot hold colours); throws std::runtime_error
// "write_mesh: failed to write mesh to file '<path>'" on failure.
void write_mesh(const std::string& path, const vorn::TriMesh& mesh);

}  // namespace plyvex
