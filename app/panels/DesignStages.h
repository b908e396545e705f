// The left panel's stage machine: from the design's "stage" (0 to 13) and
// "sliceMode" (0 to 6) it decides which sections of the column show, how
// they stack, which one is highlighted, which section button is on and which
// view the bottom bar shows. Toolkit-free: the left panel applies the state
// to its widgets after every step.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace zuzara {

enum class Section {
  startShape,
  technique,
  mfgSettings,
  objectSize,
  sliceDistn,
  sliceDirection,
  modifyForm,
  simplify,
  optimizePanel,
  jointType,
  assembly,
  output,
  dowel,
  count
};
constexpr int kSectionCount = static_cast<int>(Section::count);

enum class SectionButton {
  presetsConfigure,
  sliceEdit,
  sliceDirection,
  modifyForm,
  assembly,
  output,
  presetsEdit,
  visibility,
  import,
  simplify,
  optimize,
  optimizeEdit,
  joint,
  jointEdit,
  doDowelActive,
  count
};
constexpr int kSectionButtonCount = static_cast<int>(SectionButton::count);

// The outlet names of the sections and buttons ("startShapeView",
// "presetsConfigureButton", ...): the widgets' object names.
const char* sectionOutletName(Section section);
const char* buttonOutletName(SectionButton button);

// A section's frame in the column's document coordinates: y points up, the
// origin is the bottom-left corner.
struct SectionFrame {
  double x = 0, y = 0, width = 0, height = 0;
};

struct ColumnState {
  std::array<bool, kSectionCount> hidden{};
  std::array<bool, kSectionCount> highlighted{};
  std::array<SectionFrame, kSectionCount> frames{};
  std::array<bool, kSectionButtonCount> on{};
  bool rotateEnabled = false;
  bool visibilityEnabled = false;
  bool bottomBarHidden = true;
  // The bottom-bar view last requested ("showMaterialProperties", ...);
  // empty when none was requested since the last reset.
  std::string bottomView;
  std::string axis2Title;   // "2nd Axis", "Curve" or "Radial"
  std::string axis2Symbol;  // image name of the axis-2 symbol
  bool countTitleHidden = true;
  // Size of the scroll view's document view.
  double contentWidth = 200, contentHeight = 0;
};

// What the machine reads from the design and the panel's controls.
struct StageInputs {
  std::function<int()> stage;                  // "stage"
  std::function<int()> sliceMode;              // "sliceMode"
  std::function<void(int)> setStage;           // writes "stage"
  std::function<bool()> axis2FieldEnabled;     // the axis-2 field takes input
  std::function<int()> sliceControlMethod;     // the slice method pop-up's index
  std::function<void()> resetImportButton;     // the import button back to "Import..."
  std::function<void(const std::string&)> log; // the system log
};

class DesignStages {
 public:
  // `layout` holds each section's frame as laid out at start; the scroll
  // view's height bounds the content from below.
  DesignStages(StageInputs inputs, const std::array<SectionFrame, kSectionCount>& layout, double scrollViewHeight);

  const ColumnState& state() const { return state_; }

  void resetLeftPanel();
  void switchToStage(int stage);
  void showLeftControlsOnCurrentStage();
  void showSliceModeBasedControls();
  void showFoldedPanelsBasedControls();
  void showThreeDSlicesBasedControls();
  void hideAllViews();
  void hideOtherButtons(bool hide);
  void unhighlightAllSections();
  void turnOffAllButtons();
  void turnOnAppropriateButton();
  void adjustButtonLocationBasedOn(Section reference);
  void adjustButtonLocationForFoldedPanels(Section reference);
  void adjustButtonLocationForThreeDSlices(Section reference);
  void resizeScrollContent();
  // A section button was clicked; `onAfterClick` is its state after the
  // click toggled it.
  void showBottomControl(SectionButton sender, bool onAfterClick);
  // Handlers of the bound properties.
  void stagePropertyModified(int code);
  void sliceModePropertyModified();

  void setScrollViewHeight(double height) { scrollViewHeight_ = height; }

  // What the column's controls set directly: a section button's state, a
  // section's highlight, the axis-2 title, symbol and count title.
  void setButtonOn(SectionButton button, bool isOn) { on(button) = isOn; }
  void highlightSection(Section section, bool highlight) { highlighted(section) = highlight; }
  void setAxis2Title(const std::string& title) { state_.axis2Title = title; }
  void setAxis2Symbol(const std::string& image) { state_.axis2Symbol = image; }
  void setCountTitleHidden(bool hide) { state_.countTitleHidden = hide; }

  // Hears the bottom bar's requests in the order the steps make them: the
  // bar hidden or shown, and each view asked for ("showMaterialProperties",
  // ...). Unset: the requests are only kept in the state.
  void setBottomBarHooks(std::function<void(bool hidden)> hide, std::function<void(const std::string&)> show);

 private:
  bool& hidden(Section s) { return state_.hidden[static_cast<int>(s)]; }
  bool& highlighted(Section s) { return state_.highlighted[static_cast<int>(s)]; }
  bool& on(SectionButton b) { return state_.on[static_cast<int>(b)]; }
  SectionFrame& frame(Section s) { return state_.frames[static_cast<int>(s)]; }
  void placeUnder(Section section, Section reference, double width, double height);
  void showBottom(const char* view);
  void setBottomBarHidden(bool hide);

  StageInputs in_;
  ColumnState state_;
  double scrollViewHeight_;
  std::function<void(bool)> hideBottomBar_;
  std::function<void(const std::string&)> showBottomView_;
};

// The usage-event names of the techniques by "sliceMode" value; "" outside
// 0 to 6.
const char* sliceModeName(int sliceMode);

}  // namespace zuzara
