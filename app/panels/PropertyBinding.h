// How a design panel binds itself to the framework's property objects and
// how its controls write values back: the binding table and
// connectToProperties, the typed-value and stepper rules, the deferred
// commit of steppers, and the display of numbers. Toolkit-free: fields and
// stepper buttons are reached through the small interfaces below, which the
// panels implement over their widgets.
#pragma once

#include "moravi/PropertyTable.h"
#include "moravi/moravi.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuzara {

// Engine property name to property object, in the dictionary's own order.
using PropertyDictionary = std::map<std::string, moravi::property_t*>;

// The object of a name in a dictionary, or of the name the property table
// gives as the same object; nullptr when neither is there.
moravi::property_t* findInDictionary(const PropertyDictionary& dictionary, const std::string& name);

// A numeric entry field as the binding rules see it.
class TextField {
 public:
  virtual ~TextField() = default;
  // The number the field shows (the leading number of its text, 0 when none).
  virtual double doubleValue() const = 0;
  // Shows a number as it is (full precision).
  virtual void setDoubleValue(double value) = 0;
  // Shows a text (a number in a display format).
  virtual void setStringValue(const std::string& text) = 0;
  // True when the user typed since the value was last committed.
  virtual bool canSendAction() const = 0;
  virtual void setCanSendAction(bool can) = 0;
};

// The button of a stepper pair that sent a click.
class StepperButton {
 public:
  virtual ~StepperButton() = default;
  // The class name of the button's cell: "LPStepperUpCell" for the up half.
  virtual std::string cellClassName() const = 0;
};

// The class name that makes a stepper click an up step.
inline constexpr const char* kStepperUpCellClass = "LPStepperUpCell";
bool isUpStep(const StepperButton& sender);

// A single-shot timer of the main loop.
class CommitTimer {
 public:
  virtual ~CommitTimer() = default;
  // (Re)starts the timer; `fire` runs once, on the main thread, after `ms`.
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};
using TimerFactory = std::function<std::unique_ptr<CommitTimer>()>;
// The main loop's timer (a Qt single-shot timer).
std::unique_ptr<CommitTimer> makeMainLoopTimer();

// The commit of one stepper pair, one interval after its last click: each
// restart drops the pending commit and schedules a new one.
class DeferredCommit {
 public:
  DeferredCommit(std::function<void()> onTimeout, TimerFactory factory = makeMainLoopTimer);
  void restart(int intervalMs);
  bool pending() const;

 private:
  std::function<void()> onTimeout_;
  std::unique_ptr<CommitTimer> timer_;
};

// The delay of a deferred commit after the last stepper click.
inline constexpr int kDeferredCommitMs = 1000;

// When a handler acts on a change code (0 start of an interactive change, 1
// during it, 2 final).
enum class CodeFilter {
  always,
  finalOnly,      // code 2 only
  notInteractive  // every code but 0 and 1
};

// One entry of a panel's binding table. `handler` 0 binds nothing.
struct BindingEntry {
  const char* property;
  int handler;
  const char* method;   // the handler's name, e.g. "objectWidthPropertyModified"
  CodeFilter acts;
  const char* control;  // the (first) control the handler refreshes ("" none)
};

// The left panel's handlers (ids of its binding table).
enum LeftPanelHandler {
  kNoHandler = 0,
  kObjectWidth, kObjectHeight, kObjectDepth, kUniformScaling, kUseOriginalSize, kSliceMode,
  kSliceControlAxis1, kSliceControlAxis2, kModelUnits, kPreset, kJoineryPreset, kNumSimplifyVertices,
  kNumSimplifyFaces, kStage, kRightPanelWidth, kDepthDist1, kDepthDist2, kSliceDistribution, kNotchWidth,
  kNotchAngle, kSplitPanels, kComboBoxJointType, kPerforate, kUseDoDowels, kDowelType, kDowelDiameter,
};
// The left panel's binding table, 43 entries in table order.
const std::vector<BindingEntry>& leftPanelBindingTable();

// The bottom bar's handlers.
enum BottomBarHandler {
  kStockHeight = 1, kStockDepth, kStockWidth, kStockUnits, kKerf, kToolDiameter, kCanEditSlices,
  kCanDistributeSlices, kCanDeleteSlices, kAssemblyTimeParam, kMaterialNameIndex, kName, kJointUnits,
  kTickRadius, kToothRadius, kToothScale, kTickSpace, kHoleRadius, kJointSpace, kTabFraction, kSeamRadius,
  kSliceDirectionX, kIsFrameManipAxisSelected,
};
// The bottom bar's binding table, 27 entries in table order.
const std::vector<BindingEntry>& bottomBarBindingTable();

