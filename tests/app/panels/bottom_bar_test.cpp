/*
 * Drives the bottom bar through its real widgets, with the engine, dialogs, timers and window
 * hooks replaced by recorders. The Bar struct builds seeded properties, installs the fakes and
 * binds the view. A test then clicks or types, the presenter guards and writes values or sends
 * engine commands, and the test compares what the fakes recorded. Long operations follow one path:
 * an engine function answers an identifier, the operation starts with a finalizer, and the overlay
 * runs until that finalizer ends it. The fake overlay finishes the operation itself, so no threads
 * or waiting are involved.
 */
#include "app/panels/BottomPanelViewController.h"
#include "app/panels/DesignStages.h"
#include "app/panels/bottom_fakes.h"
#include "support/fake-dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace zuzara;
using moravi::value_t;
using zuzara_test::EngineCall;
using zuzara_test::FakeEngine;
using zuzara_test::FakeOperation;
using zuzara_test::ManualTimers;
using zuzara_test::OperationRecord;
using zuzara_test::PhasedProperty;

namespace {

// Start value and bounds of one fake property. The bounds decide what the clamping tests expect,
// so a change here moves their numbers.
struct PropertySeed {
  const char* name;
  double value, min, max;
};

// The design's properties as the bar binds them, in the current units.
const PropertySeed kSeeds[] = {
    {"stockHeight", 24, 1, 48},       {"stockWidth", 12, 1, 96},         {"stockDepth", 0.25, 0.01, 2},
    {"kerf", 0.01, 0.001, 0.5},       {"toolDiameter", 0.125, 0.01, 1},  {"stockUnits", 0, 0, 3},
    {"horizontalMargin", 0.25, 0, 5}, {"verticalMargin", 0.25, 0, 5},    {"canEditSlices", 0, 0, 1},
    {"canDistributeSlices", 1, 0, 1}, {"canDeleteSlices", 0, 0, 1},      {"assemblyTimeParam", 2, 0, 8},
    {"materialNameIndex", 1, 0, 3},   {"hollowFactor", 0.25, 0, 1},      {"thickenFactor", 0.1, 0, 1},
    {"name", 0, 0, 0},                {"jointUnits", 0, 0, 3},           {"tickRadius", 0.2, 0.05, 1},
    {"toothRadius", 0.3, 0.05, 1},    {"toothScale", 1.2, 0.5, 3},       {"tickSpace", 0.75, 0.1, 4},
    {"holeRadius", 0.5, 0.05, 2},     {"jointSpace", 1, 0.1, 4},         {"tabFraction", 0.5, 0.1, 0.9},
    {"seamRadius", 0.2, 0.05, 1},     {"sliceDirectionAngle_X", 15, -90, 90},
    {"isFrameManipAxisSelected", 1, 0, 1},
    {"sliceMode", 2, 0, 6},           {"jointType", 0, 0, 9},            {"stage", 0, 0, 13},
};

// A bar bound to fake properties, with recording engine functions and
// hooks, alerts and folders answered by fakes.
struct Bar {
  // Owns the properties. The dictionary handed to the view holds their bare addresses, which stay
  // valid because each property is allocated on its own.
  std::map<std::string, std::unique_ptr<PhasedProperty>> props;
  PropertyDictionary dictionary;
  FakeEngine engine;
  zuzara_test::PlansComputedFlag plans;  // computed unless a test says not
  zuzara::testing::FakeDialogs dialogs;
  ManualTimers timers;
  std::vector<std::string> events;  // hooks and alerts, in order
  std::vector<bool> barHidden;      // makeBottomBarHidden arguments
  // One entry per usage record: type, command, data, and "post" or "queue" for the recorder's last
  // argument.
  std::vector<std::vector<std::string>> usage;
  std::string savedFolder;
  // Declared last, so it is built after the fakes and destroyed before them. Its hooks and
  // bindings refer to the members above until then.
  BottomPanelViewController view;

  // The hooks capture this, so a Bar has to stay where it was built. Everything is installed
  // before the view is connected, because connecting already runs handlers that call hooks.
  Bar() {
    for (const auto& s : kSeeds) {
      props[s.name] = std::make_unique<PhasedProperty>(s.name, s.value, s.min, s.max);
      // The material pop-up takes its titles from the property, so this one needs a list. Its four
      // names match the bounds 0 to 3 in the seeds.
      if (std::string(s.name) == "materialNameIndex") props[s.name]->choices = {"Wood", "Cardboard", "Acrylic", "Felt"};
      dictionary[s.name] = props[s.name].get();
    }
    // Engine commands the bar sends without reading an answer.
    for (const char* f : {"clearModifyPreview", "showHollowPreview", "showThickenPreview", "duplicateSlice",
                          "deleteSlice", "setUniformDepths", "setUniformDepthsFromSelection", "resetFramePty",
                          "finishAddingSeam", "resetSeams", "assemblyNextStep", "assemblyPrevStep"})
      engine.answer(f, value_t());
    auto& h = view.hooks();
    h.makeBottomBarHidden = [this](bool hide) { barHidden.push_back(hide); };
    h.updatePresetBoxData = [this] { events.push_back("updatePresetBoxData"); };
    h.focusOpenGLView = [this] { events.push_back("focusOpenGLView"); };
    h.switchToStage = [this](int s) { events.push_back("switchToStage " + std::to_string(s)); };
    h.stopOverlay = [this] { events.push_back("stopOverlay"); };
    h.activateMainWindow = [this] { events.push_back("activateMainWindow"); };
    h.log = [](const std::string&) {};
    view.presenter().setUsageRecorder(
        [this](const std::string& type, const std::string& command, const std::string& data, bool post) {
          usage.push_back({type, command, data, post ? "post" : "queue"});
        });
    view.presenter().setExportFolderStore([this] { return savedFolder; },
                                          [this](const std::string& f) { savedFolder = f; });
    // Deferred commits get their timers from here, so they fire when a test calls fire() and not
    // after real time.
    view.presenter().setTimerFactory(timers.factory());
    view.connectToProperties(dictionary);
    // Connecting has filled the log with preset box updates; each test should see only what it
    // causes itself.
    events.clear();
  }

