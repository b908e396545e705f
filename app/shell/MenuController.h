// The main menu: the file commands, the example shapes, undo and redo and
// the About box, each sent to the main window controller (undo and redo to
// the framework).
#pragma once

#include <QObject>

class QAction;
class QMenuBar;

namespace zuzara {

class MainWindowController;

// The number of built-in example shapes in the menu.
inline constexpr int kExampleShapeCount = 6;

class MenuController : public QObject {
  Q_OBJECT
 public:
  explicit MenuController(MainWindowController& controller, QObject* parent = nullptr);
  ~MenuController() override;

  // The menu bar (object name "mainMenu"); the owner places it.
  QMenuBar* menuBar() const { return menuBar_; }
  // The action of an item by its object name ("openNewDocument", ...).
  QAction* action(const char* name) const;

  void showAboutBox();
  // Undo and redo enabled only when the design's history has a step to
  // undo or redo.
  void updateUndoRedo();

 private:
  MainWindowController& controller_;
  QMenuBar* menuBar_ = nullptr;
};

}  // namespace zuzara