// A usage event: (event type, command, data, post now).
using UsageRecorder = std::function<void(const std::string&, const std::string&, const std::string&, bool)>;

// The binding and value rules shared by the panels. A panel derives from it,
// gives its table and answers propertyModified for its handlers.
class PanelBinding {
 public:
  explicit PanelBinding(std::vector<BindingEntry> table);
  virtual ~PanelBinding();
  PanelBinding(const PanelBinding&) = delete;
  PanelBinding& operator=(const PanelBinding&) = delete;

  // Binds the panel: keeps a copy of the dictionary, then for each of its
  // keys in its order that the table names with a handler, makes the panel
  // the object's target and calls the handler with codes 0, 1 and 2.
  void connectToProperties(const PropertyDictionary& dictionary);
  const PropertyDictionary& propDictionary() const { return dictionary_; }

  // The bound object of a name (or of the name it is the same as); nullptr
  // when the dictionary has neither.
  moravi::property_t* property(const std::string& name) const;
  // Reads give 0 / false and writes do nothing for a missing property.
  double getMax(const std::string& name) const;
  double getMin(const std::string& name) const;
  double doubleValue(const std::string& name) const;
  int enumValue(const std::string& name) const;
  bool boolValue(const std::string& name) const;
  void setDouble(const std::string& name, double value);
  void setEnum(const std::string& name, int value);
  void setBool(const std::string& name, bool value);

  // The typed-value rule: when the user typed, the field's value passes the
  // control's typed guard and is written; the field stops sending either
  // way. Answers the value handed to the property; nothing when the guard
  // writes nothing.
  std::optional<double> fieldEntered(TextField& field, const NumericControl& control);
  // The stepper rule: the field's value plus or minus the step passes the
  // step guard, the field shows it in the control's format and it is
  // committed (at once, or by the control's deferred commit). Answers the
  // new value; nothing when the guard refused the click.
  std::optional<double> stepperUsed(TextField& field, const StepperButton& sender, const NumericControl& control);
  // Writes the field's value as shown to the control's property.
  void commitField(const TextField& field, const NumericControl& control);

  // The delay of deferred commits (kDeferredCommitMs unless set).
  void setCommitInterval(int ms) { commitIntervalMs_ = ms; }
  void setTimerFactory(TimerFactory factory) { timerFactory_ = std::move(factory); }
  // True while a deferred commit of the field waits.
  bool commitPending(const std::string& field) const;

  // Usage events go through this hook (set by the application; unset, none
  // are recorded).
  void setUsageRecorder(UsageRecorder recorder) { usage_ = std::move(recorder); }

 protected:
  // Runs first in connectToProperties (the left panel resets its import
  // button's title here).
  virtual void willConnect() {}
  // A handler of the table, called with the property and the change code.
  virtual void propertyModified(int handler, moravi::property_t& property, int code) = 0;
  // After a deferred commit has written its value (the left panel moves to
  // the control's stage).
  virtual void didCommitDeferred(const NumericControl& control) { (void)control; }
  void recordUsage(const std::string& type, const std::string& command, const std::string& data, bool post) const;

 private:
  void dispatchChange(int handler, CodeFilter acts, moravi::property_t& property, int code);

  std::vector<BindingEntry> table_;
  PropertyDictionary dictionary_;
  struct PendingCommit {
    std::unique_ptr<DeferredCommit> commit;
    TextField* field = nullptr;
    const NumericControl* control = nullptr;
  };
  std::map<std::string, std::unique_ptr<PendingCommit>> commits_;
  int commitIntervalMs_ = kDeferredCommitMs;
  TimerFactory timerFactory_ = makeMainLoopTimer;
  UsageRecorder usage_;
  // Property targets hold this weakly: a change reported after the panel
  // is gone reaches nothing.
  std::shared_ptr<PanelBinding*> self_;
};

// The number at the start of a text, as a field reads it: leading blanks
// and a sign allowed; 0 when the text starts with no number.
double numberFromText(const std::string& text);
// "%1.<decimals>f" of a value; decimals -1 gives "%lu" of its whole part
// (0 for a negative value).
std::string formatNumber(double value, int decimals);
// The value as a field shows it in that format, read back.
double shownValue(double value, int decimals);

}  // namespace zuzara
