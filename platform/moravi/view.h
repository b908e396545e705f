// The framework's 3D view: the current scene (the model, flat-shaded, and the
// outlines of the technique's parts) drawn in software (a depth-buffered fill
// and QPainter lines), so it works on every platform, the offscreen one
// included. At the output stage it shows the cut plan's sheets instead, and a
// click picks the sheet to print.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <memory>

#include "moravi/moravi.h"
#include "moravi/scene.h"

namespace moravi {

// Where the view looks from: a turn about the up (z) axis and an elevation
// about the scene's centre, with a zoom factor over the fitted scale.
struct camera_t {
  double yaw = -0.6;    // radians about z; the home view looks from the front left
  double pitch = 0.45;  // radians above the horizon, kept inside (-pi/2, pi/2)
  double zoom = 1;      // 1 fits the scene's bounding sphere into the view
};

class view_t : public QWidget {
  Q_OBJECT

 public:
  // Object name "openGLView"; reads the current scene and follows every
  // "onSceneChanged" the framework raises, and the design's "stage" on
  // every "onSceneChanged" and "onStageChanged".
  explicit view_t(QWidget* parent = nullptr);
  ~view_t() override;

  // The camera to its home position: the whole scene in view.
  void home();
  const camera_t& camera() const { return camera_; }
  // Whether the view shows the cut plan's sheets (the output stage).
  bool showing_sheets() const { return showing_sheets_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void scene_changed();
  // Reads the stage and, at the output stage, the sheets' paths anew.
  void follow_stage();
  void draw_preview();
  void compute_sheets();
  void paint_sheets(QPainter& painter);

  scene_t scene_;
  camera_t camera_;
  QPoint last_mouse_;
  int callback_id_ = -1, stage_callback_id_ = -1;
  bool showing_sheets_ = false;
  bool following_ = false;  // inside follow_stage (the engine may raise again)
  bool computing_ = false;  // the plans of the sheet view are being computed
  std::shared_ptr<const plan_paths_t> sheets_;
};

// The "stage" value of the output section, where the view shows the sheets.
constexpr int output_stage = 12;

// The scene as the view draws it with the home camera, on white (the design
// thumbnail). An empty scene gives a white image; a size below 1 a null image.
QImage render_scene(const scene_t& scene, int width, int height);

}  // namespace moravi
