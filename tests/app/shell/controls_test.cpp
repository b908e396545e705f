// Skinned plain widgets under the offscreen platform: each paints the skin
// image of its state (sampled pixels of grab()), follows the hover rules and
// does what its cell does on a click or at the end of editing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <optional>
#include <vector>

#include "app/panels/QtControls.h"
#include "app/shell/LPStyle.h"
#include "app/shell/NineScale.h"
#include "app/shell/Skin.h"

namespace zuzara {
namespace {

// The centre is taken by halving the size, so a 90 wide image gives column 45, while
// rect().center() of a 90 wide widget gives 44. Comparing the two needs a skin that is plain
// around its middle.
QRgb imageCentre(const std::string& name) {
  const QImage& image = skinImage(name);
  return image.pixel(image.width() / 2, image.height() / 2);
}

// The point is used as a pixel index of the grabbed image, so it equals widget coordinates only at
// a device pixel ratio of 1.
QRgb grabbedAt(QWidget* w, QPoint at) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(at); }

QRgb grabbedCentre(QWidget* w) { return grabbedAt(w, w->rect().center()); }

// sendEvent delivers the event before it returns, so a test can check the new look on its next
// line without turning the event loop.
void sendEnter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}

void sendLeave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// A shown and active panel that parents the widgets under test. Widgets made by add() belong to
// the panel and are deleted with it, so no test deletes them. The hooks are emptied in TearDown,
// while the panel still exists.
class SkinnedPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.resize(300, 200);
    panel.show();
    // The hover look and the keyboard focus both depend on the active window, so a test that wants
    // hover refused has to activate another window itself.
    QApplication::setActiveWindow(&panel);
  }
  // The hooks outlive a test, and some hold lambdas that refer to locals of the test body. Those
  // locals are gone by now, so a hook left behind would reach dead variables in the next test.
  void TearDown() override { skinHooks() = {}; }

  // Makes a child of the panel and skins it. The cell name has to be set before applySkins, which
  // picks the widgets to skin by it. The geometry also comes first, because the skin may replace
  // the size asked for, as it does for steppers and pop-ups. The walk starts at the panel, so
  // widgets added earlier are visited again.
  template <class W>
  W* add(const char* cell, QRect geometry) {
    auto* w = new W(&panel);
    setCellClassName(w, cell);
    w->setGeometry(geometry);
    applySkins(&panel);
    w->show();
    return w;
  }

  QWidget panel;
};

TEST_F(SkinnedPanel, ButtonShowsTheImageOfEachState) {
  ASSERT_TRUE(panel.isActiveWindow());
  auto* b = add<QPushButton>("LPButtonCell", QRect(10, 10, 90, 30));
  // Pointer equality: the skinned widgets share the one style object that lpStyle() returns.
  ASSERT_EQ(b->style(), lpStyle());
  const QRgb normal = imageCentre("Button.png"), hover = imageCentre("ButtonHover.png"),
             active = imageCentre("ButtonActive.png"), ghosted = imageCentre("ButtonGhosted.png");
  // The four looks must differ, or the test could not tell them apart.
  ASSERT_NE(normal, hover);
  ASSERT_NE(normal, active);
  ASSERT_NE(normal, ghosted);
  EXPECT_EQ(grabbedCentre(b), normal);

  sendEnter(b);
  EXPECT_EQ(currentSkinImageName(b), "ButtonHover.png");
  EXPECT_EQ(grabbedCentre(b), hover);

  // The pointer is still over the button here, so this also shows that the pressed look wins over
  // the hover look.
  b->setDown(true);
  EXPECT_EQ(grabbedCentre(b), active);
  b->setDown(false);

  sendLeave(b);
  EXPECT_EQ(grabbedCentre(b), normal);

  b->setEnabled(false);
  EXPECT_EQ(grabbedCentre(b), ghosted);
  // The pointer does not hover a disabled button.
  sendEnter(b);
  EXPECT_EQ(currentSkinImageName(b), "ButtonGhosted.png");
}

TEST_F(SkinnedPanel, HoverNeedsTheKeyWindow) {
  QWidget other;
  other.show();
  // The panel loses its active state before the button is entered, so the enter event must leave
  // the normal image in place.
  QApplication::setActiveWindow(&other);
  auto* b = add<QPushButton>("LPButtonCell", QRect(10, 10, 90, 30));
  sendEnter(b);
  EXPECT_EQ(currentSkinImageName(b), "Button.png");
  // The flag is set by hand because entering could not set it in an inactive window. Leaving must
  // then clear it without asking which window is active.
  b->setProperty("hoverFlag", true);
  sendLeave(b);  // leaving resets the look even then
  EXPECT_EQ(currentSkinImageName(b), "Button.png");
}

