// The software 3D view: an orthographic camera orbiting the scene's centre,
// faces filled through a depth buffer and flat-shaded, part outlines on top.
#include "moravi/view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

#include "moravi/moravi.h"
#include "moravi/sheet_layout.h"

namespace moravi {

namespace {

constexpr double fit_margin = 0.9;          // the fitted scene fills this share of the shorter side
constexpr double orbit_per_pixel = 0.01;    // radians of turn per pixel of drag
constexpr double pitch_limit = 1.55;        // just short of straight up or down
constexpr double zoom_per_wheel_step = 1.0015;  // per eighth of a degree of wheel turn
constexpr double min_zoom = 0.05, max_zoom = 50;
const QColor background(255, 255, 255);
const QColor outline_colour(30, 30, 40);
const QColor sheets_background(232, 234, 238);
const QColor sheet_colour(255, 255, 255), sheet_edge(150, 150, 160);
const QColor picked_colour(226, 236, 255), picked_edge(40, 100, 220);
const QColor cut_colour(30, 30, 40), mark_colour(150, 60, 60);
// "drawPreview" takes 21 numbers; element 19 is the layout's rotation.
constexpr int preview_argument_count = 21;
constexpr int preview_rotation_argument = 19;

// The design's stage, -1 without a "stage" property.
int current_stage() {
  auto properties = current_properties();
  auto it = properties.find("stage");
  if (it == properties.end() || !it->second) return -1;
  if (it->second->type() == property_t::type_t::enumeration) return it->second->enum_value();
  double v = it->second->double_value();
  return std::isfinite(v) ? int(std::lround(v)) : -1;
}

int selected_sheet() {
  return dispatch::has_function("currentSelectedPage") ? int(dispatch::call("currentSelectedPage").int_value()) : -1;
}

struct vec_t {
  double x = 0, y = 0, z = 0;
};
vec_t operator-(vec_t a, vec_t b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(vec_t a, vec_t b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec_t cross(vec_t a, vec_t b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec_t to_vec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// The scene's centre and the radius of a sphere around everything in it.
struct frame_t {
  vec_t centre;
  double radius = 1;
};

frame_t fit(const scene_t& scene) {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  auto take = [&](const std::array<float, 3>& p) {
    for (int i = 0; i < 3; i++)
      if (std::isfinite(p[i])) lo[i] = std::min(lo[i], double(p[i])), hi[i] = std::max(hi[i], double(p[i]));
  };
  for (const auto& p : scene.vertices) take(p);
  for (const auto& line : scene.outlines)
    for (const auto& p : line) take(p);
  frame_t f;
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return f;
  f.centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  double r = std::sqrt(dot(vec_t{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}, vec_t{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]})) / 2;
  f.radius = r > 0 ? r : 1;
  return f;
}

// Orthographic projection of model points onto the image.
struct projection_t {
  vec_t centre, right, up, toward_eye;
  double scale, cx, cy;

  projection_t(const camera_t& camera, const frame_t& frame, int width, int height) : centre(frame.centre) {
    double cp = std::cos(camera.pitch), sp = std::sin(camera.pitch), cy_ = std::cos(camera.yaw), sy = std::sin(camera.yaw);
    toward_eye = {cp * cy_, cp * sy, sp};
    right = {-sy, cy_, 0};
    up = cross(right, vec_t{-toward_eye.x, -toward_eye.y, -toward_eye.z});
    scale = fit_margin * std::min(width, height) / (2 * frame.radius) * camera.zoom;
    cx = width / 2.0;
    cy = height / 2.0;
  }
  QPointF at(vec_t p) const {
    vec_t d = p - centre;
    return {cx + scale * dot(d, right), cy - scale * dot(d, up)};
  }
  double depth(vec_t p) const { return dot(p - centre, toward_eye); }
};

bool finite(const std::array<float, 3>& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// A corner on the image: pixel position and depth toward the eye.
struct screen_point_t {
  double x, y, depth;
};

// Fills one triangle into the image where it is nearer than what is there
// (pixel centres on an edge belong to both neighbours, so no cracks show).
void fill_triangle(QImage& image, std::vector<float>& depth, const screen_point_t (&p)[3], QRgb colour) {
  const int w = image.width(), h = image.height();
  double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (!(std::fabs(area) > 1e-12)) return;  // edge-on, degenerate or not finite
  int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x})))),
      x1 = std::min(w - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x})))),
      y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y})))),
      y1 = std::min(h - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
  for (int y = y0; y <= y1; y++) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = x0; x <= x1; x++) {
      double px = x + 0.5, py = y + 0.5, b[3];
      for (int i = 0; i < 3; i++) {
        const screen_point_t &a = p[(i + 1) % 3], &c = p[(i + 2) % 3];
        b[i] = ((c.x - a.x) * (py - a.y) - (c.y - a.y) * (px - a.x)) / area;
      }
      if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
      float d = float(b[0] * p[0].depth + b[1] * p[1].depth + b[2] * p[2].depth);
      float& there = depth[std::size_t(y) * w + x];
      if (d > there) {
        there = d;
        row[x] = colour;
      }
    }
  }
}

