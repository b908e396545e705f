/*
 * Drives DesignStages through callbacks and compares the state it publishes: which sections are
 * visible, highlighted and placed where, which section buttons are on, and what the bottom bar is
 * asked to show. A fixture owns the stage, technique and axis values that the callbacks read, so a
 * test changes those fields and then calls the method under test. Nothing refreshes by itself when
 * a field changes. Stage changes made by DesignStages come back through the setter callback into
 * the same fixture field, and its log lines collect beside it.
 */
#include "app/panels/DesignStages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace zuzara;

namespace {

// A column laid out as at start: fixed sections from the top down, the
// technique's sections below, each 180.5 wide and of its own height.
std::array<SectionFrame, kSectionCount> startLayout() {
  // The y of a frame is its bottom edge, with y growing upwards: the first section spans 1880 to
  // 2000, the next 1820 to 1880. The fractions in the width and in two of the heights are there so
  // that the tests can tell a frame cut to whole points from an untouched one.
  std::array<SectionFrame, kSectionCount> f{};
  double y = 2000;
  const double heights[kSectionCount] = {120, 60, 80, 110, 150, 40.7, 45, 90, 50, 70, 42, 44.4, 75};
  for (int i = 0; i < kSectionCount; ++i) {
    y -= heights[i];
    f[i] = {3, y, 180.5, heights[i]};
  }
  return f;
}

// The callbacks capture this, so a fixture must stay where it was built and not be copied or
// moved. The stages member is declared last because the fields its callbacks read and write have
// to be constructed before it.
struct Fixture {
  int stage = 0, mode = 0;
  int importResets = 0;
  bool axis2 = true;
  int method = 0;
  std::vector<std::string> logged;
  DesignStages stages;

  Fixture(double scrollHeight = 300)
      : stages(StageInputs{[this] { return stage; }, [this] { return mode; }, [this](int s) { stage = s; },
                           [this] { return axis2; }, [this] { return method; }, [this] { ++importResets; },
                           [this](const std::string& line) { logged.push_back(line); }},
               startLayout(), scrollHeight) {
    stages.resetLeftPanel();  // as when the panel is loaded
  }
  // Writes the fields directly, not through the stage setter, then asks for the refresh, as if the
  // design had changed outside the panel.
  void show(int s, int m) {
    stage = s;
    mode = m;
    stages.showLeftControlsOnCurrentStage();
  }
  // This and the next two helpers turn per-index flags into sets, so a failed comparison covers
  // the whole column at once. The casts rely on the enumerators counting up from 0 without gaps.
  std::set<Section> visible() const {
    std::set<Section> out;
    for (int i = 0; i < kSectionCount; ++i)
      if (!stages.state().hidden[i]) out.insert(static_cast<Section>(i));
    return out;
  }
  std::set<Section> highlighted() const {
    std::set<Section> out;
    for (int i = 0; i < kSectionCount; ++i)
      if (stages.state().highlighted[i]) out.insert(static_cast<Section>(i));
    return out;
  }
  std::set<SectionButton> buttonsOn() const {
    std::set<SectionButton> out;
    for (int i = 0; i < kSectionButtonCount; ++i)
      if (stages.state().on[i]) out.insert(static_cast<SectionButton>(i));
    return out;
  }
};

// The sections expected whatever the technique is; mode -1 below shows these and nothing more.
const std::set<Section> kCommon = {Section::startShape, Section::technique, Section::mfgSettings,
                                   Section::objectSize};

// Takes the base by value, so adding to it leaves kCommon unchanged.
std::set<Section> with(std::set<Section> base, std::initializer_list<Section> more) {
  base.insert(more);
  return base;
}

}  // namespace

// Mode 6 gets no output section, while 7, past the listed techniques, gets output and nothing else
// beyond the common ones.
TEST(DesignStages, SectionsShownPerTechnique) {
  struct row_t {
    int mode;
    std::set<Section> sections;
  } rows[] = {
      {1, with(kCommon, {Section::dowel, Section::sliceDirection, Section::modifyForm, Section::assembly,
                         Section::output})},
      {2, with(kCommon, {Section::sliceDistn, Section::sliceDirection, Section::modifyForm, Section::assembly,
                         Section::output})},
      {3, with(kCommon, {Section::sliceDistn, Section::sliceDirection, Section::modifyForm, Section::assembly,
                         Section::output})},
      {4, with(kCommon, {Section::sliceDistn, Section::sliceDirection, Section::modifyForm, Section::assembly,
                         Section::output})},
      {5, with(kCommon, {Section::simplify, Section::optimizePanel, Section::jointType, Section::output})},
      {6, with(kCommon, {Section::sliceDirection, Section::assembly})},
      {-1, kCommon},
      {7, with(kCommon, {Section::output})},
  };
  for (const auto& r : rows) {
    // A new fixture for each row, so that sections shown for one technique can't carry over into
    // the next.
    Fixture f;
    f.mode = r.mode;
    f.stages.showSliceModeBasedControls();
    EXPECT_EQ(f.visible(), r.sections) << "sliceMode " << r.mode;
  }
}