TEST_F(SkinnedPanel, ToggleThirdsAndDisabledButtonTurnsOff) {
  auto* b = add<QPushButton>("LPButtonCell", QRect(10, 10, 90, 30));
  // Place 1 selects the left third of a toggle group, hence ToggleLeftActive.png below.
  b->setProperty("togglePlace", 1);
  b->setProperty("iconName", "Slice");
  b->setCheckable(true);
  int toggles = 0;
  // Counts the signal: switching on raises it to 1, and it must still be 1 after disabling has
  // unchecked the button, so that uncheck has to happen silently.
  QObject::connect(b, &QPushButton::toggled, [&] { ++toggles; });
  b->setChecked(true);
  EXPECT_EQ(grabbedCentre(b), imageCentre("ToggleLeftActive.png"));
  EXPECT_EQ(b->property("iconName").toString(), "SliceActive");
  b->setEnabled(false);
  EXPECT_FALSE(b->isChecked());
  EXPECT_EQ(toggles, 1);  // turned off without an action
  EXPECT_EQ(grabbedCentre(b), imageCentre("ButtonGhosted.png"));
  EXPECT_EQ(b->property("iconName").toString(), "SliceGhosted");
  b->setEnabled(true);
  // Forces a paint in the enabled state. The earlier reads of iconName also follow a grab, so the
  // name is looked at only after the button has been drawn in its new state.
  b->grab();
  EXPECT_EQ(b->property("iconName").toString(), "Slice");
}

TEST_F(SkinnedPanel, EachControlPaintsItsSkin) {
  struct Case {
    const char* name;
    // A factory rather than a widget, so a control is made only when its row is reached and a
    // failure inside it falls under that row's trace.
    std::function<QWidget*()> make;
    const char* image;
    // Where to compare: in the widget and in the image (default: centres;
    // a section's centre piece lies below its 22-point title band).
    std::optional<std::pair<QPoint, QPoint>> at = std::nullopt;
  };
  // In each pair the first point lies in the widget and the second in the image. The section
  // compares widget point (60, 50) with image point (20, 28), both below the title band.
  const std::pair<QPoint, QPoint> radioAt{QPoint(8, 10), QPoint(8, 10)}, sectionAt{QPoint(60, 50), QPoint(20, 28)};
  const Case cases[] = {
      {"stepper up", [&] { return add<QToolButton>("LPStepperUpCell", QRect(0, 0, 20, 14)); }, "ValueUp.png"},
      {"stepper down pressed",
       [&] {
         auto* s = add<QToolButton>("LPStepperDownCell", QRect(0, 20, 20, 14));
         s->setDown(true);
         return s;
       },
       "ValueDownActive.png"},
      {"stepper disabled",
       [&] {
         // A push button instead of a tool button: the skin follows the cell name, not the
         // widget's class.
         auto* s = add<QPushButton>("LPStepperUpCell", QRect(0, 40, 20, 14));
         s->setEnabled(false);
         return s;
       },
       "ValueUpGhosted.png"},
      {"pop-up", [&] { return add<QComboBox>("LPPopUpButtonCell", QRect(30, 0, 120, 26)); }, "DropDown.png"},
      {"pop-up disabled",
       [&] {
         auto* c = add<QComboBox>("LPPopUpButtonCell", QRect(30, 30, 120, 26));
         c->setEnabled(false);
         return c;
       },
       "DropDownGhosted.png"},
      {"text field", [&] { return add<QLineEdit>("LPTextField", QRect(30, 60, 80, 22)); }, "EntryCell.png"},
      {"radio on",
       [&] {
         auto* r = add<QRadioButton>("LPRadioCell", QRect(160, 0, 36, 20));
         r->setChecked(true);
         return r;
       },
       "ToggleOn.png", radioAt},
      {"section", [&] { return add<QFrame>("LPBox", QRect(160, 30, 120, 80)); }, "SectionBackground.png", sectionAt},
      {"highlighted section",
       [&] {
         auto* f = add<QFrame>("LPBox", QRect(160, 110, 120, 80));
         highlightSection(f, true);
         // EXPECT is required here, since an ASSERT returns without a value and would not compile
         // in a lambda that returns a widget.
         EXPECT_TRUE(isSectionHighlighted(f));
         return f;
       },
       "SectionBackgroundActive.png", sectionAt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* w = c.make();
    // The name shows that the right image was chosen, the pixel below that it was really painted;
    // either could fail alone.
    EXPECT_EQ(currentSkinImageName(w), c.image);
    if (c.at)
      EXPECT_EQ(grabbedAt(w, c.at->first), skinImage(c.image).pixel(c.at->second));
    else
      EXPECT_EQ(grabbedCentre(w), imageCentre(c.image));
  }
}

// The bottom bar's stepper halves were 12 x 10 and both showed a bare "-":
// a half is drawn at its skin's size, its arrow whole and pointing its way.
TEST_F(SkinnedPanel, StepperHalvesShowTheirArrows) {
  // The halves are asked for at 12 x 10 on purpose; applySkins inside add() has to bring them to
  // the skin's size.
  auto* up = add<QToolButton>("LPStepperUpCell", QRect(0, 0, 12, 10));
  auto* down = add<QToolButton>("LPStepperDownCell", QRect(0, 20, 12, 10));
  for (QToolButton* half : {up, down}) EXPECT_EQ(half->size(), QSize(kStepperWidth, kStepperHeight));
  const QImage upImage = up->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage downImage = down->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // The arrow: the darkest pixels of the half, rows counted from the top.
  auto arrowRows = [](const QImage& image) {
    // Each entry counts the dark pixels of one row, those with a grey value below 110, so the list
    // is the arrow's outline from top to bottom.
    std::vector<int> rows(image.height(), 0);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) rows[y] += qGray(image.pixel(x, y)) < 110;
    return rows;
  };
  const std::vector<int> u = arrowRows(upImage), d = arrowRows(downImage);
  int upInk = 0, upRows = 0, downRows = 0;
  // Sums the ink and, with the comparison counting as 0 or 1, the number of rows that hold any.
  for (int v : u) upInk += v, upRows += v > 0;
  for (int v : d) downRows += v > 0;
  EXPECT_GE(upRows, 3) << "the arrow is more than a line";
  EXPECT_GE(downRows, 3);
  // Up widens downwards, down widens upwards: one is the other mirrored.
  EXPECT_EQ(std::vector<int>(u.rbegin(), u.rend()), d);
  // Both loops run to their end and keep the last hit, so the downward one finds the lowest inked
  // row and the upward one the highest. Rows 0, 1, 3, 5, 0 give last = 3 and first = 1, and 1 < 5
  // passes. Without ink both stay 0 and the comparison fails.
  int first = 0, last = 0;
  for (int y = 0; y < int(u.size()); ++y)
    if (u[y]) last = y;
  for (int y = int(u.size()) - 1; y >= 0; --y)
    if (u[y]) first = y;
  EXPECT_LT(u[first], u[last]) << "the up arrow's tip is at the top";
  EXPECT_GT(upInk, 0);
}