// The scene seen by the camera: faces depth-tested and flat-shaded, part
// outlines on top so that slices inside the model stay visible.
QImage draw_image(const scene_t& scene, const camera_t& camera, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(background);
  if (scene.empty()) return image;
  projection_t view(camera, fit(scene), width, height);
  // The light comes from over the viewer's left shoulder.
  vec_t light = {view.toward_eye.x + 0.5 * (view.up.x - view.right.x), view.toward_eye.y + 0.5 * (view.up.y - view.right.y),
                 view.toward_eye.z + 0.5 * (view.up.z - view.right.z)};
  light = {light.x / std::sqrt(dot(light, light)), light.y / std::sqrt(dot(light, light)), light.z / std::sqrt(dot(light, light))};

  // 1. The faces.
  std::vector<float> depth(std::size_t(width) * height, -INFINITY);
  const int n = static_cast<int>(scene.vertices.size());
  for (const auto& t : scene.triangles) {
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= n || t[1] >= n || t[2] >= n) continue;
    const auto &pa = scene.vertices[t[0]], &pb = scene.vertices[t[1]], &pc = scene.vertices[t[2]];
    if (!finite(pa) || !finite(pb) || !finite(pc)) continue;
    vec_t a = to_vec(pa), b = to_vec(pb), c = to_vec(pc);
    vec_t normal = cross(b - a, c - a);
    double length = std::sqrt(dot(normal, normal));
    // Both sides are lit alike, so open or inside-out models still show.
    double shade = 0.4 + 0.6 * (length > 0 ? std::fabs(dot(normal, light)) / length : 0);
    QRgb colour = qRgb(int(255 * scene.colour[0] * shade), int(255 * scene.colour[1] * shade),
                       int(255 * scene.colour[2] * shade));
    screen_point_t corners[3];
    vec_t v[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
      QPointF q = view.at(v[i]);
      corners[i] = {q.x(), q.y(), view.depth(v[i])};
    }
    fill_triangle(image, depth, corners, colour);
  }

  // 2. The part outlines over the model.
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(outline_colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const auto& line : scene.outlines) {
    QPolygonF points;
    for (const auto& p : line)
      if (finite(p)) points << view.at(to_vec(p));
    if (points.size() > 1) painter.drawPolyline(points);
  }
  return image;
}

}  // namespace

view_t::view_t(QWidget* parent) : QWidget(parent) {
  setObjectName("openGLView");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 64);
  scene_ = current_scene();
  callback_id_ = dispatch::register_callback("onSceneChanged", [this] { scene_changed(); });
  stage_callback_id_ = dispatch::register_callback("onStageChanged", [this] { follow_stage(); });
  follow_stage();
}

view_t::~view_t() {
  dispatch::unregister_callback(stage_callback_id_);
  dispatch::unregister_callback(callback_id_);
}

void view_t::scene_changed() {
  bool was_empty = scene_.empty();
  scene_ = current_scene();
  // A model arriving in an empty view is shown whole; later changes keep
  // the user's camera until the framework homes it.
  if (was_empty) camera_ = camera_t{};
  follow_stage();
  update();
}

void view_t::follow_stage() {
  // Asking for the paths may compute the plans, and the engine then raises
  // "onSceneChanged" again: that inner call has nothing more to do.
  if (following_) return;
  following_ = true;
  showing_sheets_ = current_stage() == output_stage;
  sheets_ = nullptr;
  if (showing_sheets_) {
    // Plans not computed yet are computed on the engine thread: the window
    // stays live and the sheets appear when the computation ends.
    if (dispatch::has_function("fabPlansComputed") && !dispatch::call("fabPlansComputed").bool_value())
      compute_sheets();
    else
      draw_preview();
  }
  following_ = false;
  update();
}

void view_t::draw_preview() {
  // The layout turned as the plan is (the print dialog's "Rotate Layout").
  value_t::list_t numbers(preview_argument_count, value_t(0.0));
  numbers[preview_rotation_argument] = value_t(dispatch::call("planRotation").double_value());
  sheets_ = dispatch::call("drawPreview", {0, value_t(numbers)}).plans();
}

