// The bottom bar: the 50-point strip under the 3D view that shows the
// parameter view of the current design stage (stock, joint dimensions, slice
// edit, slice direction, modify form, optimize panels, assembly, output).
// Every decision is the BottomBarPresenter's; this widget builds the
// controls, named after their outlets, shows the presenter's state and
// forwards the user's actions.
#pragma once

#include "app/panels/BottomBarPresenter.h"

#include <QWidget>

#include <map>
#include <string>

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace zuzara {

// The bar's height in points; the main window gives it its width.
inline constexpr int kBottomPanelHeight = 50;

class BottomPanelViewController : public QWidget {
  Q_OBJECT

 public:
  explicit BottomPanelViewController(QWidget* parent = nullptr);
  ~BottomPanelViewController() override;

  BottomBarPresenter& presenter() { return presenter_; }
  // The partners of the bar, wired by the application.
  BottomBarHooks& hooks() { return presenter_.hooks(); }

  // Binds the framework's property objects (every handler refreshes its
  // controls three times).
  void connectToProperties(const PropertyDictionary& dictionary);
  const PropertyDictionary& propDictionary() const { return presenter_.propDictionary(); }
  double getMax(const std::string& name) const { return presenter_.getMax(name); }
  double getMin(const std::string& name) const { return presenter_.getMin(name); }

  // A show operation by name ("showMaterialProperties", "showJointTypeControls",
  // "showGearControls", ...), as the left panel sends them; false for an
  // unknown name.
  bool showOperation(const std::string& operation);
  void removeAllSubviews();
  // Gives every stage view, shown or not, the host view's size.
  void resizeAllBottomViews();

  QWidget* bottomBarView() const;
  // Shows the presenter's state in the widgets.
  void sync();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFrame* addView(BottomView view);
  void buildStockView();
  void buildJointViews();
  void buildSliceViews();
  void buildModifyView();
  void buildOptimizeView();
  void buildAssemblyView();
  void buildOutputView();
  QLineEdit* addField(QWidget* view, const char* name, int stage);
  void addStepper(QWidget* view, const char* field, const char* up, const char* down);
  QPushButton* addButton(QWidget* view, const char* name, const char* title);
  QComboBox* addUnitsBox(QWidget* view, const char* name);
  void fieldEdited(const std::string& name);
  template <class Action>
  void act(Action action);

  BottomBarPresenter presenter_;
  QFrame* host_ = nullptr;
  std::map<BottomView, QFrame*> views_;
  std::map<std::string, QLineEdit*> fields_;
  QComboBox* stockUnitsBox_ = nullptr;
  std::vector<QComboBox*> jointUnitBoxes_;
  QPushButton* sliceAdd_ = nullptr;
  QPushButton* sliceDelete_ = nullptr;
  QPushButton* sliceDistribute_ = nullptr;
  QPushButton* hollow_ = nullptr;
  QPushButton* thicken_ = nullptr;
  QPushButton* shrinkwrap_ = nullptr;
  QSlider* modifySlider_ = nullptr;
  QPushButton* go_ = nullptr;
  QSlider* assemblySlider_ = nullptr;
  QComboBox* materialBox_ = nullptr;
  QComboBox* fileTypeBox_ = nullptr;
  QComboBox* exportUnitBox_ = nullptr;
  bool syncing_ = false;
  bool acting_ = false;
};

}  // namespace zuzara