TEST_F(SkinnedPanel, PopUpIsTwentyHigh) {
  auto* c = add<QComboBox>("LPPopUpButtonCell", QRect(0, 0, 120, 30));
  // The height of 30 asked for above is overruled by the skin, while the caller's other geometry
  // is not checked.
  EXPECT_EQ(c->height(), 20);
}

TEST_F(SkinnedPanel, TextFieldSkinsFocusAndSwitchesStageOnClick) {
  std::vector<int> stages;
  skinHooks().switchToStage = [&](int s) { stages.push_back(s); };
  // This field has no stage property, so a click on it must not call the hook at all, not even
  // with 0.
  auto* plain = add<QLineEdit>("LPTextField", QRect(0, 0, 80, 22));
  auto* staged = add<QLineEdit>("LPTextField", QRect(0, 30, 80, 22));
  staged->setProperty("stage", 4);
  QTest::mouseClick(plain, Qt::LeftButton);
  EXPECT_TRUE(stages.empty());
  QTest::mouseClick(staged, Qt::LeftButton);
  EXPECT_EQ(stages, std::vector<int>{4});
  staged->setFocus();
  ASSERT_TRUE(staged->hasFocus());
  EXPECT_EQ(currentSkinImageName(staged), "EntryCellActive.png");
  // The field is empty and its text cursor stands at the left, so column 76 of 80 shows the bare
  // skin.
  EXPECT_EQ(grabbedAt(staged, QPoint(76, 11)), imageCentre("EntryCellActive.png"));
}

TEST_F(SkinnedPanel, ReturnInTheMainWindowGivesFocusBackToTheView) {
  auto* view = new QWidget(&panel);
  view->setFocusPolicy(Qt::StrongFocus);
  view->setGeometry(200, 0, 50, 50);
  view->show();
  // The field's own window is named as the main window, which is the case in which Return hands
  // the focus to the view.
  skinHooks().mainWindow = [&] { return &panel; };
  skinHooks().openGLView = [view] { return view; };
  auto* field = add<QLineEdit>("LPTextField", QRect(0, 0, 80, 22));
  auto* other = new QLineEdit(&panel);
  other->setGeometry(0, 40, 80, 22);
  other->show();
  field->setFocus();
  QTest::keyClicks(field, "12");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(view->hasFocus());
  // Leaving the field for another widget keeps the focus there.
  field->setFocus();
  // A line edit ends its editing on Return and also on losing focus. Only Return may move the
  // focus to the view; otherwise nobody could go from one field to the next.
  other->setFocus();
  EXPECT_TRUE(other->hasFocus());
}

