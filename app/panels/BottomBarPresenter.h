// The bottom bar's decisions, without widgets: which stage view the bar
// shows, the bar's binding to the framework's property objects, and every
// control of its views as plain state (field texts, enabled flags, toggles,
// sliders, pop-up selections) with the actions the controls send. The
// widget layer (BottomPanelViewController) shows this state and forwards the
// user's actions; the partners of the bar (main window, left panel,
// progress overlay, printing, cloud upload) are reached through hooks.
#pragma once

#include "app/panels/PathText.h"

#include "app/panels/PropertyBinding.h"
#include "moravi/moravi.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace zuzara {

// The stage views of the bar, each shown alone in the host view.
enum class BottomView {
  none,
  materialProperties,  // stock dimensions (stage 3)
  sliceEdit,           // stage 5
  sliceDirection,      // stage 6
  modifyForm,          // stage 7
  optimizePanels,      // stage 9
  assembly,            // stage 11
  output,              // stage 12
  // The joint views (stage 10), in the order of "jointType".
  jointTypeDiamond,
  jointTypeGear,
  jointTypeLaced,
  jointTypeMultitab,
  jointTypePuzzle,
  jointTypeRivet,
  jointTypeSeam,
  jointTypeTab,
  jointTypeTicked,
  jointTypeTongue,
  count
};
constexpr int kBottomViewCount = static_cast<int>(BottomView::count);
constexpr int kJointViewCount = 10;

// The outlet name of a view ("materialPropertiesView", "jointTypeGearView");
// "" for none.
const char* bottomViewOutletName(BottomView view);
// The joint view of a "jointType" value; none outside 0 to 9.
BottomView jointView(int jointType);

// A numeric field as the presenter keeps it: the text it shows, whether the
// user typed since the last commit, and whether it takes input.
class BottomField : public TextField {
 public:
  double doubleValue() const override { return numberFromText(text); }
  void setDoubleValue(double value) override;
  void setStringValue(const std::string& t) override { text = t; }
  bool canSendAction() const override { return typed; }
  void setCanSendAction(bool can) override { typed = can; }

  std::string text;
  bool typed = false;
  bool enabled = true;
};

// The three modify-form operations, by their toggles.
enum class ModifyOp { none, hollow, thicken, shrinkwrap };

// What the bar shows. Field texts are keyed by outlet name.
struct BottomBarState {
  BottomView shown = BottomView::none;  // the one view in the host view
  bool hostHidden = false;              // `bottomBarView` hidden

  // Stock and joint views.
  int stockUnits = 0;                                  // `stockUnitsBox` item
  std::array<int, kJointViewCount> jointUnits{};       // the ten joint unit pop-ups

  // Slice edit, slice direction, optimize panels.
  bool sliceAddEnabled = true, sliceDeleteEnabled = true, sliceDistributeEnabled = true;

  // Modify form: at most one toggle is on.
  bool hollowOn = false, thickenOn = false, shrinkwrapOn = false;
  double modifySlider = 0;  // strength in percent
  bool modifySliderEnabled = false;
  bool goEnabled = false;

  // Assembly and material.
  double assemblyValue = 0, assemblyMin = 0, assemblyMax = 1;
  bool assemblyContinuous = false;
  int materialIndex = 0;
  std::vector<std::string> materialNames;  // the choices of "materialNameIndex"

  // Output.
  int fileType = 0;  // index into outputFileTypes()
  int exportUnit = 0;
  bool exportUnitEnabled = false;
};

// The modify slider's range (percent); Shrinkwrap starts from the minimum.
inline constexpr double kModifySliderMin = 0;
inline constexpr double kModifySliderMax = 100;
// The titles of the cut-plan file type pop-up; lower-cased they are the
// engine's type names.
const std::vector<std::string>& outputFileTypes();
// The titles of the unit pop-ups, in the order of the unit enumerations.
const std::vector<std::string>& unitTitles();

// What the print command hands the printer: the plan paths, the sheet to
// print (from 1), the paper of the stock's size and the sheet margins, all
// in points, and the job's title.
struct PlanPrintRequest {
  std::shared_ptr<const moravi::plan_paths_t> paths;
  int selection = 1;  // the sheet to print, from 1; 0: every sheet
  double paperWidth = 0, paperHeight = 0;
  double horizontalMargin = 0, verticalMargin = 0;
  std::string jobTitle;
};

// The export dialog's answer when the user chose to export.
struct ExportPlansChoice {
  std::string title;      // the new folder's title
  std::string folderID;   // the parent folder
  std::string projectID;
};

// The bar's partners, wired by the application; an unset hook does nothing
// (and answers false / empty).
struct BottomBarHooks {
  // Main window.
  std::function<void(bool)> makeBottomBarHidden;
  std::function<void()> focusOpenGLView;         // the 3D view becomes first responder
  std::function<void()> activateMainWindow;      // the main window becomes key again
  std::function<std::string()> getFilename;      // "untitled" when the design has no name
  // Left panel.
  std::function<void()> updatePresetBoxData;     // rebuild the stock preset pop-up
  std::function<void(int)> switchToStage;        // a field of a stage was clicked
  // Progress overlay: runOverlay shows it with the label and runs it
  // modally until stopOverlay ends the run.
  std::function<void(const std::string&)> runOverlay;
  // The overlay's Cancel for the run that follows (asks the operation to
  // stop; its finalizer still ends the run).
  std::function<void(std::function<void()> cancel)> offerCancel;
  // A line in the window's status strip (the files an export wrote).
  std::function<void(const std::string& text)> showStatus;
  std::function<void()> stopOverlay;
  // Printing: print the job (print panel with the rotation accessory).
  std::function<void(const PlanPrintRequest&)> printPlans;
  // Cloud export.
  std::function<bool()> isConnectionActive;
  std::function<bool()> isSignedInUser;          // authenticated with a "user" session
  std::function<void()> signIn;
  std::function<bool()> checkAndShowHubsError;   // true: an alert about the hub was shown
  std::function<std::optional<ExportPlansChoice>()> runExportPlansDialog;
  std::function<void()> resetUploader;
  std::function<bool(const std::string& type, const std::string& title, int unit)> generatePlans;
  std::function<void(const std::string& folderID, const std::string& projectID, const std::string& folderTitle)>
      uploadPlans;
  // The system log.
  std::function<void(const std::string&)> log;
};

