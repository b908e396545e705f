// libFuzzer target: the STL reader and safe_read_mesh on arbitrary bytes.
// The first byte picks the file extension (and so the reader: 0xf8 and up
// OpenMesh's native format, else its value modulo 7); the rest is
// the file. Every input must end in a result or a std::exception, never in
// a crash, a hang or a sanitizer report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fab/geom/mesh-io.h"
#include "fab/geom/stl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* extensions[] = {"stl", "stl", "stl", "stl", "off", "obj", "ply"};
  if (size < 1) return 0;
  // The top eight byte values pick OpenMesh's native format.
  const char* ext = data[0] >= 0xf8 ? "om" : extensions[data[0] % (sizeof extensions / sizeof *extensions)];
  std::string path = "/tmp/mesh-read-fuzz-" + std::to_string(getpid()) + "." + ext;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  try {
    if (std::string(ext) == "stl") plyvex::stl_parser(path, true);
  } catch (const std::exception&) {
  }
  try {
    vorn::TriMesh mesh;
    plyvex::safe_read_mesh(mesh, path, 1e-6, 1e-4, true, false, OpenMesh::IO::Options());
  } catch (const std::exception&) {
  }
  std::remove(path.c_str());
  return 0;
}
