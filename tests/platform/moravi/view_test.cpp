#include "moravi/view.h"

#include <QPixmap>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// The design's "stage" as the engine's property object shows it.
class stage_property_t : public moravi::property_t {
 public:
  int stage = 0;
  const std::string& name() const override { return name_; }
  type_t type() const override { return type_t::enumeration; }
  double double_value() const override { return stage; }
  double double_value_min() const override { return 0; }
  double double_value_max() const override { return 13; }
  int enum_value() const override { return stage; }
  bool bool_value() const override { return stage != 0; }
  std::vector<std::string> enum_choices() const override { return std::vector<std::string>(14, "stage"); }
  void set_double(double value, int) override { stage = int(value); }
  void set_enum(int value) override { stage = value; }
  void set_bool(bool value) override { stage = value; }
  void set_target(target_t) override {}

 private:
  std::string name_ = "stage";
};

// A cut plan of three 10 x 5 inch sheets, each with a cut line along its
// bottom edge and a mark near its top, and the engine's selected sheet: the
// engine functions the view calls, with every selection recorded.
struct fake_plan_t {
  int selected = -1;
  std::vector<int> picks;
  int previews = 0;
  stage_property_t stage;

  fake_plan_t() {
    auto plan = std::make_shared<moravi::plan_paths_t>();
    plan->sheet_width = 10;
    plan->sheet_height = 5;
    for (int i = 0; i < 3; ++i) {
      plan->paths.push_back({{{{0.5, 0.5}, {9.5, 0.5}}}});
      plan->paths.push_back({{{{1, 4.5}, {2, 4.5}}}});
    }
    std::shared_ptr<const moravi::plan_paths_t> paths = plan;
    moravi::dispatch::register_function("drawPreview", [this, paths](const moravi::args_t&) {
      ++previews;
      return moravi::value_t(paths);
    });
    moravi::dispatch::register_function("currentSelectedPage", [this](const moravi::args_t&) { return moravi::value_t(selected); });
    moravi::dispatch::register_function("setCurrentSelectedPage", [this](const moravi::args_t& a) {
      selected = int(a.at(0).int_value());
      picks.push_back(selected);
      return moravi::value_t();
    });
    moravi::set_current_properties({{"stage", &stage}});
  }
  ~fake_plan_t() {
    moravi::set_current_properties({});
    for (const char* name : {"drawPreview", "currentSelectedPage", "setCurrentSelectedPage"})
      moravi::dispatch::unregister_function(name);
  }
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

// The view is 340 x 70 pixels, so the three sheets of the fake plan span
// x 10-110, 120-220 and 230-330, y 10-60 (see the sheet layout).
TEST(View, ShowsTheSheetsAtTheOutputStageAndAClickPicksOne) {
  provider_guard_t guard;
  moravi::set_scene_provider([] { return cube_scene(0, 0, 0, 3); });
  fake_plan_t plan;
  plan.stage.stage = 3;
  moravi::view_t view;
  view.resize(340, 70);
  EXPECT_FALSE(view.showing_sheets());
  EXPECT_EQ(plan.previews, 0);
  QImage model = view.grab().toImage();

  plan.stage.stage = moravi::output_stage;
  moravi::dispatch::raise("onStageChanged");
  ASSERT_TRUE(view.showing_sheets());
  EXPECT_EQ(plan.previews, 1);
  QImage sheets = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_NE(sheets, model.convertToFormat(QImage::Format_RGB32));
  // Sheets are white on a grey ground, and their paths are drawn on them.
  const QRgb blank = sheets.pixel(170, 35), ground = sheets.pixel(115, 35);
  EXPECT_EQ(blank, qRgb(255, 255, 255));
  EXPECT_NE(ground, blank);
  for (int x : {60, 170, 280}) EXPECT_TRUE(drawn(sheets.pixel(x, 55))) << "cut line on the sheet at x " << x;

  // A click on the second sheet picks it; the view shows it picked.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(170, 35));
  EXPECT_EQ(plan.picks, std::vector<int>{1});
  QImage picked = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_NE(picked.pixel(170, 35), blank);
  EXPECT_EQ(picked.pixel(60, 35), blank) << "only the picked sheet is highlighted";
  // Sheet 2, then the gap between sheets: none picked.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(115, 35));
  EXPECT_EQ(plan.picks, (std::vector<int>{1, 2, -1}));
  EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), sheets);

  // Another stage brings the model back, and clicks pick nothing.
  plan.stage.stage = 11;
  moravi::dispatch::raise("onStageChanged");
  EXPECT_FALSE(view.showing_sheets());
  EXPECT_EQ(view.grab().toImage(), model);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(170, 35));
  EXPECT_EQ(plan.picks.size(), 3u);
  // A scene change reads the stage too (a design opened at the output stage).
  plan.stage.stage = moravi::output_stage;
  moravi::dispatch::raise("onSceneChanged");
  EXPECT_TRUE(view.showing_sheets());
}
