#include "fab/geom/edge-joinery-spider.h"

#include <algorithm>
#include <cmath>

#include "fab/base/console.h"
#include "fab/base/props.h"
#include "fab/geom/edge-mesh.h"

namespace plyvex {
namespace edge_joinery {

using OpenMesh::EdgeHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;
using vorn::Rotation3;
using vorn::Vec3;

namespace {

// The arms and boards agree once the largest distance between a board's up
// vector and its arm ends' normals falls below this (unit vectors).
constexpr double direction_tolerance = 1e-4;
// At most this many rounds of orienting arms and moving boards.
constexpr int max_rounds = 30;
// An arm whose end still misses its goal by more than this (unit vectors)
// gets a diagnostic line.
constexpr double orientation_report = 0.001;

using detail::unit_or_x;

// v turned by `angle` radians about the unit axis.
Vec3 turned(const Vec3& v, const Vec3& unit_axis, double angle) {
  return Rotation3::from_angle_axis(angle, unit_axis) * v;
}

// The rotation by `angle` about the axis made unit ((1, 0, 0) for a zero axis).
Rotation3 rotation_about(const Vec3& axis, double angle) { return Rotation3::from_angle_axis(angle, unit_or_x(axis)); }

void add_quad(std::vector<triangle_t<3>>& triangles, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  triangles.emplace_back(a, b, c);
  triangles.emplace_back(c, d, a);
}

}  // namespace

std::pair<Vec3, Vec3> tangent_basis(const Vec3& n) {
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  Vec3 u;
  if (ay > ax && az > ax) u = Vec3(0, n.z, -n.y);
  else if (ay <= ax && az > ay) u = Vec3(-n.z, 0, n.x);
  else u = Vec3(n.y, -n.x, 0);
  u = unit_or_x(u);
  return {u, cross(n, u)};
}

spider_joinery_t::spider_joinery_t(const vorn::TriMesh& input, boost::shared_ptr<prop_manager> manager)
    : joinery_t(manager),
      keep_props(manager),
      mesh(input.copy()),
      spider_length(get_value_of<double>(manager.get(), "spider_length")),
      spider_width(get_value_of<double>(manager.get(), "spider_width")),
      spider_diameter_over_width(get_value_of<double>(manager.get(), "spider_diameter_over_width")),
      spider_hinge_fraction(get_value_of<double>(manager.get(), "spider_hinge_fraction")),
      spider_angle(get_value_of<double>(manager.get(), "spider_angle")),
      spider_outside(get_value_of<bool>(manager.get(), "spider_outside")) {}

spider_joinery_t::~spider_joinery_t() = default;

void spider_joinery_t::compute() {
  input_errors = board_input_errors(*mesh);
  boards.clear();
  spiders.clear();
  arm_tips.clear();
  // 1. Vertex order of the edge graph.
  vertex_order = edge_mesh_t(*mesh, std::vector<int>()).vertex_order();
  vertex_number = inverse_permutation(vertex_order);
  // 2. One board per edge along its first halfedge, centred on the edge.
  for (EdgeHandle e : mesh->edges()) {
    board_t& b = boards[e];
    b.halfedge = mesh->halfedge_handle(e, 0);
    const Vec3 a = mesh->point(mesh->from_vertex_handle(b.halfedge)), c = mesh->point(mesh->to_vertex_handle(b.halfedge));
    b.dir = unit_or_x(c - a);
    b.center = (a + c) / 2;
    b.length = (c - a).magnitude();
  }
  // 3. Up vectors, and vertex normals that agree with them.
  compute_normals_and_up_vectors(*mesh, boards, verbose);
  // 4. Spiders with their arms evenly spaced about the vertex normal.
  const double pi = M_PI;
  outgoing_edges.clear();
  for (VertexHandle v : mesh->vertices()) {
    spider_t& s = spiders[v];
    s.position = mesh->point(v);
    s.normal = mesh->normal(v);
    const auto [u, w] = tangent_basis(s.normal);
    std::vector<HalfedgeHandle>& around = outgoing_edges[v];
    around = sorted_outgoing_edges(*mesh, boards, v);
    const int n = int(around.size());
    s.arms.assign(size_t(n), arm_t());
    if (n == 0) continue;
    const double step = 2 * pi / n;
    double sum_sin = 0, sum_cos = 0;
    for (int j = 0; j < n; j++) {
      const Vec3 e = mesh->point(mesh->to_vertex_handle(around[size_t(j)])) -
                     mesh->point(mesh->from_vertex_handle(around[size_t(j)]));
      const double a = std::atan2(dot(w, e), dot(u, e));
      sum_sin += std::sin(a - j * step);
      sum_cos += std::cos(a - j * step);
    }
    const double theta0 = std::atan2(sum_sin, sum_cos);
    const double L = spider_length, W = spider_width, D = spider_diameter_over_width;
    const double H = spider_hinge_fraction * L, t = std::tan(step / 2), A = std::tan(spider_angle * pi / 180);
    const double r0 = std::max(W / (2 * t), H), r1 = r0 + (W / 2) * A;
    const double r2 = std::max(r0 + 2 * (r1 - r0) + W * D / 2, L);
    for (int j = 0; j < n; j++) {
      arm_t& arm = s.arms[size_t(j)];
      arm.outgoing = around[size_t(j)];
      arm.dir = u * std::cos(j * step + theta0) + w * std::sin(j * step + theta0);
      arm.length = r2;
      arm.hinge1_distance = r0;
      arm.hinge2_distance = r1;
    }
  }
  // 5. Orient the arms to the boards, move the boards onto the arm tips.
  post("adjusting spiders\n");
  for (int round = 0; round < max_rounds; round++) {
    double d = 0, t = 0;
    adjust_spiders();
    errors(d, t);
    post_text(stream_text("  spiders: direction error ", d, ", target error ", t, "\n"));
    adjust_axes();
    compute_up_vectors(*mesh, boards);
    errors(d, t);
    post_text(stream_text("  boards:  direction error ", d, "\n"));
    if (d < direction_tolerance) break;
  }
  // 6. Final boards: beside the arms, flush with the end disks' edges.
  const double side = spider_outside ? -0.5 : 0.5;
  for (auto& [e, b] : boards) {
    b.center = b.center + b.up * (side * board_height);
    b.length = b.length + spider_diameter_over_width * spider_width;
    b.ends[0].push_back(plane_t(b.center - b.dir * (b.length / 2), -b.dir));
    b.ends[1].push_back(plane_t(b.center + b.dir * (b.length / 2), b.dir));
    mesh_board(b);
  }
  // 7. Display surfaces; 8. print order.
  for (auto& [v, s] : spiders) mesh_spider(s);
  ordered_boards = board_order(*mesh, boards, vertex_number);
}

void spider_joinery_t::adjust_spiders() {
  for (auto& [v, s] : spiders)
    for (arm_t& arm : s.arms) {
      orient_arm(s, arm, boards.at(mesh->edge_handle(arm.outgoing)).up);
      arm_tips[arm.outgoing] = arm_frame(s, arm).origin;
    }
}

void spider_joinery_t::errors(double& direction_error, double& target_error) const {
  direction_error = 0;
  target_error = 0;
  for (const auto& [v, s] : spiders)
    for (const arm_t& arm : s.arms) {
      const board_t& b = boards.at(mesh->edge_handle(arm.outgoing));
      const frame_t F = arm_frame(s, arm);
      direction_error = std::max(direction_error, (b.up - F.rotation * s.normal).magnitude());
      target_error = std::max(target_error, cross(F.origin - b.center, b.dir).magnitude());
    }
}

void spider_joinery_t::adjust_axes() {
  for (auto& [e, b] : boards) {
    const Vec3 P0 = arm_tips.at(b.halfedge), P1 = arm_tips.at(mesh->opposite_halfedge_handle(b.halfedge));
    b.dir = unit_or_x(P1 - P0);
    b.center = (P0 + P1) / 2;
    b.length = (P1 - P0).magnitude();
  }
}

std::pair<Rotation3, Rotation3> spider_joinery_t::hinge_rotations(const spider_t& s, const arm_t& arm) const {
  const Vec3 k = cross(s.normal, arm.dir);
  const Vec3 k2 = unit_or_x(turned(k, s.normal, spider_angle * M_PI / 180));
  return {rotation_about(k, arm.hinge1_angle), Rotation3::from_angle_axis(arm.hinge2_angle, k2)};
}

spider_joinery_t::frame_t spider_joinery_t::arm_frame(const spider_t& s, const arm_t& arm) const {
  const auto [R1, R2] = hinge_rotations(s, arm);
  frame_t F;
  F.rotation = R1 * R2;
  F.origin = s.position + arm.dir * arm.hinge1_distance + R1 * (arm.dir * (arm.hinge2_distance - arm.hinge1_distance)) +
             F.rotation * (arm.dir * (arm.length - arm.hinge2_distance));
  return F;
}

void spider_joinery_t::orient_arm(const spider_t& s, arm_t& arm, Vec3 g) const {
  const Vec3 n = s.normal, d = arm.dir, k = cross(n, d);
  const Vec3 k2 = turned(k, n, spider_angle * M_PI / 180);
  const bool no_axis = k2.magnitude() == 0;
  // 1. Turning n about k2 moves it along k by at most m . k.
  const Vec3 m = no_axis ? Vec3(1, 0, 0) : unit_or_x(turned(n, k2.normalized(), M_PI / 2));
  const double mk = dot(m, k), kg = dot(k, g);
  // 2. The second hinge gives the goal's sideways component.
  if (std::fabs(mk) > std::fabs(kg)) arm.hinge2_angle = std::asin(kg / mk);
  else arm.hinge2_angle = kg * mk > 0 ? M_PI / 2 : (kg * mk < 0 ? -M_PI / 2 : 0);
  // 3.-4. The first hinge turns the rest in the plane of n and d.
  const Vec3 nt = no_axis ? Vec3(1, 0, 0) : unit_or_x(turned(n, k2.normalized(), arm.hinge2_angle));
  arm.hinge1_angle = std::atan2(dot(d, g), dot(n, g)) - std::atan2(dot(d, nt), dot(n, nt));
  if (std::fabs(arm.hinge1_angle) > M_PI / 2) arm.hinge1_angle = std::copysign(M_PI / 2, arm.hinge1_angle);
  // 5. Report an arm that cannot reach its goal.
  const double err = (arm_frame(s, arm).rotation * n - g).magnitude();
  if (err > orientation_report)
    post_text(stream_text("    angles ", arm.hinge1_angle, " ", arm.hinge2_angle, ", dot ", dot(n, g), ", error ", err,
                          ", max/goal ", mk, " ", kg, "\n"));
}

void spider_joinery_t::mesh_spider(spider_t& s) const {
  const double W = spider_width, D = spider_diameter_over_width;
  for (const arm_t& arm : s.arms) {
    const Vec3 n = s.normal, d = arm.dir, S = cross(n, d) * (W / 2);
    const auto [R1, R2] = hinge_rotations(s, arm);
    const Rotation3 R12 = R1 * R2;
    const double r0 = arm.hinge1_distance;
    // 1. The straight strip from the centre to the first hinge.
    add_quad(s.triangles, s.position + S, s.position - S, s.position - S + d * r0, s.position + S + d * r0);
    // 2. The piece between the hinges; C1-C2 is the skewed hinge.
    const Vec3 h = R1 * (d * (arm.hinge2_distance - arm.hinge1_distance));
    const Vec3 P1 = s.position - S + d * r0, P2 = s.position + S + d * r0;
    Vec3 C1, C2;
    if (spider_angle > 0) {
      s.triangles.emplace_back(P1, P1 + h * 2, P2);
      C1 = P1 + h * 2;
      C2 = P2;
    } else {
      s.triangles.emplace_back(P2, P1, P2 + h * 2);
      C1 = P1;
      C2 = P2 + h * 2;
    }
    // 3. The end strip up to the tip.
    const Vec3 T = arm_frame(s, arm).origin, S2 = R12 * S;
    add_quad(s.triangles, C2, C1, T - S2, T + S2);
    // 4. The end disk.
    if (D != 0) {
      const double rho = D * W / 2;
      const Vec3 X = R12 * (d * rho), Y = R12 * (cross(n, d) * rho);
      auto P = [&](int i) { return T + X * std::cos(i * M_PI / 10) + Y * std::sin(i * M_PI / 10); };
      for (int i = 0; i < 20; i++) s.triangles.emplace_back(T, P(i - 1), P(i));
    }
  }
}

int spider_joinery_t::edge_count() const { return int(boards.size()); }

int spider_joinery_t::vertex_count() const { return int(mesh->n_vertices()); }

double spider_joinery_t::total_length() const { return total_board_length(boards); }

std::unordered_set<int> spider_joinery_t::swept(Vec3 direction, int k) const {
  return swept_helper(*mesh, direction, k);
}

}  // namespace edge_joinery
}  // namespace plyvex