class BottomBarPresenter : public PanelBinding {
 public:
  BottomBarPresenter();
  ~BottomBarPresenter() override;

  BottomBarHooks& hooks() { return hooks_; }
  const BottomBarState& state() const { return state_; }
  // Runs after every change of the state that did not come from an action
  // of the widget layer (property handlers, finalizers).
  void setChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }
  // The window alerts are shown on as sheets.
  void setSheetParent(QWidget* window) { sheetParent_ = window; }

  // The numeric fields by outlet name; nullptr for an unknown name.
  BottomField* field(const std::string& name);
  const BottomField* field(const std::string& name) const;
  // Every field's outlet name: the five stock fields, the nineteen joint
  // fields and "xAxisValueField".
  static const std::vector<std::string>& fieldNames();

  // Show operations: each replaces the view in the host and unhides it.
  // The widget layer follows through the changed callback.
  void removeAllSubviews();
  void showMaterialProperties();
  void showSliceEditControls();
  void showSliceDirectionContronls();
  void showModifyFormControls();
  void showOptimizePanelsControls();
  void showAssemblyControls();
  void showOutputControls();
  void showJointControls(int jointType);  // showDiamondControls ... showTongueControls
  void showJointTypeControls();
  // A show operation by name (as the left panel's stage machine names it);
  // false for a name that is not one.
  bool showOperation(const std::string& operation);

  // Stock and joint views.
  void stockDimensionsEntered(const std::string& field);
  void dimondDimensionEntered(const std::string& field);
  void stepperClicked(const std::string& field, const StepperButton& sender);
  void stockUnitsEntered(int index);
  void unitTypeChanged(int index);
  void fieldClicked(const std::string& field);

  // Modify form.
  void modifyFormHollowPress(bool nowOn);
  void modifyFormThickenPress(bool nowOn);
  void modifyFormShrinkwrapPress(bool nowOn);
  void modifySliderAction(double value);
  void onModifySliderStopped();
  void modifyFormGoPressed();
  bool sliderMoving() const { return sliderMoving_; }

  // Slice edit, slice direction, optimize panels, assembly, material.
  void sliceEditAddAction();
  void sliceEditDeleteAction();
  void sliceEditDistributeAction();
  void axisDimensionsEntered();
  void sliceDirectionResetPressed();
  void optimizePanelsDone();
  void optimizePanelsReset();
  void setUpAssemblySlider();
  void assemblySliderUsed(double value);
  void onSliderStoppedMoving();
  void assemblyNextPressed();
  void assemblyPreviousPressed();
  void materialTypeSelected(int index);

  // Output.
  void exportTypeChanged(int index);
  void exportUnitSelected(int index);
  void outputViewExportPressed();
  void outputViewExportToCorvanaPressed();
  void outputViewPrintPressed();
  // The start folder of the export chooser, and where a chosen folder is
  // remembered (the widget keeps it in the settings).
  void setExportFolderStore(std::function<std::string()> load, std::function<void(const std::string&)> save);

  // The selected file type title, lower-cased ("pdf", "dxf").
  std::string outputType() const;

 protected:
  void propertyModified(int handler, moravi::property_t& property, int code) override;

 private:
  void showView(BottomView view);
  void modifyToggle(ModifyOp op, bool nowOn);
  const char* modifyFactorProperty() const;
  void writeModifyFactor(double value, int mod);
  void finishModify(moravi::async_operation_t* op, const std::string& word);
  void resetModifyForm();
  // Makes sure the cut plans are computed: when they are not, computes them
  // under the overlay; false (the failure shown) when there are none.
  bool computePlans();
  void showFieldValue(const std::string& field, double value, int decimals);
  void typedEntry(const std::string& field, bool stock);
  void alert(const std::string& message, const std::string& informative);
  void log(const std::string& line) const;
  void notify();

  BottomBarHooks hooks_;
  BottomBarState state_;
  std::map<std::string, BottomField> fields_;
  bool sliderMoving_ = false;
  QWidget* sheetParent_ = nullptr;
  std::function<void()> changed_;
  std::function<std::string()> loadExportFolder_;
  std::function<void(const std::string&)> saveExportFolder_;
  // Finalizers hold this weakly: one that arrives after the bar is gone
  // touches nothing.
  std::shared_ptr<BottomBarPresenter*> self_;
};

// The status line after an export: the folder and the files written (the
// first few by name).
std::string exportStatusText(const std::vector<std::string>& files, const std::string& folder);

// The plans' name for a document path: its last component without the
// extension; "Untitled" for an empty path.
std::string planNameForDocument(const std::string& path);

}  // namespace zuzara