// The stage table: highlighted section, button on, bottom bar and the view
// it is asked for, with a waffle design.
TEST(DesignStages, EveryStageOfAWaffleDesign) {
  // Highlighting follows the stage even when the technique doesn't list the section: stage 8
  // expects simplify highlighted, though the row for mode 2 above leaves simplify out. Stages 4, 8
  // and 13 highlight a section but leave the bottom bar hidden and ask for no view.
  struct row_t {
    int stage;
    std::set<Section> highlighted;
    std::set<SectionButton> on;
    bool bottomBarShown;
    std::string view;
  } rows[] = {
      {0, {}, {}, false, ""},
      {1, {Section::startShape}, {SectionButton::visibility}, false, ""},
      {2, {Section::technique}, {}, false, ""},
      {3, {Section::mfgSettings}, {SectionButton::presetsConfigure}, true, "showMaterialProperties"},
      {4, {Section::objectSize}, {}, false, ""},
      {5, {Section::sliceDistn}, {SectionButton::sliceEdit}, true, "showSliceEditControls"},
      {6, {Section::sliceDirection}, {SectionButton::sliceDirection}, true, "showSliceDirectionContronls"},
      {7, {Section::modifyForm}, {SectionButton::modifyForm}, true, "showModifyFormControls"},
      {8, {Section::simplify}, {SectionButton::simplify}, false, ""},
      {9, {Section::optimizePanel}, {SectionButton::optimize}, true, "showOptimizePanelsControls"},
      {10, {Section::jointType}, {SectionButton::joint}, true, "showJointTypeControls"},
      {11, {Section::assembly}, {SectionButton::assembly}, true, "showAssemblyControls"},
      {12, {Section::output}, {SectionButton::output}, true, "showOutputControls"},
      {13, {Section::dowel}, {SectionButton::doDowelActive}, false, ""},
  };
  for (const auto& r : rows) {
    Fixture f;
    f.show(r.stage, 2);
    EXPECT_EQ(f.highlighted(), r.highlighted) << "stage " << r.stage;
    EXPECT_EQ(f.buttonsOn(), r.on) << "stage " << r.stage;
    EXPECT_EQ(!f.stages.state().bottomBarHidden, r.bottomBarShown) << "stage " << r.stage;
    // Compared as exact text, so the view names here must match the ones in DesignStages letter
    // for letter.
    EXPECT_EQ(f.stages.state().bottomView, r.view) << "stage " << r.stage;
    EXPECT_EQ(f.stages.state().rotateEnabled, r.stage > 1) << "stage " << r.stage;
  }
}

// Stage 5 belongs to sliceDistn, which mode 1 doesn't show. The same stage with mode 2 highlights
// it, turns its button on and opens the bottom bar.
TEST(DesignStages, StageFiveOfStackedSlicesShowsNothingMore) {
  Fixture f;
  f.show(5, 1);
  EXPECT_TRUE(f.highlighted().empty());
  EXPECT_TRUE(f.buttonsOn().empty());
  EXPECT_TRUE(f.stages.state().bottomBarHidden);
}

// Highlight and button still change here although the section itself is hidden, so those flags
// can't be read as proof that a section is visible.
TEST(DesignStages, StageSixOfFoldedPanelsKeepsTheBottomBarHidden) {
  Fixture f;
  f.show(6, 5);
  EXPECT_TRUE(f.stages.state().bottomBarHidden);
  EXPECT_EQ(f.highlighted(), std::set<Section>{Section::sliceDirection});
  EXPECT_EQ(f.buttonsOn(), std::set<SectionButton>{SectionButton::sliceDirection});
  EXPECT_TRUE(f.stages.state().hidden[static_cast<int>(Section::sliceDirection)]);
}

