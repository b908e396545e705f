// Replays the inputs kept from fuzzing (and the fuzzer's seeds) through the
// readers: each must give a result or a std::exception, never a crash or a
// sanitizer report. The first byte of a file picks its extension, as in the
// fuzz target.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fab/geom/mesh-io.h"
#include "fab/geom/stl.h"

namespace plyvex {
namespace {

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

TEST(MeshReadRegressions, KeptInputsNeverCrash) {
  static const char* extensions[] = {"stl", "stl", "stl", "stl", "off", "obj", "ply"};
  std::vector<std::string> inputs = files_in(std::string(PLYVEX_TEST_DATA) + "/mesh-read-regressions");
  for (auto& s : files_in(std::string(PLYVEX_TEST_DATA) + "/mesh-read-seeds")) inputs.push_back(s);
  int read = 0;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    std::ifstream in(input, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) continue;
    std::string ext = (unsigned char)bytes[0] >= 0xf8 ? "om" : extensions[(unsigned char)bytes[0] % 7];
    std::string path = "/tmp/mesh-read-regression-" + std::to_string(getpid()) + "." + ext;
    std::ofstream(path, std::ios::binary) << bytes.substr(1);
    try {
      vorn::TriMesh mesh;
      safe_read_mesh(mesh, path, 1e-6, 1e-4, true, false, OpenMesh::IO::Options());
      read += mesh.n_faces() > 0;
    } catch (const std::exception&) {
    }
    std::remove(path.c_str());
  }
  EXPECT_GE(read, 4);  // the seeds are good files
}

}  // namespace
}  // namespace plyvex
