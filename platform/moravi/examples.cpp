// The example shapes, each a stack of rings around the z axis closed by two
// fans (or, for the torus, a grid wrapped both ways), so every edge joins
// exactly two faces and every face turns counter-clockwise seen from outside.
#include "moravi/examples.h"

#include <cmath>
#include <functional>

namespace moravi {

namespace {

constexpr double pi = 3.14159265358979323846;

// Rings from bottom to top, each counter-clockwise seen from +z and
// star-shaped about the axis, closed by fans to a bottom and a top centre.
struct ring_stack_t {
  std::vector<std::vector<vorn::Vec3>> rings;
  vorn::Vec3 bottom, top;
};

vorn::trimesh_p build(const ring_stack_t& stack) {
  auto mesh = vorn::new_<vorn::TriMesh>();
  const std::size_t n = stack.rings.front().size();
  std::vector<std::vector<vorn::TriMesh::VertexHandle>> v;
  for (const auto& ring : stack.rings) {
    v.emplace_back();
    for (const vorn::Vec3& p : ring) v.back().push_back(mesh->add_vertex(p));
  }
  auto bottom = mesh->add_vertex(stack.bottom), top = mesh->add_vertex(stack.top);
  for (std::size_t j = 0; j < n; j++) {
    std::size_t k = (j + 1) % n;
    mesh->add_face(bottom, v.front()[k], v.front()[j]);
    for (std::size_t i = 0; i + 1 < v.size(); i++) {
      mesh->add_face(v[i][j], v[i][k], v[i + 1][k]);
      mesh->add_face(v[i][j], v[i + 1][k], v[i + 1][j]);
    }
    mesh->add_face(top, v.back()[j], v.back()[k]);
  }
  return mesh;
}

// A surface of revolution: radius(t) for t in [0, 1] from foot to top.
ring_stack_t revolve(int sides, int rings, double height, const std::function<double(double)>& radius) {
  ring_stack_t s;
  for (int i = 0; i <= rings; i++) {
    double t = double(i) / rings, r = radius(t);
    s.rings.emplace_back();
    for (int j = 0; j < sides; j++) {
      double a = 2 * pi * j / sides;
      s.rings.back().emplace_back(r * std::cos(a), r * std::sin(a), t * height);
    }
  }
  s.bottom = vorn::Vec3(0, 0, 0);
  s.top = vorn::Vec3(0, 0, height);
  return s;
}

// A prism over a closed outline (counter-clockwise, star-shaped about the
// origin), each ring turned by twist(t) about the axis.
ring_stack_t extrude(const std::vector<std::pair<double, double>>& outline, int rings, double height,
                     const std::function<double(double)>& twist) {
  ring_stack_t s;
  for (int i = 0; i <= rings; i++) {
    double t = double(i) / rings, a = twist(t), c = std::cos(a), sn = std::sin(a);
    s.rings.emplace_back();
    for (auto [x, y] : outline) s.rings.back().emplace_back(c * x - sn * y, sn * x + c * y, t * height);
  }
  s.bottom = vorn::Vec3(0, 0, 0);
  s.top = vorn::Vec3(0, 0, height);
  return s;
}

vorn::trimesh_p sphere() {
  const double radius = 3;
  const int sides = 48, bands = 32;
  ring_stack_t s;
  for (int i = 1; i < bands; i++) {
    double polar = pi * (1 - double(i) / bands), r = radius * std::sin(polar), z = radius * (1 + std::cos(polar));
    s.rings.emplace_back();
    for (int j = 0; j < sides; j++) {
      double a = 2 * pi * j / sides;
      s.rings.back().emplace_back(r * std::cos(a), r * std::sin(a), z);
    }
  }
  s.bottom = vorn::Vec3(0, 0, 0);
  s.top = vorn::Vec3(0, 0, 2 * radius);
  return build(s);
}

vorn::trimesh_p vase() {
  return build(revolve(64, 48, 8, [](double t) {
    return 1.3 + 1.1 * std::sin(pi * t * 1.25) * (1 - 0.4 * t) + 0.45 * t * t * t;
  }));
}

vorn::trimesh_p cube() {
  const double h = 4;
  return build(extrude({{h / 2, -h / 2}, {h / 2, h / 2}, {-h / 2, h / 2}, {-h / 2, -h / 2}}, 1, h, [](double) { return 0.0; }));
}

vorn::trimesh_p star() {
  const int points = 5;
  const double outer = 4, inner = 1.7, thickness = 1.5;
  std::vector<std::pair<double, double>> outline;
  for (int i = 0; i < 2 * points; i++) {
    double a = pi / 2 + pi * i / points, r = i % 2 ? inner : outer;
    outline.emplace_back(r * std::cos(a), r * std::sin(a));
  }
  return build(extrude(outline, 1, thickness, [](double) { return 0.0; }));
}

// A square column with rounded corners, turned a quarter turn from foot to top.
vorn::trimesh_p twisted_column() {
  const double half = 1.5, corner = 0.5, height = 9;
  const int per_corner = 8;
  std::vector<std::pair<double, double>> outline;
  const double centres[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int c = 0; c < 4; c++) {
    for (int i = 0; i <= per_corner; i++) {
      double a = pi / 2 * (c + double(i) / per_corner);
      outline.emplace_back(centres[c][0] * (half - corner) + corner * std::cos(a),
                           centres[c][1] * (half - corner) + corner * std::sin(a));
    }
  }
  return build(extrude(outline, 60, height, [](double t) { return pi / 2 * t; }));
}

vorn::trimesh_p torus() {
  const double major = 3, minor = 1.25;
  const int around = 64, tube = 32;
  auto mesh = vorn::new_<vorn::TriMesh>();
  std::vector<std::vector<vorn::TriMesh::VertexHandle>> v(around);
  for (int i = 0; i < around; i++) {
    double a = 2 * pi * i / around;
    for (int j = 0; j < tube; j++) {
      double b = 2 * pi * j / tube, r = major + minor * std::cos(b);
      v[i].push_back(mesh->add_vertex(vorn::Vec3(r * std::cos(a), r * std::sin(a), minor + minor * std::sin(b))));
    }
  }
  for (int i = 0; i < around; i++) {
    int i1 = (i + 1) % around;
    for (int j = 0; j < tube; j++) {
      int j1 = (j + 1) % tube;
      mesh->add_face(v[i][j], v[i1][j], v[i1][j1]);
      mesh->add_face(v[i][j], v[i1][j1], v[i][j1]);
    }
  }
  return mesh;
}

struct entry_t {
  example_shape_t shape;
  vorn::trimesh_p (*make)();
};
const std::vector<entry_t>& entries() {
  static const std::vector<entry_t> list = {
      {{"vase", "Vase"}, vase},         {{"sphere", "Sphere"}, sphere},
      {{"torus", "Torus"}, torus},      {{"cube", "Cube"}, cube},
      {{"star", "Star"}, star},         {{"twisted-column", "Twisted Column"}, twisted_column},
  };
  return list;
}

}  // namespace

const std::vector<example_shape_t>& example_shapes() {
  static const std::vector<example_shape_t> shapes = [] {
    std::vector<example_shape_t> out;
    for (const entry_t& e : entries()) out.push_back(e.shape);
    return out;
  }();
  return shapes;
}

vorn::trimesh_p make_example_shape(const std::string& name) {
  for (const entry_t& e : entries())
    if (e.shape.name == name) return e.make();
  return nullptr;
}

}  // namespace moravi
