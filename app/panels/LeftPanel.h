// The left panel's decisions: the column of design stages over the engine
// properties "stage" and "sliceMode", the start-shape section (model import
// under the progress overlay, rotation), the technique and preset pop-ups,
// the folded-panel options, object size and dowels, slice distribution and
// notches. Toolkit-free: the panel keeps the state of every control under
// its outlet name, and LeftPanelViewController shows that state on its
// widgets after each step and forwards the user's actions here.
#pragma once

#include "app/panels/PathText.h"

#include "app/panels/DesignStages.h"
#include "app/panels/PropertyBinding.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zuzara {

// What a control of the panel shows; which members matter depends on the
// control (a field its text and typing, a pop-up its items and selection,
// a check box or radio button its state, an image view its image name).
struct ControlState {
  std::string text;      // a field's text, a button's title, a label's text
  bool typed = false;    // a field: the user typed since the last commit
  bool enabled = true;
  bool on = false;       // a check box or radio button
  std::vector<std::string> items;  // a pop-up's item titles
  std::vector<bool> itemHidden;    // per item, hidden from the menu
  int selected = -1;               // a pop-up's selected item, -1 none
  std::string image;               // an image view's image name
};

// The partners the panel calls, wired by the application. Unset hooks do
// nothing (and an unset usage switch means usage reporting is off).
struct LeftPanelHooks {
  // Main window.
  std::function<void(bool hidden)> makeBottomBarHidden;
  std::function<void(int width)> adjustToWidth;
  std::function<void(const std::string& name)> setImportName;  // setS_importName
  // The main window's name of the design (s_importName), put back when the
  // user cancels an import.
  std::function<std::string()> importName;
  // The window that carries alert sheets and the preset editors.
  std::function<QWidget*()> mainWindow;
  // Bottom bar: one of its show operations by name ("showMaterialProperties",
  // "showSliceEditControls", ..., "showDiamondControls", ...).
  std::function<void(const std::string& view)> showBottomView;
  // The save check before an import: offers a modified design for saving
  // and answers once with 0 saved or nothing to save, 1 cancelled, 2 failed,
  // 3 declined. Unset: answers 0 at once.
  std::function<void(std::function<void(int outcome)>)> saveFirst;
  // The progress overlay: runOverlay shows it with the label and runs its
  // modal loop until stopOverlay closes it and ends the loop.
  std::function<void(const std::string& label)> runOverlay;
  // The overlay's Cancel for the run that follows (asks the operation to
  // stop; its finalizer still ends the run).
  std::function<void(std::function<void()> cancel)> offerCancel;
  std::function<void()> stopOverlay;
  // Application delegate.
  std::function<void(const std::string&)> setAssetID;
  std::function<void(const std::string&)> setAssetLocalPath;
  std::function<bool()> isAnalyticsOn;
  // The system log ("slice mode check: %d").
  std::function<void(const std::string&)> log;
  // Browse: the titles of the example shapes, and the main window's command
  // that opens one (asking to save a modified design first).
  std::function<std::vector<std::string>()> exampleShapes;
  std::function<void(int index)> openExampleShape;
};

// The two preset editors the panel opens as sheets.
enum class PresetEditorKind { stock, joinery };

// The up axis of an imported mesh from the open panel's letter: "X" 0,
// "Y" 1, anything else 2.
int upAxisFromLetter(const std::string& letter);

// The custom item of the stock preset pop-up.
std::string customStockItem(double height, double width, double depth, int units);

// The bottom bar's joint views by "jointType" 0 to 9; "" outside.
const char* jointViewName(int jointType);

// The fixed-size dowel: 7 mm, in inches.
inline constexpr double kFixedDowelDiameterInches = 0.2756;

class LeftPanel : public PanelBinding {
 public:
  // `layout` is each section's frame as the column lays it out at start
  // (y up, see DesignStages); `scrollViewHeight` bounds the content below.
  LeftPanel(const std::array<SectionFrame, kSectionCount>& layout, double scrollViewHeight);
  ~LeftPanel() override;

  LeftPanelHooks& hooks() { return hooks_; }