TEST_F(SkinnedPanel, SliderFillsUpToTheKnob) {
  auto* s = add<QSlider>("LPSliderCell", QRect(0, 0, 200, 20));
  // A QSlider made with only a parent is vertical, so the direction has to be set before the
  // middle column means half the range.
  s->setOrientation(Qt::Horizontal);
  s->setRange(0, 100);
  const QRgb track = imageCentre("SliderBackgroundMinMax.png"), fill = imageCentre("SliderActiveBlue.png");
  ASSERT_NE(track, fill);
  s->setValue(0);
  // Column 100 is the middle of the 200 wide slider: at value 0 the knob is left of it and the
  // track shows, at value 100 the fill has passed it.
  EXPECT_EQ(grabbedAt(s, QPoint(100, 10)), track);
  s->setValue(100);
  EXPECT_EQ(grabbedAt(s, QPoint(100, 10)), fill);
  // The tag property selects another background image, independent of the value.
  s->setProperty("tag", 100);
  EXPECT_EQ(currentSkinImageName(s), "SliderBackgroundStartEnd.png");
}

TEST_F(SkinnedPanel, PresetButtonHoverImageComesAndGoes) {
  auto* b = add<QPushButton>("LPPresetButtonCell", QRect(0, 0, 40, 40));
  b->setProperty("imageName", "Wood");
  // Entering appends "Hover" to the stored name and leaving has to take it off again, so that a
  // second visit cannot build "WoodHoverHover".
  sendEnter(b);
  EXPECT_EQ(b->property("imageName").toString(), "WoodHover");
  sendLeave(b);
  EXPECT_EQ(b->property("imageName").toString(), "Wood");
}

TEST_F(SkinnedPanel, WidgetsWithoutACellKeepTheirStyle) {
  // Made before add(), so applySkins does walk over this button and must pass it by because it has
  // no cell name.
  auto* plain = new QPushButton(&panel);
  auto* skinned = add<QPushButton>("LPButtonCell", QRect(0, 0, 40, 20));
  EXPECT_NE(plain->style(), lpStyle());
  EXPECT_EQ(skinned->style(), lpStyle());
  applySkins(&panel);  // twice is harmless
  EXPECT_EQ(skinned->style(), lpStyle());
}

TEST_F(SkinnedPanel, PanelBackgroundIsAGradientAndAClickFocusesTheView) {
  auto* view = new QWidget(&panel);
  view->setFocusPolicy(Qt::StrongFocus);
  view->setGeometry(250, 0, 40, 40);
  view->show();
  skinHooks().openGLView = [view] { return view; };
  // A field that can hold the focus, so that the click on the background has something to take it
  // from.
  auto* field = new QLineEdit(&panel);
  field->setGeometry(250, 50, 40, 20);
  field->show();
  auto* background = add<QWidget>("LPBackground", QRect(0, 0, 200, 100));
  const QImage image = background->grab().toImage();
  EXPECT_EQ(image.pixel(0, 50), qRgb(255, 255, 255));  // the white frame
  // Row 1 lies just inside the frame: 0.97 * 255 is about 247, with 2 allowed for rounding. Row 98
  // is the last one before the bottom frame and must be darker.
  EXPECT_NEAR(qGray(image.pixel(100, 1)), 0.97 * 255, 2);
  EXPECT_GT(qGray(image.pixel(100, 1)), qGray(image.pixel(100, 98)));
  field->setFocus();
  QTest::mouseClick(background, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
  EXPECT_TRUE(view->hasFocus());
}

TEST_F(SkinnedPanel, TopBarMenuItemTurnsWhiteUnderThePointer) {
  auto* item = add<QPushButton>("TBMenuHoverButtonCell", QRect(0, 0, 200, 41));
  const QRgb blue = qRgb(14, 53, 104);
  // Allows a difference of one step in each colour channel, which rounding while blending can
  // cause.
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
  };
  EXPECT_TRUE(near(grabbedAt(item, QPoint(190, 3)), blue));
  sendEnter(item);
  EXPECT_EQ(item->property("flag").toInt(), 1);
  EXPECT_EQ(grabbedAt(item, QPoint(190, 3)), qRgb(255, 255, 255));
  // The item is disabled while the pointer is still over it, so the grey of the disabled state has
  // to win over the white.
  item->setEnabled(false);
  EXPECT_EQ(grabbedAt(item, QPoint(190, 3)), QColor(Qt::gray).rgb());
}

}  // namespace
}  // namespace zuzara
