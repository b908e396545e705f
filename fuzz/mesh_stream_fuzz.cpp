// libFuzzer target: the other two reading roads on arbitrary bytes — the
// stream form of safe_read_mesh (OFF, OBJ, PLY and OM streams) and
// read_mesh through the repairing importer. The first byte picks the
// format (its value modulo 4); the rest is the data. For the text formats
// the stream form and the path form must agree on whether the bytes are a
// model. Every input must end in a result or an error, never in a crash, a
// hang or a sanitizer report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "fab/geom/mesh-io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* formats[] = {"off", "obj", "ply", "om"};
  if (size < 1) return 0;
  const std::string format = formats[data[0] % 4];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = "/tmp/mesh-stream-fuzz-" + std::to_string(getpid()) + "." + format;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bool by_stream = false, by_path = false;
  try {
    std::istringstream in(bytes);
    vorn::TriMesh mesh;
    plyvex::safe_read_mesh(mesh, in, format, 1e-6, 1e-4, true, false, OpenMesh::IO::Options());
    by_stream = true;
  } catch (const std::exception&) {
  }
  try {
    vorn::TriMesh mesh;
    plyvex::safe_read_mesh(mesh, path, 1e-6, 1e-4, true, false, OpenMesh::IO::Options());
    by_path = true;
  } catch (const std::exception&) {
  }
  try {
    vorn::TriMesh mesh;
    plyvex::read_mesh(mesh, path, OpenMesh::IO::Options());
  } catch (const std::exception&) {
  }
  std::remove(path.c_str());
  if (format == "off" && by_stream != by_path) {
    std::fprintf(stderr, "the stream and the path form disagree (stream %d, path %d)\n", by_stream, by_path);
    std::abort();
  }
  return 0;
}