  // Binds the panel (see PanelBinding); the view is told once, at the end.
  void connectToProperties(const PropertyDictionary& dictionary);
  // Runs after every step that changed what the panel shows.
  void setChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }
  // Opens a preset editor as a sheet (the view controller owns the editors).
  void setPresetEditorOpener(std::function<void(PresetEditorKind)> open) { openEditor_ = std::move(open); }

  // What the column and the controls show.
  const ColumnState& column() const { return stages_.state(); }
  DesignStages& stages() { return stages_; }
  const ControlState& control(const std::string& outlet) const;
  const std::map<std::string, ControlState>& controls() const { return controls_; }

  // The user edits a field's text (before editing ends).
  void fieldTyped(const std::string& field, const std::string& text);

  // --- Stages and the column ---
  void switchToStage(int stage);
  void showLeftControlsOnCurrentStage();
  void resetLeftPanel();
  void resizeScrollContent();
  void setScrollViewHeight(double height);
  // A section button clicked; `onAfterClick` is its state after the click.
  void showBottomControl(SectionButton sender, bool onAfterClick);

  // --- Model import and rotation ---
  void importButtonPressed();
  void onImportModel(int outcome);
  // Imports a file without asking (a mesh opened from the desktop).
  void importModel(const std::string& path, int upAxis);
  void rotateButtonPressed();
  // Browse chose an example shape: the start-shape stage, then the example.
  void browseExampleShape(int index);
  void resetImportButton();
  void showSaveError();

  // --- Technique, presets, folded panels ---
  void sliceModeComboBox(int index);
  void presetsBoxUsed(int index);
  void customizePresetsPressed(SectionButton sender);
  void simplifyFromVertexCountEntered();
  void simplifyFromVertexCountButton(const StepperButton& sender);
  void splitPanelsPressed(bool on);
  void optimizeTypeBoxUsed(int index);
  void jointTypeBoxUsed(int index);
  void perforateClicked(bool on);
  // Rebuild the preset pop-ups (the bottom bar calls the first after a stock
  // change; the editors' sheets call them when they end).
  void updatePresetBoxData();
  void updateJointTypeBoxData();

  // --- Object size and dowels ---
  void objectSizeWidthButtons(const StepperButton& sender);
  void objectSizeHeightButtons(const StepperButton& sender);
  void objectSizeDepthButtons(const StepperButton& sender);
  void objectSizeWidthEntered();
  void objectSizeHeightEntered();
  void objectSizeDepthEntered();
  void objectSizeUnitsComboBox(int index);
  void uniformScaleButtons(bool on);
  void originalSizeButtonPressed(bool on);
  void enableModelSizeControls(bool enable);
  void doDowelButtonPressed(bool on);
  void doDowelActiveButtonPressed();
  void dowelTypeComboBox(int index);
  void dowelDiameterButtons(const StepperButton& sender);
  void dowelDiameterEntered();
  void refreshDowelsButtonPresed();

  // --- Slice distribution and notches ---
  void sliceDistributionMethodSelected(int index);
  void sliceDistn1AxisButtons(const StepperButton& sender);
  void sliceDistn2AxisButtons(const StepperButton& sender);
  void sliceDistribution1AxisEntered();
  void sliceDistribution2AxisEntered();
  void sliceNotchWidthButtons(const StepperButton& sender);
  void sliceNotchAngleButtons(const StepperButton& sender);
  void objectNotchWidthEntered();
  void objectNotchAngleEntered();
  void zuzarAeliefTypeComboBox(int index);

 protected:
  void willConnect() override;
  void propertyModified(int handler, moravi::property_t& property, int code) override;
  void didCommitDeferred(const NumericControl& control) override;

 private:
  class ModelField;
  class Batch;
  struct ImportRun;

  ControlState& state(const std::string& outlet);
  TextField& field(const std::string& outlet);
  void changed();
  bool radialSlices() const;
  int methodPosition() const;
  void select(const std::string& popUp, int index);
  void showField(const std::string& outlet, double value, int decimals);
  void stepAt(const char* field, const char* property, const StepperButton& sender);
  void enterAt(const char* field, const char* property);
  void recordCommand(const std::string& command, const std::string& data);
  void setAxisControlsEnabled(bool enable);
  void sliceDistributionModified(int value);
  void jointTypeModified();
  void startImport(const std::string& path, int upAxis);
  // Runs a started import under the progress overlay; `title` becomes the
  // import button's title when it succeeds.
  void asyncImport(const std::string& operationId, const std::optional<std::string>& assetId,
                   const std::string& title);

  DesignStages stages_;
  LeftPanelHooks hooks_;
  std::map<std::string, ControlState> controls_;
  std::map<std::string, std::unique_ptr<ModelField>> fields_;
  std::function<void()> changed_;
  std::function<void(PresetEditorKind)> openEditor_;
  std::string nameBeforeImport_;  // the design's name when the import started
  int batchDepth_ = 0;
  bool dirty_ = false;
  // Finalizers hold this weakly: an import that ends after the panel is
  // gone completes the design without it.
  std::shared_ptr<LeftPanel*> self_;
};

}  // namespace zuzara
