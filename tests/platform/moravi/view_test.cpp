#include "moravi/view.h"

#include <QPixmap>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "moravi/moravi.h"

namespace {

// A cube of the given centre and edge as the engine would hand it over.
moravi::scene_t cube_scene(float cx, float cy, float cz, float edge) {
  moravi::scene_t s;
  for (int i = 0; i < 8; i++)
    s.vertices.push_back({cx + edge * ((i & 1) - 0.5f), cy + edge * (((i >> 1) & 1) - 0.5f), cz + edge * (((i >> 2) & 1) - 0.5f)});
  const int quads[6][4] = {{2, 0, 4, 6}, {3, 7, 5, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {1, 0, 2, 3}, {6, 4, 5, 7}};
  for (const auto& q : quads) {
    s.triangles.push_back({q[0], q[1], q[2]});
    s.triangles.push_back({q[0], q[2], q[3]});
  }
  return s;
}

bool drawn(QRgb p) { return qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200; }

// Drawn pixels: how many, whether any touches the border, and their extent.
struct coverage_t {
  int count = 0;
  bool on_border = false;
  QRect extent;
};
coverage_t coverage(const QImage& image) {
  coverage_t c;
  QImage img = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++)
      if (drawn(img.pixel(x, y))) {
        c.count++;
        c.on_border |= x == 0 || y == 0 || x == img.width() - 1 || y == img.height() - 1;
        c.extent |= QRect(x, y, 1, 1);
      }
  return c;
}

void mouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, QPointF at) {
  Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

struct provider_guard_t {
  ~provider_guard_t() { moravi::set_scene_provider(nullptr); }
};

}  // namespace

TEST(RenderScene, HomeCameraFitsTheSceneWhereverItIs) {
  const int w = 240, h = 160;
  coverage_t reference = coverage(moravi::render_scene(cube_scene(0, 0, 0, 2), w, h));
  EXPECT_GT(reference.count, w * h / 8) << "the cube fills a good part of the image";
  EXPECT_FALSE(reference.on_border);
  EXPECT_GT(reference.extent.height(), h / 2);
  EXPECT_NEAR(reference.extent.center().x(), w / 2, w / 20);
  EXPECT_NEAR(reference.extent.center().y(), h / 2, h / 20);
  // Moved far away or made tiny or huge, the home view shows the same picture.
  struct {
    const char* name;
    moravi::scene_t scene;
  } moved[] = {{"moved", cube_scene(120, -40, 300, 2)}, {"tiny", cube_scene(0, 0, 0, 0.01f)}, {"huge", cube_scene(5, 5, 5, 500)}};
  for (const auto& c : moved) {
    SCOPED_TRACE(c.name);
    coverage_t got = coverage(moravi::render_scene(c.scene, w, h));
    EXPECT_NEAR(got.count, reference.count, reference.count / 50);
    EXPECT_FALSE(got.on_border);
  }
  EXPECT_EQ(coverage(moravi::render_scene({}, w, h)).count, 0) << "an empty scene is white";
  EXPECT_TRUE(moravi::render_scene(cube_scene(0, 0, 0, 1), 0, 10).isNull());
}

TEST(RenderScene, OutlinesAndBrokenIndexesAreDrawnSafely) {
  moravi::scene_t s;
  s.outlines.push_back({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}, {0, 0, 0}});
  coverage_t lines = coverage(moravi::render_scene(s, 200, 200));
  EXPECT_GT(lines.count, 100);
  EXPECT_FALSE(lines.on_border);
  // Triangles pointing past the vertex list are skipped, not read.
  s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.triangles = {{0, 1, 7}, {-1, 0, 1}};
  EXPECT_EQ(coverage(moravi::render_scene(s, 200, 200)).count, lines.count);
}

TEST(View, FollowsSceneChangesAndTheMouse) {
  provider_guard_t guard;
  moravi::scene_t scene;
  moravi::set_scene_provider([&] { return scene; });
  {
    moravi::view_t view;
    EXPECT_EQ(view.objectName(), "openGLView");
    view.resize(200, 150);
    EXPECT_EQ(coverage(view.grab().toImage()).count, 0);

    scene = cube_scene(0, 0, 0, 3);
    EXPECT_EQ(coverage(view.grab().toImage()).count, 0) << "the view redraws on the framework's event only";
    moravi::dispatch::raise("onSceneChanged");
    coverage_t home = coverage(view.grab().toImage());
    EXPECT_GT(home.count, 200 * 150 / 8);
    EXPECT_FALSE(home.on_border);

    // Zooming out shrinks the picture, a drag turns it, double-click goes home.
    QWheelEvent wheel(QPointF(100, 75), view.mapToGlobal(QPointF(100, 75)), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_LT(coverage(view.grab().toImage()).count, home.count / 2);
    view.home();
    QImage before = view.grab().toImage();
    mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(100, 75));
    mouse(view, QEvent::MouseMove, Qt::NoButton, QPointF(140, 60));
    EXPECT_NE(view.camera().yaw, moravi::camera_t{}.yaw);
    EXPECT_NE(view.grab().toImage(), before);
    mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(140, 60));
    mouse(view, QEvent::MouseButtonDblClick, Qt::LeftButton, QPointF(140, 60));
    EXPECT_EQ(view.grab().toImage(), before);
  }
  // The destroyed view no longer listens.
  moravi::dispatch::raise("onSceneChanged");
}