  // Uses at(), which throws for an unknown name, where the index operator would add a null entry.
  PhasedProperty& prop(const std::string& name) { return *props.at(name); }
  template <class T>
  T* widget(const std::string& name) {
    T* w = view.findChild<T*>(QString::fromStdString(name));
    // EXPECT is used because ASSERT needs a function that returns nothing.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* field(const std::string& name) { return widget<QLineEdit>(name); }
  std::string text(const std::string& name) { return field(name)->text().toStdString(); }
  // The user types into a field and presses Return.
  void type(const std::string& name, const std::string& text) {
    QLineEdit* f = field(name);
    // Selecting everything first makes the typed text replace the shown number instead of being
    // added to it.
    f->selectAll();
    QTest::keyClicks(f, QString::fromStdString(text));
    QTest::keyClick(f, Qt::Key_Return);
  }
  // Qt ignores click() on a disabled button, so a test has to bring the properties into a state
  // that enables it first.
  void click(const std::string& name) { widget<QAbstractButton>(name)->click(); }
  // The views that show (not hidden) in the host view.
  std::set<std::string> shownViews() {
    std::set<std::string> out;
    // Starts at 1, so the value 0 is never asked for an outlet name.
    for (int v = 1; v < kBottomViewCount; ++v) {
      const char* name = bottomViewOutletName(static_cast<BottomView>(v));
      // Asks for the hidden flag rather than for visibility: the bar is not opened on screen in
      // these tests, so isVisible() would be false for every view.
      if (!widget<QWidget>(name)->isHidden()) out.insert(name);
    }
    return out;
  }
  void selectType(const std::string& title) {
    QComboBox* box = widget<QComboBox>("outputFileTypeBox");
    const int i = box->findText(QString::fromStdString(title));
    ASSERT_GE(i, 0) << title;
    box->setCurrentIndex(i);
    // Changing the index from code does not emit activated, which Qt keeps for choices by the
    // user, so the signal is sent by hand.
    emit box->activated(i);
  }
};

}  // namespace

// --- Views by stage and technique -----------------------------------------------

TEST(BottomBarViews, TheStageMachinesRequestShowsTheViewOfTheStage) {
  // Links two parts: the stage machine names an operation for the stage, and the bar turns that
  // name into a view. The slice direction operation is sent for modes 0 and 5 too, but there the
  // bar shows nothing and hides its host. Joint type 12 has no view, so the bar asks to be hidden.
  struct Case {
    int stage, sliceMode, jointType;
    const char* operation;  // what the left panel sends ("" nothing)
    std::set<std::string> shown;
    bool hostHidden;
    std::vector<bool> barHidden;  // sent by the bar itself
  } cases[] = {
      {3, 2, 0, "showMaterialProperties", {"materialPropertiesView"}, false, {}},
      {5, 1, 0, "", {}, false, {}},
      {5, 2, 0, "showSliceEditControls", {"sliceEditView"}, false, {}},
      {6, 3, 0, "showSliceDirectionContronls", {"sliceDirectionView"}, false, {}},
      {6, 5, 0, "showSliceDirectionContronls", {}, true, {}},
      {6, 0, 0, "showSliceDirectionContronls", {}, true, {}},
      {7, 2, 0, "showModifyFormControls", {"modifyFormView"}, false, {}},
      {8, 5, 0, "", {}, false, {}},
      {9, 5, 0, "showOptimizePanelsControls", {"optimizePanelsView"}, false, {}},
      {10, 5, 1, "showJointTypeControls", {"jointTypeGearView"}, false, {false}},
      {10, 5, 9, "showJointTypeControls", {"jointTypeTongueView"}, false, {false}},
      {10, 5, 12, "showJointTypeControls", {}, false, {true}},
      {11, 2, 0, "showAssemblyControls", {"assemblyView"}, false, {}},
      {12, 2, 0, "showOutputControls", {"outputView"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(c.stage) + " sliceMode " + std::to_string(c.sliceMode));
    Bar bar;
    // Setting the value does not notify the bar, so the expected views show that it reads slice
    // mode and joint type when the operation arrives.
    bar.prop("sliceMode").setValue(c.sliceMode);
    bar.prop("jointType").setValue(c.jointType);
    int stage = c.stage;
    // The machine reads stage and slice mode through these callbacks, so it works from the same
    // case as the bar. Its setter writes back into the local stage.
    DesignStages stages(StageInputs{[&] { return stage; }, [&] { return c.sliceMode; }, [&](int s) { stage = s; },
                                    [] { return true; }, [] { return 0; }, [] {}, [](const std::string&) {}},
                        {}, 300);
    stages.showLeftControlsOnCurrentStage();
    const std::string operation = stages.state().bottomView;
    EXPECT_EQ(operation, c.operation);
    // An empty name means the stage has no controls in the bar. Nothing is sent then, and the new
    // bar must still show no view.
    if (!operation.empty()) {
      EXPECT_TRUE(bar.view.showOperation(operation));
    }
    EXPECT_EQ(bar.shownViews(), c.shown);
    EXPECT_EQ(bar.view.bottomBarView()->isHidden(), c.hostHidden);
    EXPECT_EQ(bar.barHidden, c.barHidden);
  }
}

TEST(BottomBarViews, AShowReplacesTheViewAndEveryJointOperationHasItsView) {
  Bar bar;
  const char* kinds[] = {"Diamond", "Gear", "Laced", "Multitab", "Puzzle", "Rivet", "Seam", "Tab", "Ticked", "Tongue"};
  // Starting from the output view makes the first joint view replace something unrelated to
  // joints.
  EXPECT_TRUE(bar.view.showOperation("showOutputControls"));
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(bar.view.showOperation(std::string("show") + kind + "Controls"));
    EXPECT_EQ(bar.shownViews(), std::set<std::string>{std::string("jointType") + kind + "View"});
  }
  // An unknown operation is reported as false and leaves the current view in place instead of
  // clearing the bar.
  EXPECT_FALSE(bar.view.showOperation("showNothing"));
  EXPECT_EQ(bar.shownViews(), std::set<std::string>{"jointTypeTongueView"});
  bar.view.removeAllSubviews();
  EXPECT_TRUE(bar.shownViews().empty());
}

TEST(BottomBarViews, EveryStageViewTakesTheHostsSize) {
  Bar bar;
  bar.view.resize(900, kBottomPanelHeight);
  // The host is made smaller than the bar, so the check can tell whether the views follow the
  // host's 700 by 44 or the bar's own size.
  bar.view.bottomBarView()->resize(700, 44);
  bar.view.resizeAllBottomViews();
  for (int v = 1; v < kBottomViewCount; ++v) {
    const char* name = bottomViewOutletName(static_cast<BottomView>(v));
    SCOPED_TRACE(name);
    EXPECT_EQ(bar.widget<QWidget>(name)->geometry(), QRect(0, 0, 700, 44));
  }
}

// --- Binding through the widgets ---------------------------------------------------

TEST(BottomBarBinding, BindingShowsEveryPropertyInItsFieldsFormat) {
  Bar bar;
  // The number of decimals belongs to the field: four for the stock thickness and the joint
  // fields, three for the other stock fields, one for the angle. Several fields can show one
  // property, as the diamond and puzzle tick radius do.
  const std::map<std::string, std::string> shown = {
      {"stockHeightField", "24.000"},         {"stockLengthField", "12.000"}, {"stockThicknessField", "0.2500"},
      {"stockKerfField", "0.010"},            {"stockToolDiameterField", "0.125"},
      {"diamondTickRadiusField", "0.2000"},   {"puzzleTickRadiusField", "0.2000"},
      {"gearToothRadiusField", "0.3000"},     {"gearToothScaleField", "1.2000"},
      {"tickedTickSpaceField", "0.7500"},     {"rivetHoleRadiusField", "0.5000"},
      {"multitabJointSpaceField", "1.0000"},  {"multitabTabFractionField", "0.5000"},
      {"seamSeamRadiusField", "0.2000"},      {"xAxisValueField", "15.0"},
  };
  for (const auto& [field, text] : shown) EXPECT_EQ(bar.text(field), text) << field;
  // The three buttons follow canEditSlices, canDistributeSlices and canDeleteSlices, seeded as 0,
  // 1 and 0.
  EXPECT_FALSE(bar.widget<QPushButton>("sliceEditAddButton")->isEnabled());
  EXPECT_TRUE(bar.widget<QPushButton>("sliceEditDistributeButton")->isEnabled());
  EXPECT_FALSE(bar.widget<QPushButton>("sliceEditDeleteButton")->isEnabled());
  // Each binding runs every handler three times (six stock handlers ask
  // for the preset box each time); binding again keeps the state.
  const auto before = bar.text("stockThicknessField");
  bar.view.connectToProperties(bar.dictionary);
  EXPECT_EQ(bar.text("stockThicknessField"), before);
  // Six stock handlers times three codes make 18. The events of the first binding were cleared in
  // the constructor, so only the second is counted.
  EXPECT_EQ(std::count(bar.events.begin(), bar.events.end(), "updatePresetBoxData"), 18);
}

// Shown and written values can differ: "0.12345" is written as typed but appears as "0.1235". The
// angle is cut to a whole number and kept within -90 and 90, so "12.7" becomes 12 and "95.5"
// becomes 90.
TEST(BottomBarBinding, TypedValuesAreClampedWrittenAndShownAgain) {
  struct Case {
    const char* field;
    const char* property;
    const char* typed;
    double written;
    const char* shown;
  } cases[] = {
      {"stockLengthField", "stockWidth", "30", 30, "30.000"},
      {"stockHeightField", "stockHeight", "100", 48, "48.000"},          // above the maximum
      {"stockKerfField", "kerf", "-1", 0.001, "0.001"},                  // below the minimum
      {"stockThicknessField", "stockDepth", "0.12345", 0.12345, "0.1235"},  // written unrounded
      {"stockToolDiameterField", "toolDiameter", "0.2", 0.2, "0.200"},
      {"gearToothScaleField", "toothScale", "abc", 0.5, "0.5000"},       // no number reads 0
      {"tabTickRadiusField", "tickRadius", "0.3", 0.3, "0.3000"},
      {"lacedJointSpaceField", "jointSpace", "9", 4, "4.0000"},
      {"xAxisValueField", "sliceDirectionAngle_X", "12.7", 12, "12.0"},  // read as a whole number
      {"xAxisValueField", "sliceDirectionAngle_X", "-200", -90, "-90.0"},
      {"xAxisValueField", "sliceDirectionAngle_X", "95.5", 90, "90.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    Bar bar;
    bar.type(c.field, c.typed);
    // Comparing with a list of one value also shows that one press of Return writes once, not a
    // second time when the edit ends.
    EXPECT_EQ(bar.prop(c.property).doubleWrites, std::vector<double>{c.written});
    EXPECT_EQ(bar.text(c.field), c.shown);
  }
}

TEST(BottomBarBinding, EndingAnEditWithoutTypingWritesNothingButReturnsFocus) {
  Bar bar;
  QLineEdit* f = bar.field("stockKerfField");
  // Sent by hand with no key pressed before, as when the user only passes through the field.
  emit f->editingFinished();
  EXPECT_TRUE(bar.prop("kerf").doubleWrites.empty());
  // A stock field returns the focus and then refreshes the presets even though nothing was
  // written.
  EXPECT_EQ(bar.events, (std::vector<std::string>{"focusOpenGLView", "updatePresetBoxData"}));
  bar.events.clear();
  emit bar.field("gearTickSpaceField")->editingFinished();
  EXPECT_EQ(bar.events, std::vector<std::string>{"focusOpenGLView"});  // joint fields leave the presets alone
}

TEST(BottomBarBinding, UnitPopUpsWriteTheirEnumerationAndFollowIt) {
  Bar bar;
  QComboBox* stock = bar.widget<QComboBox>("stockUnitsBox");
  // The index is set before the signal because setting it from code does not send one.
  stock->setCurrentIndex(2);
  emit stock->activated(2);
  EXPECT_EQ(bar.prop("stockUnits").enumWrites, std::vector<int>{2});
  QComboBox* gear = bar.widget<QComboBox>("gearUnitButton");
  gear->setCurrentIndex(3);
  emit gear->activated(3);
  EXPECT_EQ(bar.prop("jointUnits").enumWrites, std::vector<int>{3});

  // The framework reports the joint units: all ten pop-ups follow.
  bar.prop("jointUnits").fire(2);
  // The 2 fired above is a change code, not a unit. The pop-ups go to index 3, the value the gear
  // pop-up has just written to the property they share.
  for (const char* kind :
       {"diamond", "gear", "laced", "multitab", "puzzle", "rivet", "seam", "tab", "ticked", "tongue"})
    EXPECT_EQ(bar.widget<QComboBox>(std::string(kind) + "UnitButton")->currentIndex(), 3) << kind;
}

TEST(BottomBarBinding, AStockChangeRebuildsTheLeftPanelsPresetBox) {
  Bar bar;
  struct Case {
    const char* property;
    double value;
    const char* field;
    const char* shown;
  } cases[] = {
      {"stockHeight", 30, "stockHeightField", "30.000"},  {"stockWidth", 40, "stockLengthField", "40.000"},
      {"stockDepth", 0.5, "stockThicknessField", "0.5000"}, {"kerf", 0.02, "stockKerfField", "0.020"},
      {"toolDiameter", 0.25, "stockToolDiameterField", "0.250"}, {"stockUnits", 3, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    bar.events.clear();
    // Value first, change report second: the handler reads the property when it is told of the
    // change.
    bar.prop(c.property).setValue(c.value);
    bar.prop(c.property).fire(2);
    EXPECT_EQ(bar.events, std::vector<std::string>{"updatePresetBoxData"});
    // The stock units have no text field. Their pop-up is checked after the loop, where the last
    // case has left it at 3.
    if (*c.field) {
      EXPECT_EQ(bar.text(c.field), c.shown);
    }
  }
  EXPECT_EQ(bar.widget<QComboBox>("stockUnitsBox")->currentIndex(), 3);
  // A joint property is not stock: the presets stay.
  bar.events.clear();
  bar.prop("tickRadius").setValue(0.4);
  bar.prop("tickRadius").fire(2);
  EXPECT_TRUE(bar.events.empty());
  // Seven joint views show the same tick radius, so one change has to reach each of their fields,
  // hidden ones included.
  for (const char* f : {"diamondTickRadiusField", "tabTickRadiusField", "tongueTickRadiusField",
                        "lacedTickRadiusField", "rivetTickRadiusField", "multitabTickRadiusField",
                        "puzzleTickRadiusField"})
    EXPECT_EQ(bar.text(f), "0.4000") << f;
}

// A refresh copies the stored numbers into the widgets. It has to pass over a field with
// unfinished typing, or "0.2" would turn back into the old kerf before Return is pressed.
TEST(BottomBarBinding, TypingSurvivesARefreshOfOtherControls) {
  Bar bar;
  QLineEdit* f = bar.field("stockKerfField");
  f->selectAll();
  QTest::keyClicks(f, "0.2");
  bar.prop("tickRadius").fire(2);  // the engine reports an unrelated change
  EXPECT_EQ(f->text(), "0.2");
  QTest::keyClick(f, Qt::Key_Return);
  EXPECT_EQ(bar.prop("kerf").doubleWrites, std::vector<double>{0.2});
}

// The stage comes from the field's control entry: 3 for the stock, 10 for the joints. The angle
// field has none, so clicking it sends no event.
TEST(BottomBarBinding, ClickingAFieldMovesTheLeftPanelToItsStage) {
  Bar bar;
  QTest::mouseClick(bar.field("stockKerfField"), Qt::LeftButton);
  QTest::mouseClick(bar.field("gearToothScaleField"), Qt::LeftButton);
  QTest::mouseClick(bar.field("xAxisValueField"), Qt::LeftButton);  // no stage
  EXPECT_EQ(bar.events, (std::vector<std::string>{"switchToStage 3", "switchToStage 10"}));
}

// --- Steppers ----------------------------------------------------------------------

TEST(BottomBarSteppers, StockSteppersCommitOnceTheShownValueAfterTheLastClick) {
  // The number is guarded at each click, before the commit. A height of 47.95 would step to 48.05,
  // so it stops at 48.000 and stays there for the remaining clicks. The thickness ends at its
  // minimum of 0.01 in the same way.
  struct Case {
    const char* field;
    const char* property;
    const char* up;
    const char* down;
    double start;
    int ups, downs;
    const char* shown;
    double written;
  } cases[] = {
      {"stockHeightField", "stockHeight", "stockHeightUp", "stockHeightDown", 2, 5, 0, "2.500", 2.5},
      {"stockKerfField", "kerf", "stockKerfUp", "stockKerfDown", 0.01, 3, 0, "0.013", 0.013},
      {"stockHeightField", "stockHeight", "stockHeightUp", "stockHeightDown", 47.95, 5, 0, "48.000", 48},  // max
      {"stockThicknessField", "stockDepth", "stockThicknessUp", "stockThicknessDown", 0.15, 0, 4, "0.0100",
       0.01},  // min
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Bar bar;
    bar.prop(c.property).setValue(c.start);
    // The new start value was set without a change report. Connecting again puts it into the
    // field, which is where the steps start.
    bar.view.connectToProperties(bar.dictionary);
    bar.prop(c.property).doubleWrites.clear();
    for (int i = 0; i < c.ups; ++i) bar.click(c.up);
    for (int i = 0; i < c.downs; ++i) bar.click(c.down);
    EXPECT_EQ(bar.text(c.field), c.shown);
    EXPECT_TRUE(bar.prop(c.property).doubleWrites.empty());  // nothing before the interval
    // All clicks on one field share a single timer. A timer per click would write the property
    // several times.
    ASSERT_EQ(bar.timers.made.size(), 1u);
    zuzara_test::ManualTimer& timer = *bar.timers.made[0];
    EXPECT_EQ(timer.interval, kDeferredCommitMs);
    EXPECT_EQ(timer.starts, c.ups + c.downs);  // every click restarts it
    // Stands for the end of the interval; the write happens inside this call.
    timer.fire();
    EXPECT_EQ(bar.prop(c.property).doubleWrites, std::vector<double>{c.written});
  }
}

// Joint fields have no deferred commit: two clicks give two writes, 1.21 and 1.22, and no timer is
// created.
TEST(BottomBarSteppers, JointSteppersWriteTheShownValueAtOnce) {
  Bar bar;
  bar.click("gearToothScaleUpButton");
  bar.click("gearToothScaleUpButton");
  EXPECT_EQ(bar.text("gearToothScaleField"), "1.2200");
  EXPECT_EQ(bar.prop("toothScale").doubleWrites, (std::vector<double>{1.21, 1.22}));
  bar.prop("tickRadius").setValue(0.1);
  bar.prop("tickRadius").fire(2);
  bar.click("diamondTickRadiusDownButton");  // 0.0 is below the minimum
  EXPECT_EQ(bar.text("diamondTickRadiusField"), "0.0500");
  EXPECT_EQ(bar.prop("tickRadius").doubleWrites, std::vector<double>{0.05});
  EXPECT_TRUE(bar.timers.made.empty());
}

// --- Modify form -------------------------------------------------------------------

TEST(BottomBarModify, TogglesChooseOneOperationAndItsPreview) {
  Bar bar;
  bar.view.showOperation("showModifyFormControls");
  QPushButton* hollow = bar.widget<QPushButton>("modifyFormHollowButton");
  QPushButton* thicken = bar.widget<QPushButton>("modifyFormThickenButton");
  QPushButton* shrink = bar.widget<QPushButton>("modifyFormShrinkwrapButton");
  QSlider* slider = bar.widget<QSlider>("modifyFormSlider");
  QPushButton* go = bar.widget<QPushButton>("modifyFormGoButton");
  // The place tells the three toggles apart when one is pressed: hollow is 1 and shrinkwrap is 3.
  EXPECT_EQ(hollow->property("togglePlace").toInt(), 1);
  EXPECT_EQ(shrink->property("togglePlace").toInt(), 3);
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_FALSE(go->isEnabled());

  hollow->click();
  // The slider works in percent, so the stored hollow factor 0.25 appears as 25 and the thicken
  // factor 0.1 as 10. Shrinkwrap starts at the slider's minimum instead.
  EXPECT_EQ(slider->value(), 25);
  EXPECT_TRUE(slider->isEnabled() && go->isEnabled());
  EXPECT_EQ(bar.engine.names(), std::vector<std::string>{"showHollowPreview"});
  thicken->click();
  EXPECT_FALSE(hollow->isChecked());
  EXPECT_EQ(slider->value(), 10);
  shrink->click();
  EXPECT_FALSE(thicken->isChecked());
  EXPECT_EQ(slider->value(), static_cast<int>(kModifySliderMin));
  shrink->click();  // off again
  EXPECT_FALSE(slider->isEnabled() || go->isEnabled());
  // Hollow and thicken each have a preview that takes the place of the one before. Shrinkwrap has
  // none, so switching it on clears the last preview, and switching it off clears again.
  EXPECT_EQ(bar.engine.names(), (std::vector<std::string>{"showHollowPreview", "showThickenPreview",
                                                          "clearModifyPreview", "clearModifyPreview"}));

  // Showing the view again always starts with every toggle off.
  thicken->click();
  bar.view.showOperation("showModifyFormControls");
  EXPECT_FALSE(thicken->isChecked());
  EXPECT_FALSE(slider->isEnabled() || go->isEnabled());
}

TEST(BottomBarModify, ASliderDragWritesStartDuringAndEndPhases) {
  Bar bar;
  bar.view.showOperation("showModifyFormControls");
  bar.click("modifyFormHollowButton");
  QSlider* slider = bar.widget<QSlider>("modifyFormSlider");
  slider->setValue(10);
  // The end phase of a change without a drag comes through the event loop. It has to arrive before
  // the list is cleared, or it would appear among the writes of the drag.
  QCoreApplication::processEvents();  // a change without a drag ends at once
  bar.prop("hollowFactor").phased.clear();
  // Stands for pressing the handle; together with the release below it frames one drag.
  slider->setSliderDown(true);
  slider->setValue(20);
  slider->setValue(30);
  EXPECT_TRUE(bar.view.presenter().sliderMoving());
  slider->setSliderDown(false);
  EXPECT_FALSE(bar.view.presenter().sliderMoving());
  using W = std::pair<double, int>;
  // The second number is the phase: 0 start, 1 during, 2 end. The start repeats the value from
  // before the drag, 0.1, and the end repeats the last one, 0.3, so a drag over two values makes
  // four writes.
  EXPECT_EQ(bar.prop("hollowFactor").phased, (std::vector<W>{{0.1, 0}, {0.2, 1}, {0.3, 1}, {0.3, 2}}));
  // Writes go only to the factor of the chosen operation, although both use the same slider.
  EXPECT_TRUE(bar.prop("thickenFactor").phased.empty());
}

namespace {

// Holds what one press of Go left behind. The record is shared with the operation, so its counters
// can still be read after the operation has been discarded.
struct ModifyRun {
  std::shared_ptr<OperationRecord> record = std::make_shared<OperationRecord>();
  bool makesOperation = true;  // false: the function answers no identifier
  std::string id;
  std::vector<std::string> labels;
};

// Registers the async function of an operation, presses its toggle, moves
// the slider and presses Go; the overlay's modal run ends the operation.
void goWith(Bar& bar, ModifyRun& run, const char* function, const char* toggle, int percent) {
  // Keeps a reference to run, so the ModifyRun has to live as long as the bar may call the engine.
  bar.engine.answer(function, [&run](const moravi::args_t&) {
    if (run.makesOperation) run.id = moravi::add_async_operation(std::make_unique<FakeOperation>(run.record));
    return value_t(run.id);
  });
  // Takes the place of the modal loop. Finishing the record calls the finalizer from inside this
  // hook, so stopOverlay is logged after "runOverlay" and before the hook returns.
  bar.view.hooks().runOverlay = [&bar, &run](const std::string& label) {
    run.labels.push_back(label);
    bar.events.push_back("runOverlay");
    run.record->finish();  // the engine thread is done; the finalizer ends the run
  };
  bar.view.showOperation("showModifyFormControls");
  bar.click(toggle);
  QSlider* slider = bar.widget<QSlider>("modifyFormSlider");
  slider->setValue(percent);
  QCoreApplication::processEvents();
  // Clears the logs just before the click, so the tests see the effects of Go and not those of
  // choosing the toggle or moving the slider.
  bar.events.clear();
  bar.engine.calls.clear();
  bar.prop("hollowFactor").phased.clear();
  bar.prop("thickenFactor").phased.clear();
  bar.click("modifyFormGoButton");
}

}  // namespace

// Each operation turns the slider into its own argument. Hollow passes the part left over, 1 -
// 25/100 = 0.75, while thicken and shrinkwrap pass the percentage itself, 40/100 = 0.4. Only
// hollow leaves a usage record.
TEST(BottomBarModify, GoRunsTheOperationUnderTheOverlayUntilItsFinalizer) {
  struct Case {
    const char* toggle;
    int percent;
    const char* function;
    double argument;
    const char* label;
    bool usage;
  } cases[] = {
      {"modifyFormHollowButton", 25, "fabModifyHollowMeshAsync", 0.75, "Hollowing...", true},
      {"modifyFormThickenButton", 40, "fabModifyThickenMeshAsync", 0.4, "Thickening...", false},
      {"modifyFormShrinkwrapButton", 40, "fabModifyShrinkwrapMeshAsync", 0.4, "Shrinkwrapping...", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    Bar bar;
    ModifyRun run;
    goWith(bar, run, c.function, c.toggle, c.percent);
    ASSERT_EQ(bar.engine.calls.size(), 2u);
    // The preview is cleared before the operation is requested, so it does not stay on screen over
    // the changed model.
    EXPECT_EQ(bar.engine.calls[0].name, "clearModifyPreview");
    const EngineCall& call = bar.engine.calls[1];
    EXPECT_EQ(call.name, c.function);
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_NEAR(call.args[0].double_value(), c.argument, 1e-12);
    // The engine call runs under the start mode and the finalizer under the finalize mode. The two
    // are recorded where they happen, since the context has changed by the time the click returns.
    EXPECT_EQ(call.contextMode, moravi::context_t::modify_start);
    EXPECT_EQ(run.labels, std::vector<std::string>{c.label});
    EXPECT_EQ(run.record->finalized, 1);
    EXPECT_EQ(run.record->finalizeMode, moravi::context_t::modify_finalize);
    EXPECT_EQ(bar.events, (std::vector<std::string>{"runOverlay", "stopOverlay", "activateMainWindow"}));
    EXPECT_TRUE(bar.dialogs.alerts.empty());
    EXPECT_EQ(moravi::get_async_operation(run.id), nullptr);  // discarded once finalized
    EXPECT_EQ(bar.usage.size(), c.usage ? 1u : 0u);
    if (c.usage) {
      EXPECT_EQ(bar.usage[0],
                (std::vector<std::string>{"app.command", "modifyFromGoPressed", "Hollow Applied.", "queue"}));
    }
    // The view is back at rest.
    for (const char* t : {"modifyFormHollowButton", "modifyFormThickenButton", "modifyFormShrinkwrapButton"})
      EXPECT_FALSE(bar.widget<QPushButton>(t)->isChecked());
    EXPECT_EQ(bar.widget<QSlider>("modifyFormSlider")->value(), 0);
    // Putting the slider back to 0 changes its value in code. That must not be taken for a drag,
    // or it would write 0 into the factor just applied.
    EXPECT_TRUE(bar.prop("hollowFactor").phased.empty() && bar.prop("thickenFactor").phased.empty());
    EXPECT_FALSE(bar.widget<QPushButton>("modifyFormGoButton")->isEnabled());
  }
}

TEST(BottomBarModify, AFailedOperationAlertsAfterTheOverlayAndWritesNothing) {
  Bar bar;
  ModifyRun run;
  // The operation starts normally and fails only when finalized, so the overlay opens and has to
  // be closed before the alert.
  run.record->succeeds = false;
  bar.prop("thickenFactor").phased.clear();
  goWith(bar, run, "fabModifyThickenMeshAsync", "modifyFormThickenButton", 40);
  ASSERT_EQ(bar.dialogs.alerts.size(), 1u);
  const AlertRequest& a = bar.dialogs.alerts[0];
  // The text of the alert is in its informative part; the headline stays empty.
  EXPECT_EQ(a.message, "");
  EXPECT_EQ(a.informativeText, "Mesh Thicken Failed!");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(bar.events, (std::vector<std::string>{"runOverlay", "stopOverlay", "activateMainWindow"}));
  EXPECT_TRUE(bar.prop("thickenFactor").phased.empty());  // the model stays as the engine left it
  EXPECT_FALSE(bar.widget<QPushButton>("modifyFormGoButton")->isEnabled());
}

// Covers the two ways a start can fail: the engine function answers an empty identifier, or it
// answers an operation that refuses to start. Both have to alert at once, because no finalizer
// will come to end an overlay.
TEST(BottomBarModify, AnOperationThatDoesNotStartAlertsWithoutAnOverlay) {
  for (bool emptyId : {true, false}) {
    SCOPED_TRACE(emptyId ? "no identifier" : "start refused");
    Bar bar;
    ModifyRun run;
    run.record->startable = false;
    run.makesOperation = !emptyId;  // else an operation that refuses to start
    goWith(bar, run, "fabModifyHollowMeshAsync", "modifyFormHollowButton", 50);
    EXPECT_TRUE(run.labels.empty());  // no modal run that nothing would end
    ASSERT_EQ(bar.dialogs.alerts.size(), 1u);
    EXPECT_EQ(bar.dialogs.alerts[0].informativeText, "Mesh Hollow Failed!");
    EXPECT_EQ(run.record->finalized, 0);
    EXPECT_FALSE(bar.widget<QPushButton>("modifyFormHollowButton")->isChecked());
    // Only a refused operation was ever registered, so only then is there an entry that must have
    // been removed.
    if (!emptyId) {
      EXPECT_EQ(moravi::get_async_operation(run.id), nullptr);
    }
  }
}

TEST(BottomBarModify, AFinalizerThatComesBeforeTheRunOpensNoOverlay) {
  // An operation that ends while it starts: its finalizer runs inside the
  // start, before the overlay's run would open.
  struct Immediate : moravi::async_operation_t {
    std::shared_ptr<OperationRecord> record;
    bool start_with_finalizer(std::function<void()> finalizer) override {
      // Calls back before the start has returned, so the caller learns of the end while it still
      // believes it is starting.
      finalizer();
      return true;
    }
    bool finalize_op() override {
      ++record->finalized;
      return true;
    }
    std::string error_text() const override { return {}; }
  };
  Bar bar;
  ModifyRun run;
  bar.engine.answer("fabModifyThickenMeshAsync", [&run](const moravi::args_t&) {
    auto op = std::make_unique<Immediate>();
    op->record = run.record;
    run.id = moravi::add_async_operation(std::move(op));
    return value_t(run.id);
  });
  // Only records the label. It does not finish anything, so a run opened after the finalizer would
  // show up as an entry in the list.
  bar.view.hooks().runOverlay = [&](const std::string& label) { run.labels.push_back(label); };
  bar.view.showOperation("showModifyFormControls");
  bar.click("modifyFormThickenButton");
  bar.events.clear();
  bar.click("modifyFormGoButton");
  EXPECT_TRUE(run.labels.empty());
  EXPECT_EQ(run.record->finalized, 1);
  // The finalizer takes its usual steps, stopping the overlay and activating the window, even
  // though no overlay was opened.
  EXPECT_EQ(bar.events, (std::vector<std::string>{"stopOverlay", "activateMainWindow"}));
  EXPECT_EQ(moravi::get_async_operation(run.id), nullptr);
}

// --- Slice edit, slice direction, optimize panels, assembly ------------------------------

TEST(BottomBarCommands, ButtonsSendTheirEngineCommands) {
  // Distribute sends one of two commands: over all slices while canEditSlices is 0, and from the
  // selection while it is 1.
  struct Case {
    const char* button;
    std::map<std::string, double> props;
    std::vector<std::string> calls;
  } cases[] = {
      {"sliceEditAddButton", {{"canEditSlices", 1}}, {"duplicateSlice"}},
      {"sliceEditDistributeButton", {{"canEditSlices", 0}}, {"setUniformDepths"}},
      {"sliceEditDistributeButton", {{"canEditSlices", 1}}, {"setUniformDepthsFromSelection"}},
      {"sliceEditDeleteButton", {{"canDeleteSlices", 1}}, {"deleteSlice"}},
      {"sliceDirectionResetButton", {}, {"resetFramePty"}},
      {"optimizePanelsDoneButton", {}, {"finishAddingSeam"}},
      {"optimizePanelsResetButton", {}, {"resetSeams"}},
      {"assemblyNext", {}, {"assemblyNextStep"}},
      {"assemblyPrevious", {}, {"assemblyPrevStep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Bar bar;
    for (const auto& [name, v] : c.props) {
      // The value is set and then reported, because the handler enables the button from it. A
      // click on a button that is still disabled would send nothing.
      bar.prop(name).setValue(v);
      bar.prop(name).fire(2);
    }
    bar.click(c.button);
    EXPECT_EQ(bar.engine.names(), c.calls);
  }
  // Delete does nothing while the engine cannot delete, even when pressed.
  Bar bar;
  // Calls the action directly, past the disabled button, to show that the presenter checks
  // canDeleteSlices itself.
  bar.view.presenter().sliceEditDeleteAction();
  EXPECT_TRUE(bar.engine.calls.empty());
}

TEST(BottomBarCommands, ResetShowsZeroBeforeTheEngineAnswers) {
  Bar bar;
  // Looks at the state in the middle of the action. The presenter's own field already says 0.0
  // while the line edit still says 15.0, so the presenter changes its model first, then calls the
  // engine, and the widgets follow at the end.
  bar.engine.answer("resetFramePty", [&bar](const moravi::args_t&) {
    EXPECT_EQ(bar.text("xAxisValueField"), "15.0");  // the widget refreshes after the action
    EXPECT_EQ(bar.view.presenter().field("xAxisValueField")->text, "0.0");
    return value_t();
  });
  bar.click("sliceDirectionResetButton");
  EXPECT_EQ(bar.text("xAxisValueField"), "0.0");
  // With no axis selected there is nothing to turn, so the angle field is disabled.
  bar.prop("isFrameManipAxisSelected").setValue(0);
  bar.prop("isFrameManipAxisSelected").fire(2);
  EXPECT_FALSE(bar.field("xAxisValueField")->isEnabled());
}

TEST(BottomBarCommands, AssemblySliderFollowsAndWritesTheTimeParameter) {
  Bar bar;
  bar.view.showOperation("showAssemblyControls");
  QSlider* slider = bar.widget<QSlider>("assemblySlider");
  // The slider spreads the property's range over 1000 steps: 2 of 8 gives 250, 500 writes 4.0, and
  // 6 gives 750.
  EXPECT_EQ(slider->value(), 250);  // 2 of 0 to 8
  // With tracking on, the slider reports values during a drag and not just at its release, so the
  // assembly moves along.
  EXPECT_TRUE(slider->hasTracking());
  slider->setValue(500);
  EXPECT_EQ(bar.prop("assemblyTimeParam").doubleWrites, std::vector<double>{4.0});
  // Set without a change report, so the slider can learn of it only through the material handler
  // fired below.
  bar.prop("assemblyTimeParam").setValue(6);
  bar.prop("materialNameIndex").setValue(2);
  bar.prop("materialNameIndex").fire(2);  // the material handler reads the time again
  EXPECT_EQ(slider->value(), 750);
  QComboBox* material = bar.widget<QComboBox>("materialNameBox");
  EXPECT_EQ(material->count(), 4);
  EXPECT_EQ(material->currentText(), "Acrylic");
  emit material->activated(3);
  EXPECT_EQ(bar.prop("materialNameIndex").enumWrites, std::vector<int>{3});
}

// --- Output ------------------------------------------------------------------------

TEST(BottomBarOutput, DxfEnablesTheUnitPopUpAtTheStockUnits) {
  // The 7 is outside the unit table. The pop-up then falls back to its first entry and the usage
  // record carries an empty text.
  struct Case {
    int stockUnits;
    const char* data;
  } cases[] = {{0, "Format DXF with Unit Inches."},
               {1, "Format DXF with Unit Feet."},
               {2, "Format DXF with Unit Centimeters."},
               {3, "Format DXF with Unit Millimeters."},
               {7, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stockUnits);
    Bar bar;
    QComboBox* unit = bar.widget<QComboBox>("exportUnitBox");
    EXPECT_FALSE(unit->isEnabled());
    // No change is reported, so the pop-up's position shows that the stock units are read when the
    // type is chosen.
    bar.prop("stockUnits").setValue(c.stockUnits);
    bar.selectType("DXF");
    EXPECT_TRUE(unit->isEnabled());
    EXPECT_EQ(unit->currentIndex(), c.stockUnits <= 3 ? c.stockUnits : 0);
    EXPECT_EQ(bar.usage,
              (std::vector<std::vector<std::string>>{{"app.command", "exportTypeChanged", c.data, "queue"}}));
    bar.selectType("PDF");
    EXPECT_FALSE(unit->isEnabled());
    EXPECT_EQ(unit->currentIndex(), 0);
    // Still the one record from choosing DXF: switching to PDF adds none.
    EXPECT_EQ(bar.usage.size(), 1u);
  }
}

TEST(BottomBarOutput, StockUnitsMoveTheExportUnitOnlyForDxf) {
  Bar bar;
  bar.selectType("DXF");
  bar.prop("stockUnits").setValue(3);
  bar.prop("stockUnits").fire(2);
  EXPECT_EQ(bar.widget<QComboBox>("exportUnitBox")->currentIndex(), 3);
  // The user picks another unit for the file.
  QComboBox* unit = bar.widget<QComboBox>("exportUnitBox");
  unit->setCurrentIndex(1);
  emit unit->activated(1);
  bar.engine.answer("writeOutputFile", value_t(true));
  // Queued answer for the next folder chooser; each opening takes one from the list.
  bar.dialogs.fileAnswers.push_back("/plans");
  bar.click("outputExportButton");
  ASSERT_EQ(bar.engine.calls.size(), 1u);
  // The unit passed is the 1 the user picked last, not the stock's 3, which had only set the
  // pop-up's starting point.
  EXPECT_EQ(bar.engine.calls[0].args, (moravi::args_t{"dxf", 1, "/plans"}));

  bar.selectType("EPS");
  bar.prop("stockUnits").setValue(2);
  // While another type is selected, a change of the stock units leaves the disabled pop-up at its
  // first entry.
  bar.prop("stockUnits").fire(2);
  EXPECT_EQ(unit->currentIndex(), 0);
}

TEST(BottomBarViews, ShowsSentToThePresenterReachTheWidgets) {
  Bar bar;
  // Calls the presenter and not the view, so this passes only if the presenter's changes are
  // carried over to the widgets.
  bar.view.presenter().showOutputControls();
  EXPECT_EQ(bar.shownViews(), std::set<std::string>{"outputView"});
  bar.view.presenter().removeAllSubviews();
  EXPECT_TRUE(bar.shownViews().empty());
}

TEST(BottomBarOutput, ExportWritesThroughTheEngineWithTheFormatAndFolder) {
  struct Case {
    const char* type;
    // Only DXF takes the unit from the stock. PDF with stock units 2 and EPS with 1 both hand 0 to
    // the engine.
    int stockUnits;
    const char* engineType;
    int unit;
  } cases[] = {{"PDF", 2, "pdf", 0}, {"DXF", 3, "dxf", 3}, {"EPS", 1, "eps", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Bar bar;
    bar.engine.answer("writeOutputFile", value_t(true));
    bar.prop("stockUnits").setValue(c.stockUnits);
    bar.selectType(c.type);
    // The chooser opens in the folder of the last export and the newly chosen one replaces it,
    // here "/plans/last" by "/plans/chair".
    bar.savedFolder = "/plans/last";
    bar.dialogs.fileAnswers.push_back("/plans/chair");
    bar.click("outputExportButton");
    ASSERT_EQ(bar.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(bar.dialogs.fileRequests[0].directory, "/plans/last");
    ASSERT_EQ(bar.engine.calls.size(), 1u);
    EXPECT_EQ(bar.engine.calls[0].args, (moravi::args_t{c.engineType, c.unit, "/plans/chair"}));
    EXPECT_TRUE(bar.dialogs.alerts.empty());
    EXPECT_EQ(bar.savedFolder, "/plans/chair");
    // Looks at the last record only, because choosing DXF has already added one of its own.
    EXPECT_EQ(bar.usage.back(),
              (std::vector<std::string>{"app.command", "outputViewExportPressed", c.engineType, "queue"}));
  }
}

// One bar goes through three exports in turn: the engine answers false, then answers nothing, then
// the chooser is cancelled. The count of alerts grows by one for each of the first two and stays
// at 2 for the third.
TEST(BottomBarOutput, AFailedOrCancelledExportTellsOrWritesNothing) {
  Bar bar;
  bar.engine.answer("writeOutputFile", value_t(false));
  bar.dialogs.fileAnswers.push_back("/plans/readonly");
  bar.click("outputExportButton");
  ASSERT_EQ(bar.dialogs.alerts.size(), 1u);
  EXPECT_EQ(bar.dialogs.alerts[0].message, "The cut plans could not be written.");
  EXPECT_NE(bar.dialogs.alerts[0].informativeText.find("/plans/readonly"), std::string::npos);
  // An engine that answers nothing did not write either.
  bar.engine.answer("writeOutputFile", value_t());
  bar.dialogs.fileAnswers.push_back("/plans/other");
  bar.click("outputExportButton");
  EXPECT_EQ(bar.dialogs.alerts.size(), 2u);
  // Cancelling the folder chooser writes nothing.
  bar.engine.calls.clear();
  // No answer is left in the queue for this chooser, which the fake treats as cancelled.
  bar.click("outputExportButton");
  EXPECT_TRUE(bar.engine.calls.empty());
  EXPECT_EQ(bar.dialogs.alerts.size(), 2u);
}

namespace {

std::shared_ptr<moravi::plan_paths_t> sheets(int count) {
  auto plans = std::make_shared<moravi::plan_paths_t>();
  // Two paths per sheet, each with one short line, so none is empty. A count of 0 gives a plan
  // without paths, which the test of undrawable plans relies on.
  plans->paths.resize(2 * count);
  for (auto& p : plans->paths) p.polylines.push_back({{0, 0}, {1, 1}});
  plans->sheet_width = 24;
  plans->sheet_height = 12;
  return plans;
}

}  // namespace

TEST(BottomBarOutput, PrintHandsThePlansAndTheStockPaperToThePrinter) {
  struct Case {
    int pages, selected;
    std::string filename;
    bool prints;
    // Sheets are counted from 1 here and 0 means all of them, while the engine counts its selected
    // page from 0 and answers -1 for none. Page 1 of three therefore becomes 2, and the only sheet
    // becomes 1 even if it is not selected.
    int selection;
    std::string title;
  } cases[] = {
      {3, -1, "untitled", true, 0, "untitled"},      // no sheet chosen among several: all of them
      {1, -1, "untitled", true, 1, "untitled"},      // the only sheet
      {3, 1, "/a/b/Chair.kvrd", true, 2, "Chair.kvrd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages * 10 + c.selected);
    Bar bar;
    auto plans = sheets(c.pages);
    bar.engine.answer("fabPipelineNumberofPages", value_t(c.pages));
    bar.engine.answer("currentSelectedPage", value_t(c.selected));
    bar.engine.answer("drawPreview", value_t(std::shared_ptr<const moravi::plan_paths_t>(plans)));
    // A conversion of 1 leaves the stock's numbers as inches, which keeps the paper sizes below
    // easy to check.
    bar.engine.answer("internalStockUnitConversion", value_t(1.0));
    bar.prop("stockWidth").setValue(24);
    bar.prop("stockHeight").setValue(12);
    std::vector<PlanPrintRequest> jobs;
    bar.view.hooks().printPlans = [&](const PlanPrintRequest& job) { jobs.push_back(job); };
    bar.view.hooks().getFilename = [&] { return c.filename; };
    bar.click("outputPrintButton");
    if (!c.prints) {
      EXPECT_TRUE(jobs.empty());
      ASSERT_EQ(bar.dialogs.alerts.size(), 1u);
      EXPECT_EQ(bar.dialogs.alerts[0].message, "Printing");
      EXPECT_EQ(bar.dialogs.alerts[0].informativeText, "Please select a page to print.");
      EXPECT_EQ(bar.dialogs.alerts[0].style, AlertStyle::informational);
      continue;
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(bar.dialogs.alerts.empty());
    const PlanPrintRequest& job = jobs[0];
    // Compares addresses: the printer receives the very plan the engine answered, not a copy.
    EXPECT_EQ(job.paths.get(), plans.get());
    EXPECT_EQ(job.selection, c.selection);
    // Paper and margins are in points, 72 to the inch: 24 * 72 = 1728, 12 * 72 = 864 and 0.25 * 72
    // = 18.
    EXPECT_DOUBLE_EQ(job.paperWidth, 1728);
    EXPECT_DOUBLE_EQ(job.paperHeight, 864);
    EXPECT_DOUBLE_EQ(job.horizontalMargin, 18);
    EXPECT_DOUBLE_EQ(job.verticalMargin, 18);
    EXPECT_EQ(job.jobTitle, c.title);
    const auto preview =
        std::find_if(bar.engine.calls.begin(), bar.engine.calls.end(), [](auto& e) { return e.name == "drawPreview"; });
    ASSERT_NE(preview, bar.engine.calls.end());
    ASSERT_EQ(preview->args.size(), 2u);
    EXPECT_EQ(preview->args[0].int_value(), 0);
    // The engine expects a list of this fixed length as the second argument, and the print command
    // fills it with zeros.
    ASSERT_EQ(preview->args[1].list().size(), 21u);
    for (const auto& v : preview->args[1].list()) EXPECT_EQ(v.double_value(), 0.0);
  }
}

TEST(BottomBarOutput, PlansThatCannotBeDrawnAreNotPrintedBlank) {
  // One round answers a number instead of a plan, the other a plan without any paths. Both have to
  // end in an alert and leave the printer alone.
  for (bool empty : {false, true}) {
    Bar bar;
    bar.engine.answer("fabPipelineNumberofPages", value_t(1));
    bar.engine.answer("currentSelectedPage", value_t(0));
    bar.engine.answer("drawPreview", empty ? value_t(std::shared_ptr<const moravi::plan_paths_t>(sheets(0)))
                                           : value_t(std::int64_t{0x7f001234}));  // a number is no plan
    int printed = 0;
    bar.view.hooks().printPlans = [&](const PlanPrintRequest&) { ++printed; };
    bar.click("outputPrintButton");
    EXPECT_EQ(printed, 0);
    ASSERT_EQ(bar.dialogs.alerts.size(), 1u);
    EXPECT_EQ(bar.dialogs.alerts[0].message, "Printing");
  }
}

namespace {

// An operation that ends while it starts: its finalizer runs inside the start.
class FinishingOperation : public FakeOperation {
 public:
  using FakeOperation::FakeOperation;
  bool start_with_finalizer(std::function<void()> finalizer) override {
    // The base class has to take the finalizer before finish() can call it. If it refuses to
    // start, nothing is finished and the refusal is passed on.
    if (!FakeOperation::start_with_finalizer(std::move(finalizer))) return false;
    record->finish();
    return true;
  }
  // Has to be assigned after construction and before the start, because finish() is called through
  // it. It refers to the same record that the base class was given.
  std::shared_ptr<OperationRecord> record;
};

// When the plans become ready: they were computed beforehand, the finalizer comes during the
// overlay's run, or it comes inside the start before a run could open.
enum class Compute { computed, underOverlay, beforeTheRun };

// The output commands that need the cut plans, with what they give the
// engine and the printer, and whether they ran to the end.
struct OutputCommand {
  const char* button;
  const char* lastCall;  // the engine call that uses the plans
};
// The three commands go through the same check of the plans, so the tests below run every case for
// each of them. The second name is the engine call that proves a command got as far as using the
// plans.
const OutputCommand kPlanCommands[] = {{"outputExportButton", "writeOutputFile"},
                                       {"outputPrintButton", "drawPreview"},
                                       {"outputExportToCorvanaButton", "exportPlans"}};

// Like ModifyRun, but for computing the plans. The flags have to be set before prepareOutput's
// answers are used; the remaining members collect what happened.
struct OutputRun {
  std::shared_ptr<OperationRecord> record = std::make_shared<OperationRecord>();
  bool makesOperation = true;
  bool finishesAtStart = false;
  std::string id;
  std::vector<std::string> labels;
  int printed = 0;
};

// A bar whose plans are not computed yet: "fabComputeAsync" answers an
// operation the overlay's modal run ends (as the engine thread would).
void prepareOutput(Bar& bar, OutputRun& run, bool computed) {
  // Tells the bar whether the plans are ready, which decides if a command starts a computation
  // first.
  bar.plans.computed = computed;
  bar.engine.answer("fabComputeAsync", [&run](const moravi::args_t&) {
    // An empty identifier stands for an engine that made no operation at all.
    if (!run.makesOperation) return value_t("");
    std::unique_ptr<moravi::async_operation_t> op;
    if (run.finishesAtStart) {
      auto finishing = std::make_unique<FinishingOperation>(run.record);
      finishing->record = run.record;
      op = std::move(finishing);
    } else {
      op = std::make_unique<FakeOperation>(run.record);
    }
    run.id = moravi::add_async_operation(std::move(op));
    return value_t(run.id);
  });
  bar.view.hooks().runOverlay = [&bar, &run](const std::string& label) {
    run.labels.push_back(label);
    bar.events.push_back("runOverlay");
    // Calls the finalizer from inside the run, after the label and the event have been recorded.
    run.record->finish();
  };
  bar.engine.answer("writeOutputFile", value_t(true));
  bar.engine.answer("fabPipelineNumberofPages", value_t(2));
  bar.engine.answer("currentSelectedPage", value_t(0));
  bar.engine.answer("drawPreview", value_t(std::shared_ptr<const moravi::plan_paths_t>(sheets(2))));
  bar.engine.answer("internalStockUnitConversion", value_t(1.0));
  bar.view.hooks().printPlans = [&run](const PlanPrintRequest&) { ++run.printed; };
  // The cloud export: a signed-in user chose the folder; the uploader
  // writes the plans through the engine.
  bar.engine.answer("exportPlans", value_t(true));
  bar.engine.answer("getCurrentDocumentFilename", value_t(""));
  auto& h = bar.view.hooks();
  h.isConnectionActive = [] { return true; };
  h.isSignedInUser = [] { return true; };
  h.runExportPlansDialog = [] { return std::optional<ExportPlansChoice>(ExportPlansChoice{"Plans", "f1", "p1"}); };
  // Sends the upload's plan writing through the engine, so that "exportPlans" shows up in the
  // recorded calls like the last calls of the other two commands.
  h.generatePlans = [](const std::string&, const std::string&, int) {
    return moravi::dispatch::call("exportPlans").bool_value();
  };
  // Used by the export to a folder alone. The print and cloud commands open no folder chooser and
  // leave it in the queue.
  bar.dialogs.fileAnswers.push_back("/plans/chair");
  bar.view.showOperation("showOutputControls");
  // Showing the view and setting up may leave entries behind; from here on the logs belong to the
  // command under test.
  bar.events.clear();
  bar.engine.calls.clear();
}

bool called(const Bar& bar, const std::string& name) {
  const auto names = bar.engine.names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(BottomBarOutput, PlansNotComputedAreComputedUnderTheOverlayFirst) {
  struct Case {
    const char* name;
    Compute compute;
    std::vector<std::string> events;
  } cases[] = {
      {"computed", Compute::computed, {}},
      {"under the overlay", Compute::underOverlay, {"runOverlay", "stopOverlay", "activateMainWindow"}},
      // The finalizer came before the run: there is no run to open.
      {"before the run", Compute::beforeTheRun, {"stopOverlay", "activateMainWindow"}},
  };
  for (const auto& command : kPlanCommands)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.button) + ", " + c.name);
      Bar bar;
      OutputRun run;
      // Has to be set before the command is clicked, since the answer to "fabComputeAsync" chooses
      // the kind of operation when it is called.
      run.finishesAtStart = c.compute == Compute::beforeTheRun;
      prepareOutput(bar, run, c.compute == Compute::computed);
      bar.click(command.button);
      EXPECT_EQ(bar.events, c.events);
      EXPECT_TRUE(bar.dialogs.alerts.empty());
      const auto names = bar.engine.names();
      ASSERT_FALSE(names.empty());
      if (c.compute == Compute::computed) {
        EXPECT_FALSE(called(bar, "fabComputeAsync"));
        EXPECT_TRUE(run.labels.empty());
      } else {
        // The compute comes first, finalized once; then the command goes on.
        EXPECT_EQ(names.front(), "fabComputeAsync");
        // Finalized once in both ways of finishing; a second time would carry the command out
        // again.
        EXPECT_EQ(run.record->finalized, 1);
        EXPECT_EQ(moravi::get_async_operation(run.id), nullptr);  // discarded once finalized
        EXPECT_EQ(run.labels, (c.compute == Compute::underOverlay ? std::vector<std::string>{"Computing cut plans..."}
                                                                   : std::vector<std::string>{}));
      }
      // The command continues by itself after the computation, without a second click by the user.
      EXPECT_TRUE(called(bar, command.lastCall));
      if (std::string(command.lastCall) == "drawPreview") {
        EXPECT_EQ(run.printed, 1);
      }
    }
}

TEST(BottomBarOutput, AComputeThatFailsAlertsAndWritesOrPrintsNothing) {
  struct Case {
    const char* name;
    // The first case fails when finalized, so its overlay runs and its alert carries the
    // operation's own error text. The other two never start: they open no overlay and share a
    // fixed text.
    bool makesOperation, startable, succeeds;
    std::vector<std::string> events;
    std::string informative;
  } cases[] = {
      {"fails", true, true, false, {"runOverlay", "stopOverlay", "activateMainWindow"}, "failed"},
      {"does not start", true, false, true, {}, "The computation could not be started."},
      {"no operation", false, true, true, {}, "The computation could not be started."},
  };
  for (const auto& command : kPlanCommands)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.button) + ", " + c.name);
      Bar bar;
      OutputRun run;
      run.makesOperation = c.makesOperation;
      run.record->startable = c.startable;
      run.record->succeeds = c.succeeds;
      prepareOutput(bar, run, false);
      bar.click(command.button);
      // The overlay ended before the alert; the error is the compute's.
      EXPECT_EQ(bar.events, c.events);
      ASSERT_EQ(bar.dialogs.alerts.size(), 1u);
      EXPECT_EQ(bar.dialogs.alerts[0].message, "The cut plans could not be computed.");
      EXPECT_EQ(bar.dialogs.alerts[0].informativeText, c.informative);
      // Checks the last calls of all three commands, so a failure cannot lead into one of the
      // others either.
      for (const auto& other : kPlanCommands) EXPECT_FALSE(called(bar, other.lastCall)) << other.lastCall;
      EXPECT_TRUE(bar.dialogs.fileRequests.empty());  // no folder asked for
      EXPECT_EQ(run.printed, 0);
      // The "no operation" case leaves the identifier empty, so there is nothing to look up.
      if (!run.id.empty()) {
        EXPECT_EQ(moravi::get_async_operation(run.id), nullptr);
      }
    }
}

// The steps are gates in a fixed order: connection, signed-in user, hub error, dialog, uploader
// reset, plan writing, upload. The first that fails ends the export, so an offline user is not
// even asked to sign in, and failed plan writing uploads nothing.
TEST(BottomBarOutput, CloudExportChecksTheSessionThenUploadsTheNamedPlans) {
  struct Case {
    const char* name;
    bool connected, user, hubsError;
    std::optional<ExportPlansChoice> choice;
    value_t document;
    bool generated;
    std::vector<std::string> expected;
  } cases[] = {
      {"offline", false, true, false, ExportPlansChoice{"Plans", "f1", "p1"}, value_t(), true, {}},
      {"guest", true, false, false, ExportPlansChoice{"Plans", "f1", "p1"}, value_t(), true, {"signIn"}},
      {"no hub", true, true, true, ExportPlansChoice{"Plans", "f1", "p1"}, value_t(), true, {"hubs"}},
      {"cancelled", true, true, false, std::nullopt, value_t(), true, {"hubs", "dialog"}},
      {"named", true, true, false, ExportPlansChoice{"Plans", "f1", "p1"}, value_t("/a/b/Chair.kvrd"), true,
       {"hubs", "dialog", "reset", "generate pdf Chair 0", "upload f1 p1 Plans"}},
      {"untitled", true, true, false, ExportPlansChoice{"New", "f2", "p2"}, value_t(""), true,
       {"hubs", "dialog", "reset", "generate pdf Untitled 0", "upload f2 p2 New"}},
      {"generation failed", true, true, false, ExportPlansChoice{"Plans", "f1", "p1"}, value_t(), false,
       {"hubs", "dialog", "reset", "generate pdf Untitled 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar;
    // The plans get the document's name, "Chair" or "Untitled", while the upload uses the title
    // chosen in the dialog. The "named" case keeps them apart: it generates "Chair" and uploads
    // "Plans".
    bar.engine.answer("getCurrentDocumentFilename", c.document);
    std::vector<std::string> log;
    auto& h = bar.view.hooks();
    h.isConnectionActive = [&] { return c.connected; };
    h.isSignedInUser = [&] { return c.user; };
    h.signIn = [&] { log.push_back("signIn"); };
    h.checkAndShowHubsError = [&] {
      log.push_back("hubs");
      return c.hubsError;
    };
    h.runExportPlansDialog = [&] {
      log.push_back("dialog");
      return c.choice;
    };
    h.resetUploader = [&] { log.push_back("reset"); };
    h.generatePlans = [&](const std::string& type, const std::string& title, int unit) {
      log.push_back("generate " + type + " " + title + " " + std::to_string(unit));
      return c.generated;
    };
    h.uploadPlans = [&](const std::string& folder, const std::string& project, const std::string& title) {
      log.push_back("upload " + folder + " " + project + " " + title);
    };
    // A new Bar counts its plans as computed, so the log begins with the session checks and no
    // overlay is needed.
    bar.click("outputExportToCorvanaButton");
    EXPECT_EQ(log, c.expected);
  }
}

// Only the last extension is dropped, so "chair.v2.kvrd" keeps its ".v2". A name that begins with
// its only dot is kept whole, a slash at the end is ignored, and an empty path gives "Untitled".
TEST(BottomBarOutput, PlanNamesComeFromTheDocumentsLastPathComponent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/a/b/Chair.kvrd", "Chair"}, {"", "Untitled"},       {"/a/b/chair.v2.kvrd", "chair.v2"},
               {"/a/b/Table", "Table"},      {"/a/b/.hidden", ".hidden"}, {"/a/b/Chair.kvrd/", "Chair"}};
  for (const auto& c : cases) EXPECT_EQ(planNameForDocument(c.path), c.name) << c.path;
}
