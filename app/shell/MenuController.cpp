/*
 * Builds the menu bar once and connects its items to the main window controller, while undo and
 * redo go straight to the engine's dispatcher. Each item carries an object name, and that name is
 * how action() finds it again later, also inside submenus. The undo and redo items are switched by
 * updateUndoRedo, which relies on both already existing. The controller passed in has to outlive
 * the menu, since the items call it directly.
 */
#include "app/shell/MenuController.h"

#include "app/shell/MainWindowController.h"
#include "moravi/moravi.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace zuzara {
namespace {

// The menu owns the action and is also the context of the connection, so the handler is
// disconnected when the menu is destroyed. An empty shortcut leaves the action without one.
template <typename Fn>
QAction* addItem(QMenu* menu, const char* name, const QString& title, Fn fn,
                 const QKeySequence& shortcut = QKeySequence()) {
  QAction* action = menu->addAction(title);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  QObject::connect(action, &QAction::triggered, menu, fn);
  return action;
}

}  // namespace

MenuController::MenuController(MainWindowController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  // Created without a parent, because the owner places it later; the destructor depends on this.
  menuBar_ = new QMenuBar;
  menuBar_->setObjectName("mainMenu");
  MainWindowController* c = &controller_;

  QMenu* file = menuBar_->addMenu(tr("&File"));
  file->setObjectName("fileMenu");
  addItem(file, "openNewDocument", tr("New"), [c] { c->openNewDocument(); }, QKeySequence::New);
  QMenu* examples = file->addMenu(tr("Open Example Shapes"));
  examples->setObjectName("fileExamplesMenu");
  for (int i = 0; i < kExampleShapeCount; ++i) {
    QAction* a = examples->addAction(tr("Example %1").arg(i + 1));
    // Names and data count from 0 while the titles count from 1: "Example 1" is openExampleShape0
    // and opens index 0.
    a->setObjectName(QStringLiteral("openExampleShape%1").arg(i));
    a->setData(i);
    connect(a, &QAction::triggered, this, [c, i] { c->openExampleShape(i); });
  }
  QMenu* open = file->addMenu(tr("Open"));
  open->setObjectName("fileOpenMenu");
  addItem(open, "openFromMyProjects", tr("From My Projects..."), [c] { c->openFromMyProjects(); });
  addItem(open, "openFromMyComputer", tr("From My Computer..."), [c] { c->openFromMyComputer(); }, QKeySequence::Open);
  QMenu* save = file->addMenu(tr("Save"));
  save->setObjectName("fileSaveMenu");
  addItem(save, "saveToMyProjects", tr("To My Projects"), [c] { c->saveToMyProjects(); });
  addItem(save, "saveToMyComputer", tr("To My Computer"), [c] { c->saveToMyComputer(); }, QKeySequence::Save);
  QMenu* saveCopy = file->addMenu(tr("Save a Copy"));
  saveCopy->setObjectName("fileSaveCopyMenu");
  addItem(saveCopy, "saveCopyToMyProjects", tr("To My Projects"), [c] { c->saveCopyToMyProjects(); });
  addItem(saveCopy, "saveCopyToMyComputer", tr("To My Computer..."), [c] { c->saveCopyToMyComputer(); });
  QMenu* exportMenu = file->addMenu(tr("Export Sliced Mesh"));
  exportMenu->setObjectName("fileExportMenu");
  addItem(exportMenu, "exportSlicedMeshSTL", tr("As STL"), [c] { c->exportSlicedMeshSTL(); });
  addItem(exportMenu, "exportSlicedMeshOBJ", tr("As OBJ"), [c] { c->exportSlicedMeshOBJ(); });
  addItem(file, "threeDPrint", tr("3D Print..."), [c] { c->threeDPrint(); });
  file->addSeparator();
  addItem(file, "exit", tr("Exit"), [c] { c->exit(); }, QKeySequence::Quit);

  QMenu* edit = menuBar_->addMenu(tr("&Edit"));
  edit->setObjectName("editMenu");
  addItem(edit, "undoCurrentDocument", tr("Undo"), [] { moravi::dispatch::call("undoCurrentDocument"); },
          QKeySequence::Undo);
  addItem(edit, "redoCurrentDocument", tr("Redo"), [] { moravi::dispatch::call("redoCurrentDocument"); },
          QKeySequence::Redo);
  // Must come after both items have been added, since it looks them up by name and uses the result
  // unchecked.
  updateUndoRedo();

  QMenu* help = menuBar_->addMenu(tr("&Help"));
  help->setObjectName("helpMenu");
  addItem(help, "showTourGuide", tr("Quick Start"), [c] { c->showTourGuide(); });
  addItem(help, "showHelp", tr("Help"), [c] { c->showHelp(); }, QKeySequence::HelpContents);
  addItem(help, "showAboutBox", tr("About Zuzara"), [this] { showAboutBox(); });
}

MenuController::~MenuController() {
  // Once placed in a window the bar belongs to that parent, and deleting it here as well would
  // destroy it twice.
  if (!menuBar_->parent()) delete menuBar_;
}

// The search covers nested menus too. An unknown name gives null, so a renamed item needs its
// callers changed with it.
QAction* MenuController::action(const char* name) const { return menuBar_->findChild<QAction*>(name); }

void MenuController::showAboutBox() { controller_.showAboutBox(); }

void MenuController::updateUndoRedo() {
  // Before the engine has started there is nothing to undo.
  const bool engine = moravi::dispatch::has_function("canUndoCurrentDocument");
  // The check for a registered function comes first, so the engine is not called before it has
  // started and both items stay disabled.
  action("undoCurrentDocument")->setEnabled(engine && moravi::dispatch::call("canUndoCurrentDocument").bool_value());
  action("redoCurrentDocument")->setEnabled(engine && moravi::dispatch::call("canRedoCurrentDocument").bool_value());
}

}  // namespace zuzara
