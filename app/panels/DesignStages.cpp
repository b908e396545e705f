/*
 * Turns a stage number and a slice mode into one ColumnState: which sections show, where they sit,
 * what is highlighted, which buttons are on and what the bottom bar shows. A click enters at
 * showBottomControl and goes on to switchToStage, which writes the stage and then redraws through
 * showLeftControlsOnCurrentStage. The redraw clears the old marks, lays out the sections for the
 * slice mode and last applies the stage's own highlight, button and bottom view. Layout starts
 * from hideAllViews and stacks sections with placeUnder, and resizeScrollContent measures the
 * column again after visibility changes. Stage and mode are read through the in_ callbacks each
 * time, not cached here.
 */
#include "app/panels/DesignStages.h"

#include <cmath>
#include <cstdio>

namespace zuzara {

namespace {

// Indexed by the numeric value of Section, so the order must follow the enum. A section added to
// the enum without a name here would leave a null entry, which sectionOutletName would return in
// place of its usual "".
constexpr const char* kSectionOutlets[kSectionCount] = {
    "startShapeView", "constructionTechniqueView", "mfgSettingsView", "objectSizeView", "sliceDistnView",
    "sliceDirectionView", "modifyFormView", "simplifyFromView", "optimizePanelView", "jointTypeView",
    "assemblyStepsView", "outputView", "dowelView"};

// Same rule as above for SectionButton: the position is the enum value.
constexpr const char* kButtonOutlets[kSectionButtonCount] = {
    "presetsConfigureButton", "sliceEditButton", "sliceDirectionButton", "modifyFormButton", "assemblyButton",
    "outputButton", "presetsEditButton", "visibilityButton", "importButton", "simplifyButton", "optimizeButton",
    "optimizeEditButton", "jointButton", "jointEditButton", "doDowelActiveButton"};

// The sections whose heights make the scroll content, in the panel's order.
constexpr Section kContentSections[] = {
    Section::startShape, Section::technique, Section::dowel, Section::mfgSettings, Section::objectSize,
    Section::sliceDirection, Section::sliceDistn, Section::modifyForm, Section::assembly, Section::output,
    Section::optimizePanel, Section::simplify, Section::jointType};

// A section button's section, for the buttons turned on by highlighting.
struct SectionButtonPair {
  Section section;
  SectionButton button;
};
// A section may appear twice: jointType turns on both joint and jointEdit.
constexpr SectionButtonPair kHighlightButtons[] = {
    {Section::startShape, SectionButton::visibility},    {Section::mfgSettings, SectionButton::presetsConfigure},
    {Section::sliceDirection, SectionButton::sliceDirection}, {Section::sliceDistn, SectionButton::sliceEdit},
    {Section::modifyForm, SectionButton::modifyForm},    {Section::simplify, SectionButton::simplify},
    {Section::optimizePanel, SectionButton::optimize},   {Section::jointType, SectionButton::joint},
    {Section::jointType, SectionButton::jointEdit},      {Section::assembly, SectionButton::assembly},
    {Section::output, SectionButton::output},            {Section::dowel, SectionButton::doDowelActive}};

// The stage each section button leads to, in the order the click compares them.
struct ButtonStage {
  SectionButton button;
  int stage;
};
// Buttons without an entry (presetsEdit, import, optimizeEdit, jointEdit, doDowelActive) change no
// stage when showBottomControl handles them.
constexpr ButtonStage kButtonStages[] = {
    {SectionButton::presetsConfigure, 3}, {SectionButton::sliceEdit, 5}, {SectionButton::sliceDirection, 6},
    {SectionButton::modifyForm, 7},       {SectionButton::assembly, 11}, {SectionButton::output, 12},
    {SectionButton::visibility, 1},       {SectionButton::joint, 10},    {SectionButton::optimize, 9},
    {SectionButton::simplify, 8}};

constexpr SectionButton kButtonsTurnedOff[] = {
    SectionButton::presetsConfigure, SectionButton::sliceEdit,  SectionButton::sliceDirection,
    SectionButton::modifyForm,       SectionButton::assembly,   SectionButton::output,
    SectionButton::presetsEdit,      SectionButton::visibility, SectionButton::import,
    SectionButton::simplify,         SectionButton::optimize,   SectionButton::optimizeEdit,
    SectionButton::joint,            SectionButton::jointEdit,  SectionButton::doDowelActive};

}  // namespace

// The range check also catches Section::count, so callers get an empty string, not a read past the
// table.
const char* sectionOutletName(Section section) {
  int i = static_cast<int>(section);
  return i >= 0 && i < kSectionCount ? kSectionOutlets[i] : "";
}

const char* buttonOutletName(SectionButton button) {
  int i = static_cast<int>(button);
  return i >= 0 && i < kSectionButtonCount ? kButtonOutlets[i] : "";
}

const char* sliceModeName(int sliceMode) {
  static const char* const names[] = {"SliceUnknown", "SliceStacked", "SliceWaffle", "SliceCurve",
                                      "ZuzarAadial",  "Panel",        "SliceThreeD"};
  // The literal 6 is the last index of names; a new mode needs both an entry and a higher bound.
  return sliceMode >= 0 && sliceMode <= 6 ? names[sliceMode] : "";
}

// stage, sliceMode and setStage are called without a check, so they must be set; the other inputs
// may stay empty. No input is called during construction, which lets an owner pass callbacks that
// reach its own unfinished members. Apart from the frames and the axis title the state keeps its
// defaults, with no section hidden, until resetLeftPanel or a redraw runs.
DesignStages::DesignStages(StageInputs inputs, const std::array<SectionFrame, kSectionCount>& layout,
                           double scrollViewHeight)
    : in_(std::move(inputs)), scrollViewHeight_(scrollViewHeight) {
  state_.frames = layout;
  state_.axis2Title = "2nd Axis";
}

void DesignStages::setBottomBarHooks(std::function<void(bool)> hide, std::function<void(const std::string&)> show) {
  hideBottomBar_ = std::move(hide);
  showBottomView_ = std::move(show);
}

// The state is written before the hook runs, so a hook that reads state() sees the new value. The
// hook is called even when the value does not change.
void DesignStages::setBottomBarHidden(bool hide) {
  state_.bottomBarHidden = hide;
  if (hideBottomBar_) hideBottomBar_(hide);
}

void DesignStages::showBottom(const char* view) {
  state_.bottomView = view;
  if (showBottomView_) showBottomView_(view);
}

// Leaves the start shape as the only visible section. Other highlights and the button states are
// not cleared here; a full redraw does that after this call.
void DesignStages::resetLeftPanel() {
  hideAllViews();
  hidden(Section::startShape) = false;
  highlighted(Section::startShape) = true;
  state_.rotateEnabled = false;
  state_.visibilityEnabled = false;
  // hideAllViews measured the column with the start shape still hidden, so the height is taken
  // again now that it shows.
  resizeScrollContent();
  if (in_.resetImportButton) in_.resetImportButton();
  setBottomBarHidden(true);
}

// Asking for the current stage does nothing, so a caller that needs a redraw at the same stage
// must call showLeftControlsOnCurrentStage itself. The stage is written before the redraw because
// the redraw reads it back through in_.
void DesignStages::switchToStage(int stage) {
  if (stage == in_.stage()) return;
  in_.setStage(stage);
  showLeftControlsOnCurrentStage();
}

void DesignStages::showLeftControlsOnCurrentStage() {
  const int s = in_.stage();
  const int m = in_.sliceMode();
  if (in_.log) {
    char line[48];
    std::snprintf(line, sizeof line, "slice mode check: %d", m);
    in_.log(line);
  }
  // Without a technique no later section applies, so the column goes back to its start first; the
  // steps below then open what the stage itself needs. This also gives the import button its
  // default title again.
  if (m == 0 && s > 1) resetLeftPanel();
  unhighlightAllSections();
  turnOffAllButtons();
  // Hidden by default: stages 0, 1, 2, 4 and 13 never ask for the bar and so rely on this line.
  setBottomBarHidden(true);

  if (s > 1) {
    state_.rotateEnabled = true;
    state_.visibilityEnabled = true;
    // From stage 3 on, the slice mode decides the layout. It has to run before the switch below,
    // since it hides every section it does not want and would undo what a case shows.
    if (s >= 3) {
      hidden(Section::mfgSettings) = false;
      hidden(Section::objectSize) = false;
      hidden(Section::technique) = false;
      showSliceModeBasedControls();
    }
  }

  switch (s) {
    case 0:
      hidden(Section::startShape) = false;
      break;
    case 1:
      hidden(Section::startShape) = false;
      highlighted(Section::startShape) = true;
      on(SectionButton::visibility) = true;
      break;
    case 2:
      hidden(Section::mfgSettings) = false;
      hidden(Section::objectSize) = false;
      hidden(Section::technique) = false;
      highlighted(Section::technique) = true;
      break;
    case 3:
      hidden(Section::mfgSettings) = false;
      highlighted(Section::mfgSettings) = true;
      on(SectionButton::presetsConfigure) = true;
      setBottomBarHidden(false);
      showBottom("showMaterialProperties");
      break;
    case 4:
      highlighted(Section::objectSize) = true;
      hidden(Section::mfgSettings) = false;
      hidden(Section::objectSize) = false;
      break;
    case 5:
      // Modes 0 and 1 have no slice distribution section, so nothing is highlighted and the bar
      // stays hidden.
      if (m < 2) break;
      highlighted(Section::sliceDistn) = true;
      showBottom("showSliceEditControls");
      on(SectionButton::sliceEdit) = true;
      setBottomBarHidden(false);
      break;
    case 6:
      highlighted(Section::sliceDirection) = true;
      showBottom("showSliceDirectionContronls");
      on(SectionButton::sliceDirection) = true;
      // The bar shows for modes 1 to 4 and 6. Mode 5 hides the slice direction section, so its bar
      // stays hidden although the view has been requested.
      setBottomBarHidden(!(m > 0 && m != 5));
      break;
    case 7:
      highlighted(Section::modifyForm) = true;
      showBottom("showModifyFormControls");
      on(SectionButton::modifyForm) = true;
      setBottomBarHidden(false);
      break;
    case 8:
      highlighted(Section::simplify) = true;
      on(SectionButton::simplify) = true;
      setBottomBarHidden(true);
      break;
    case 9:
      highlighted(Section::optimizePanel) = true;
      showBottom("showOptimizePanelsControls");
      on(SectionButton::optimize) = true;
      setBottomBarHidden(false);
      break;
    case 10:
      highlighted(Section::jointType) = true;
      on(SectionButton::joint) = true;
      setBottomBarHidden(false);
      showBottom("showJointTypeControls");
      break;
    case 11:
      highlighted(Section::assembly) = true;
      showBottom("showAssemblyControls");
      on(SectionButton::assembly) = true;
      setBottomBarHidden(false);
      break;
    case 12:
      highlighted(Section::output) = true;
      showBottom("showOutputControls");
      on(SectionButton::output) = true;
      setBottomBarHidden(false);
      break;
    case 13:
      highlighted(Section::dowel) = true;
      on(SectionButton::doDowelActive) = true;
      break;
    default:
      break;
  }
  resizeScrollContent();
}

// Rebuilds visibility and stacking for the current mode from an all-hidden column. Highlights and
// buttons are left alone, so it can run on a mode change without disturbing the stage's marks.
void DesignStages::showSliceModeBasedControls() {
  const int m = in_.sliceMode();
  hideAllViews();
  hidden(Section::startShape) = false;
  hidden(Section::technique) = false;
  // Hidden for every mode first; only mode 4 with slice method 2 shows it again.
  state_.countTitleHidden = true;
  hidden(Section::mfgSettings) = false;
  hidden(Section::objectSize) = false;
  // Modes 1 to 4 start from this common stack below the slice distribution. Mode 1 then moves the
  // stack under the dowel section, and modes 5 and 6 replace it with their own order.
  if (m > 0) {
    hideOtherButtons(false);
    adjustButtonLocationBasedOn(Section::sliceDistn);
  }
  const bool axis2Enabled = in_.axis2FieldEnabled && in_.axis2FieldEnabled();
  switch (m) {
    case 1: {
      state_.axis2Title = "2nd Axis";
      hidden(Section::sliceDistn) = true;
      // The dowel section must be placed before the buttons, because they are stacked from its new
      // frame. With technique at y 300 and a dowel height of 60, dowel goes to 240 and the first
      // button hangs from there.
      const SectionFrame dowel = frame(Section::dowel);
      placeUnder(Section::dowel, Section::technique, std::floor(dowel.width), std::floor(dowel.height));
      adjustButtonLocationBasedOn(Section::dowel);
      hidden(Section::dowel) = false;
      break;
    }
    case 2:
      hidden(Section::sliceDistn) = false;
      state_.axis2Title = "2nd Axis";
      state_.axis2Symbol = axis2Enabled ? "SymbolAxis2.png" : "SymbolAxis2Inactive.png";
      break;
    case 3:
      hidden(Section::sliceDistn) = false;
      state_.axis2Title = "Curve";
      state_.axis2Symbol = axis2Enabled ? "SymbolAxisSpline.png" : "SymbolAxisSplineInactive.png";
      break;
    case 4:
      hidden(Section::sliceDistn) = false;
      state_.axis2Title = "Radial";
      if (in_.sliceControlMethod && in_.sliceControlMethod() == 2) state_.countTitleHidden = false;
      state_.axis2Symbol = axis2Enabled ? "SymbolAxisRadial.png" : "SymbolAxisRadialInactive.png";
      break;
    case 5:
      showFoldedPanelsBasedControls();
      break;
    case 6:
      showThreeDSlicesBasedControls();
      break;
    default:
      break;
  }
  resizeScrollContent();
}

void DesignStages::showFoldedPanelsBasedControls() {
  hideAllViews();
  for (Section s : {Section::startShape, Section::technique, Section::mfgSettings, Section::objectSize,
                    Section::simplify, Section::optimizePanel, Section::jointType})
    hidden(s) = false;
  hideOtherButtons(false);
  // In mode 5 hideOtherButtons changes only the output section, so these three would stay visible
  // after a switch from mode 2, for example, unless they are hidden here.
  hidden(Section::modifyForm) = true;
  hidden(Section::sliceDirection) = true;
  hidden(Section::assembly) = true;
  adjustButtonLocationForFoldedPanels(Section::technique);
}

void DesignStages::showThreeDSlicesBasedControls() {
  hideAllViews();
  for (Section s : {Section::startShape, Section::technique, Section::mfgSettings, Section::objectSize})
    hidden(s) = false;
  hidden(Section::simplify) = true;
  hidden(Section::optimizePanel) = true;
  hidden(Section::jointType) = true;
  // In mode 6 this shows slice direction and assembly and keeps dowel, modify form and output
  // hidden, whatever the argument.
  hideOtherButtons(false);
  adjustButtonLocationForThreeDSlices(Section::technique);
}

// Sections governed by the slice mode go through hideOtherButtons, which in mode 5 leaves slice
// direction, modify form and assembly as they were.
void DesignStages::hideAllViews() {
  for (Section s : {Section::startShape, Section::technique, Section::dowel, Section::mfgSettings,
                    Section::objectSize, Section::sliceDistn})
    hidden(s) = true;
  hideOtherButtons(true);
  hidden(Section::optimizePanel) = true;
  hidden(Section::jointType) = true;
  hidden(Section::simplify) = true;
  resizeScrollContent();
}

// Which sections follow the argument depends on the mode: up to 4, slice direction, modify form,
// assembly and output; in 5, output alone; in 6, slice direction and assembly. Passing false
// therefore does not show every section.
void DesignStages::hideOtherButtons(bool hide) {
  const int m = in_.sliceMode();
  if (m <= 4) {
    hidden(Section::sliceDirection) = hide;
    hidden(Section::modifyForm) = hide;
    hidden(Section::assembly) = hide;
  }
  hidden(Section::output) = hide;
  if (m == 6) {
    hidden(Section::dowel) = true;
    hidden(Section::sliceDirection) = hide;
    hidden(Section::modifyForm) = true;
    hidden(Section::assembly) = hide;
    hidden(Section::output) = true;
  }
  resizeScrollContent();
}

void DesignStages::unhighlightAllSections() { state_.highlighted.fill(false); }

void DesignStages::turnOffAllButtons() {
  for (SectionButton b : kButtonsTurnedOff) on(b) = false;
}

// Adds buttons for sections that are both visible and highlighted. It turns none off, so call
// turnOffAllButtons first for an exact result.
void DesignStages::turnOnAppropriateButton() {
  for (const auto& pair : kHighlightButtons)
    if (!hidden(pair.section) && highlighted(pair.section)) on(pair.button) = true;
}

// Hangs a section directly below the reference, left edges aligned. Since y points up, the top of
// the section has to meet the bottom of the reference: a reference at y 300 and a height of 40
// give y 260.
void DesignStages::placeUnder(Section section, Section reference, double width, double height) {
  // Taken by value, so the result does not change if both arguments name the same section.
  const SectionFrame ref = frame(reference);
  SectionFrame& f = frame(section);
  f.x = ref.x;
  f.width = width;
  f.height = height;
  f.y = ref.y - height;
}

// Stacks slice direction, modify form, assembly and output below the reference, which does not
// move. The order matters, as each call reads the frame the previous one wrote. With the reference
// at y 300 and a slice direction height of 40.6, floored to 40, the first three land at 260, 220
// and 180; an output height of 50 then gives 130.
void DesignStages::adjustButtonLocationBasedOn(Section reference) {
  const SectionFrame dir = frame(Section::sliceDirection);
  const double w = std::floor(dir.width), h = std::floor(dir.height);
  placeUnder(Section::sliceDirection, reference, w, h);
  placeUnder(Section::modifyForm, Section::sliceDirection, w, h);
  placeUnder(Section::assembly, Section::modifyForm, w, h);
  const SectionFrame out = frame(Section::output);
  placeUnder(Section::output, Section::assembly, std::floor(out.width), std::floor(out.height));
}

// Gives each section the object size's floored width but its own unrounded height, then hangs the
// next one from it.
void DesignStages::adjustButtonLocationForFoldedPanels(Section reference) {
  const double w = std::floor(frame(Section::objectSize).width);
  Section previous = reference;
  for (Section s : {Section::simplify, Section::optimizePanel, Section::jointType, Section::output}) {
    placeUnder(s, previous, w, frame(s).height);
    previous = s;
  }
}

void DesignStages::adjustButtonLocationForThreeDSlices(Section reference) {
  const double w = std::floor(frame(Section::objectSize).width);
  placeUnder(Section::sliceDirection, reference, w, frame(Section::sliceDirection).height);
  placeUnder(Section::assembly, Section::sliceDirection, w, frame(Section::assembly).height);
}

// The column is never shorter than the scroll view: visible heights adding up to 260 in a view of
// 400 give 400, while a sum of 520 gives 520. Frames do not move here, so this must run after any
// change of visibility or height.
void DesignStages::resizeScrollContent() {
  double sum = 0;
  for (Section s : kContentSections)
    if (!hidden(s)) sum += frame(s).height;
  state_.contentHeight = sum > scrollViewHeight_ ? sum : scrollViewHeight_;
  state_.contentWidth = 200;
}

// Clicking a button that was already on toggles it off; the first branch turns it on again, so a
// section button cannot be switched off by its own click.
void DesignStages::showBottomControl(SectionButton sender, bool onAfterClick) {
  if (!onAfterClick) {
    on(sender) = true;
    return;
  }
  turnOffAllButtons();
  unhighlightAllSections();
  // The bar is shown before the stage changes, and the redraw in switchToStage may hide it again,
  // as it does for stages 1 and 8.
  setBottomBarHidden(false);
  on(sender) = true;
  for (const auto& bs : kButtonStages)
    if (bs.button == sender) switchToStage(bs.stage);
}

void DesignStages::stagePropertyModified(int code) {
  // Only code 2 leads to a redraw; other codes are ignored.
  if (code == 2) showLeftControlsOnCurrentStage();
}

void DesignStages::sliceModePropertyModified() { showSliceModeBasedControls(); }

}  // namespace zuzara