void view_t::compute_sheets() {
  if (computing_) return;
  const std::string id = dispatch::call("fabComputeAsync").string_value();
  async_operation_t* operation = get_async_operation(id);
  if (!operation) return;
  computing_ = true;
  QPointer<view_t> self(this);
  const bool started = operation->start_with_finalizer([self, id] {
    async_operation_t* done = get_async_operation(id);
    const bool ok = done && done->finalize_op();
    forget_async_operation(id);
    if (!self) return;
    self->computing_ = false;
    if (ok && self->showing_sheets_) self->draw_preview();
    self->update();
  });
  if (!started) {
    computing_ = false;
    forget_async_operation(id);
  }
}

void view_t::paint_sheets(QPainter& painter) {
  painter.fillRect(rect(), sheets_background);
  if (!sheets_) return;
  sheet_layout_t layout = layout_sheets(sheets_->sheet_count(), sheets_->sheet_width, sheets_->sheet_height, width(), height());
  const int picked = selected_sheet();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; i < int(layout.sheets.size()); ++i) {
    const sheet_rect_t& r = layout.sheets[size_t(i)];
    const bool is_picked = i == picked;
    painter.setPen(QPen(is_picked ? picked_edge : sheet_edge, is_picked ? 3 : 1));
    painter.setBrush(is_picked ? picked_colour : sheet_colour);
    painter.drawRect(QRectF(r.x, r.y, r.width, r.height));
    painter.save();
    painter.setClipRect(QRectF(r.x, r.y, r.width, r.height));
    painter.setBrush(Qt::NoBrush);
    for (int k = 0; k < 2; ++k) {
      painter.setPen(QPen(k == 0 ? cut_colour : mark_colour, 1));
      for (const auto& line : sheets_->paths[size_t(2 * i + k)].polylines) {
        QPolygonF points;
        for (const auto& [x, y] : line) {
          if (!std::isfinite(x) || !std::isfinite(y)) continue;
          auto [vx, vy] = layout.to_view(i, x, y);
          points << QPointF(vx, vy);
        }
        if (points.size() > 1) painter.drawPolyline(points);
      }
    }
    painter.restore();
  }
}

void view_t::home() {
  camera_ = camera_t{};
  update();
}

void view_t::paintEvent(QPaintEvent*) {
  if (showing_sheets_) {
    QPainter painter(this);
    paint_sheets(painter);
    return;
  }
  const double ratio = devicePixelRatioF();
  QImage image = draw_image(scene_, camera_, std::max(1, int(width() * ratio)), std::max(1, int(height() * ratio)));
  image.setDevicePixelRatio(ratio);
  QPainter(this).drawImage(0, 0, image);
}

void view_t::mousePressEvent(QMouseEvent* event) {
  last_mouse_ = event->position().toPoint();
  if (!showing_sheets_ || event->button() != Qt::LeftButton) return;
  // A click picks the sheet under it, or none outside every sheet.
  int sheet = -1;
  if (sheets_) {
    sheet_layout_t layout = layout_sheets(sheets_->sheet_count(), sheets_->sheet_width, sheets_->sheet_height, width(), height());
    sheet = sheet_at(layout, event->position().x(), event->position().y());
  }
  dispatch::call("setCurrentSelectedPage", {sheet});
  update();
}

void view_t::mouseMoveEvent(QMouseEvent* event) {
  if (showing_sheets_ || !(event->buttons() & Qt::LeftButton)) return;
  QPoint at = event->position().toPoint(), delta = at - last_mouse_;
  last_mouse_ = at;
  camera_.yaw -= delta.x() * orbit_per_pixel;
  camera_.pitch = std::clamp(camera_.pitch + delta.y() * orbit_per_pixel, -pitch_limit, pitch_limit);
  update();
}

void view_t::mouseDoubleClickEvent(QMouseEvent*) {
  if (!showing_sheets_) home();
}

void view_t::wheelEvent(QWheelEvent* event) {
  if (showing_sheets_) return;
  camera_.zoom = std::clamp(camera_.zoom * std::pow(zoom_per_wheel_step, event->angleDelta().y()), min_zoom, max_zoom);
  update();
  event->accept();
}

QImage render_scene(const scene_t& scene, int width, int height) {
  if (width < 1 || height < 1) return QImage();
  return draw_image(scene, camera_t{}, width, height);
}

}  // namespace moravi