TEST(DesignStages, ATechniqueStageWithoutTechniqueResetsFirst) {
  Fixture f;
  // Counted as a difference, because the reset in the fixture's constructor may already have added
  // to the counter.
  int before = f.importResets;
  f.show(2, 0);
  EXPECT_EQ(f.importResets, before + 1);
  EXPECT_EQ(f.visible(), kCommon);
  EXPECT_EQ(f.highlighted(), std::set<Section>{Section::technique});
  EXPECT_TRUE(f.stages.state().rotateEnabled);
  EXPECT_TRUE(f.stages.state().visibilityEnabled);
  // Must stop the test on failure, since back() on an empty vector is undefined.
  ASSERT_FALSE(f.logged.empty());
  EXPECT_EQ(f.logged.back(), "slice mode check: 0");
}

TEST(DesignStages, OutOfRangeStagesRunOnlyTheCommonSteps) {
  // One value below the table's range, the first one past its last stage 13, and one far beyond.
  for (int s : {-3, 14, 99}) {
    Fixture f;
    f.show(s, 2);
    EXPECT_TRUE(f.highlighted().empty()) << s;
    EXPECT_TRUE(f.buttonsOn().empty()) << s;
    EXPECT_TRUE(f.stages.state().bottomBarHidden) << s;
    // Above 1 the technique's sections are laid out.
    EXPECT_EQ(f.visible().count(Section::sliceDistn) == 1, s > 1) << s;
  }
}

TEST(DesignStages, ClickingTheOnButtonOfTheCurrentStageChangesNothing) {
  Fixture f;
  f.show(7, 2);
  // A copy, so the comparison is with the state before the click and not with the live one.
  auto before = f.stages.state();
  f.stages.showBottomControl(SectionButton::modifyForm, false);  // the click turned it off
  EXPECT_EQ(f.stages.state().on, before.on);
  EXPECT_EQ(f.stages.state().highlighted, before.highlighted);
  EXPECT_EQ(f.stage, 7);
}

TEST(DesignStages, SectionButtonsSwitchStages) {
  Fixture f;
  f.show(7, 2);
  f.stages.showBottomControl(SectionButton::output, true);
  // Written by the setter callback, since the test itself never assigns 12.
  EXPECT_EQ(f.stage, 12);
  EXPECT_EQ(f.highlighted(), std::set<Section>{Section::output});
  // The button of the current stage, clicked while off: the column stays
  // unhighlighted with the button on and the bottom bar shown.
  f.stages.turnOffAllButtons();
  f.stages.showBottomControl(SectionButton::output, true);
  EXPECT_EQ(f.stage, 12);
  EXPECT_TRUE(f.highlighted().empty());
  EXPECT_EQ(f.buttonsOn(), std::set<SectionButton>{SectionButton::output});
  EXPECT_FALSE(f.stages.state().bottomBarHidden);
}

TEST(DesignStages, SwitchingToTheCurrentStageDoesNothing) {
  Fixture f;
  f.show(4, 2);
  // Drops what show() may have logged, so the counts below belong to switchToStage alone: no line
  // for the stage already current, one for a real switch.
  f.logged.clear();
  f.stages.switchToStage(4);
  EXPECT_TRUE(f.logged.empty());
  f.stages.switchToStage(12);
  EXPECT_EQ(f.stage, 12);
  EXPECT_EQ(f.logged.size(), 1u);
}

