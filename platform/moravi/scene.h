// What the framework's 3D view draws: the current model and the engine's
// parts of it (slices, panels, slabs) in model coordinates. The engine owns
// the scene; the view reads it through a provider whenever the framework
// raises "onSceneChanged".
#pragma once

#include <array>
#include <functional>
#include <vector>

namespace moravi {

struct scene_t {
  // The model mesh: vertex positions and triangles by vertex index.
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 3>> triangles;
  // Outlines of the technique's parts (slice loops, panel borders, slab
  // outlines), each a polyline in model coordinates; closed loops repeat
  // their first point at the end.
  std::vector<std::vector<std::array<float, 3>>> outlines;
  // The colour of the model's material ("materialNameIndex"), RGB 0 to 1.
  std::array<float, 3> colour{150 / 255.f, 172 / 255.f, 205 / 255.f};
  bool empty() const { return vertices.empty() && outlines.empty(); }
};

// The engine installs the provider of the current scene; the view calls it.
using scene_provider_t = std::function<scene_t()>;
void set_scene_provider(scene_provider_t provider);
scene_t current_scene();  // empty without a provider

}  // namespace moravi
