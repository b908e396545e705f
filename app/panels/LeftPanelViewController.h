// The left panel: the 200-point scrolling column of design-stage sections
// beside the 3D view. Every decision is the LeftPanel presenter's; this view
// builds the column's widgets (each named after its outlet), forwards the
// user's actions and shows the presenter's state after each step.
#pragma once

#include "app/panels/LeftPanel.h"
#include "app/panels/PresetsController.h"
#include "app/panels/PresetsViewController.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAbstractButton;
class QAction;
class QMenu;
class QLabel;
class QScrollArea;

namespace zuzara {

// The symbol images of the slice-distribution section, drawn in code:
// "SymbolAxis1.png", "SymbolAxis2.png", "SymbolAxisSpline.png",
// "SymbolAxisRadial.png" and each with "Inactive" before ".png". A null
// pixmap for any other name.
QPixmap leftPanelSymbol(const QString& name);

class LeftPanelViewController : public QWidget {
  Q_OBJECT

 public:
  explicit LeftPanelViewController(QWidget* parent = nullptr);
  ~LeftPanelViewController() override;

  LeftPanel& panel() { return *panel_; }
  // The partners the application wires (see LeftPanelHooks).
  LeftPanelHooks& hooks() { return panel_->hooks(); }

  // Binds the panel to the framework's current property objects.
  void connectToProperties(const PropertyDictionary& dictionary);
  const PropertyDictionary& propDictionary() const { return panel_->propDictionary(); }
  double getMax(const std::string& name) const { return panel_->getMax(name); }
  double getMin(const std::string& name) const { return panel_->getMin(name); }

  // Called by the main window, the bottom bar and the fields.
  void switchToStage(int stage);
  void showLeftControlsOnCurrentStage();
  void resetLeftPanel();
  void resizeScrollContent();
  void updatePresetBoxData();
  void updateJointTypeBoxData();
  // Imports a mesh file without asking (a file opened from the desktop).
  void importModel(const std::string& path, int upAxis);

  // Browse: the example shapes as a menu under the button; the choice opens
  // it (through the main window's example command). Tests answer the menu
  // themselves: the function gets the menu and returns the chosen action.
  void showExampleShapes(QAbstractButton* under);
  void setExampleMenuAnswer(std::function<QAction*(QMenu&)> answer) { exampleMenuAnswer_ = std::move(answer); }

  // The preset editors, once opened.
  PresetsController* presetsController() const { return presetsController_; }
  PresetsViewController* presetsViewController() const { return presetsViewController_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void connectUIElements();
  void connectActions();
  void sync();
  void openPresetEditor(PresetEditorKind kind);
  template <class T>
  T* make(const char* outlet, QWidget* parent);

  std::unique_ptr<LeftPanel> panel_;
  QScrollArea* scrollView_ = nullptr;
  QWidget* scrollSubView_ = nullptr;
  std::map<std::string, QWidget*> widgets_;
  QPointer<PresetsController> presetsController_;
  QPointer<PresetsViewController> presetsViewController_;
  std::function<QAction*(QMenu&)> exampleMenuAnswer_;
  bool syncing_ = false;
};

}  // namespace zuzara