TEST(DesignStages, SectionsStackEdgeToEdge) {
  // Compares doubles exactly, without tolerance, so even a rounding gap between two sections
  // fails. The left edges must agree as well.
  auto touching = [](const SectionFrame& upper, const SectionFrame& lower) {
    return lower.y + lower.height == upper.y && lower.x == upper.x;
  };
  Fixture f;
  f.mode = 2;
  f.stages.showSliceModeBasedControls();
  const auto& fr = f.stages.state().frames;
  auto at = [&](Section s) { return fr[static_cast<int>(s)]; };
  EXPECT_TRUE(touching(at(Section::sliceDistn), at(Section::sliceDirection)));
  EXPECT_TRUE(touching(at(Section::sliceDirection), at(Section::modifyForm)));
  EXPECT_TRUE(touching(at(Section::modifyForm), at(Section::assembly)));
  EXPECT_TRUE(touching(at(Section::assembly), at(Section::output)));
  EXPECT_EQ(at(Section::sliceDirection).width, 180);  // whole points
  // Cut down, not rounded to nearest: 180.5 becomes 180 and 40.7 becomes 40, where rounding would
  // give 41.
  EXPECT_EQ(at(Section::sliceDirection).height, 40);

  // Folded panels keep each section's own height (straight from the start
  // layout; through the technique switch the slice chain has cut them first).
  Fixture p;
  p.mode = 5;
  p.stages.showFoldedPanelsBasedControls();
  const auto& pf = p.stages.state().frames;
  auto pat = [&](Section s) { return pf[static_cast<int>(s)]; };
  EXPECT_TRUE(touching(pat(Section::technique), pat(Section::simplify)));
  EXPECT_TRUE(touching(pat(Section::simplify), pat(Section::optimizePanel)));
  EXPECT_TRUE(touching(pat(Section::optimizePanel), pat(Section::jointType)));
  EXPECT_TRUE(touching(pat(Section::jointType), pat(Section::output)));
  EXPECT_EQ(pat(Section::output).height, 44.4);  // own height kept
  // The width is still cut from 180.5, even though the height keeps its fraction.
  EXPECT_EQ(pat(Section::output).width, 180);

  // With stacked slices the dowel section comes between technique and sliceDirection, so both of
  // its edges are checked.
  Fixture s;
  s.mode = 1;
  s.stages.showSliceModeBasedControls();
  const auto& sf = s.stages.state().frames;
  EXPECT_TRUE(touching(sf[static_cast<int>(Section::technique)], sf[static_cast<int>(Section::dowel)]));
  EXPECT_TRUE(touching(sf[static_cast<int>(Section::dowel)], sf[static_cast<int>(Section::sliceDirection)]));
}

TEST(DesignStages, ContentHeightIsTheVisibleSumOrTheScrollView) {
  // The start heights add up to 977.1, so 5000 is more than the sections can fill and the scroll
  // view's height wins. With 100 below, the visible sum wins.
  Fixture tall(5000);
  tall.show(12, 2);
  EXPECT_EQ(tall.stages.state().contentHeight, 5000);
  Fixture shortView(100);
  shortView.show(12, 2);
  double sum = 0;
  for (int i = 0; i < kSectionCount; ++i)
    if (!shortView.stages.state().hidden[i]) sum += shortView.stages.state().frames[i].height;
  // Allows for the last bits of the sum, which depend on the order in which the heights were
  // added.
  EXPECT_DOUBLE_EQ(shortView.stages.state().contentHeight, sum);
  EXPECT_EQ(shortView.stages.state().contentWidth, 200);
}

TEST(DesignStages, AxisTwoTitleAndSymbolFollowTheTechnique) {
  // The title depends on the mode alone, while a disabled axis switches to the Inactive symbol.
  // For mode 4 the count title appears with method 2 and stays hidden with method 1.
  struct row_t {
    int mode;
    bool enabled;
    int method;
    const char* title;
    const char* symbol;
    bool countShown;
  } rows[] = {
      {2, true, 0, "2nd Axis", "SymbolAxis2.png", false},
      {2, false, 0, "2nd Axis", "SymbolAxis2Inactive.png", false},
      {3, true, 0, "Curve", "SymbolAxisSpline.png", false},
      {4, false, 2, "Radial", "SymbolAxisRadialInactive.png", true},
      {4, true, 1, "Radial", "SymbolAxisRadial.png", false},
  };
  for (const auto& r : rows) {
    Fixture f;
    f.mode = r.mode;
    f.axis2 = r.enabled;
    f.method = r.method;
    f.stages.showSliceModeBasedControls();
    EXPECT_EQ(f.stages.state().axis2Title, r.title);
    EXPECT_EQ(f.stages.state().axis2Symbol, r.symbol);
    EXPECT_EQ(!f.stages.state().countTitleHidden, r.countShown);
  }
}

TEST(DesignStages, OnlyTheFinalStageChangeMovesTheColumn) {
  Fixture f;
  // Set without show(), so the column still stands as the fixture's reset left it, with startShape
  // highlighted.
  f.stage = 12;
  f.mode = 2;
  f.stages.stagePropertyModified(0);
  f.stages.stagePropertyModified(1);
  // Still the highlight from the reset: calls with 0 and 1 leave the column alone although the
  // stage already reads 12. Only the call with 2 moves it to output.
  EXPECT_TRUE(f.highlighted().count(Section::startShape));
  f.stages.stagePropertyModified(2);
  EXPECT_EQ(f.highlighted(), std::set<Section>{Section::output});
}
