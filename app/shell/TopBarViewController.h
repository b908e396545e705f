// The top bar across the main window: the logo that opens the File menu,
// the undo and redo buttons, the Help menu button, and the sign-in button
// for a guest or the account button with the user's name and avatar. Its
// menus are LPMenu windows. The bar decides nothing about documents or
// accounts itself: each command closes its menus and goes to a hook, which
// the lead wires to the main window controller.
//
// Every outlet is the objectName of its widget: the view "TopBarView",
// "signInButton", "signInView", "signOutView", "signOutButton",
// "userThumbView", "fileMenuButton" (the logo), the item views
// "fileMenuItems", ..., and the menus "fileMenu", ...; each menu item
// button is named after its action ("fileMenuNewPressed", ...).
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/TopBarViewControllerLogic.h"

class QAbstractButton;
class QImage;
class QLabel;
class QWidget;

namespace zuzara {

class LPMenu;
class TBLogoView;

// The commands the bar hands on (the delegate's protocol and what the bar
// reads elsewhere). Unset hooks do nothing.
struct TopBarHooks {
  std::function<void()> openNewDocument;
  std::function<void(int index)> openExampleShape;
  std::function<void()> openFromMyProjects, openFromMyComputer;
  std::function<void()> saveToMyProjects, saveToMyComputer;
  std::function<void()> saveCopyToMyProjects, saveCopyToMyComputer;
  std::function<void()> exportSlicedMeshSTL, exportSlicedMeshOBJ;
  std::function<void()> exit;
  std::function<void()> onSignInButtonPressed, onSignOutButtonPressed;
  std::function<void()> showAboutBox;
  std::function<void()> threeDPrint;  // part of the protocol; the bar never sends it
  // The main window controller's.
  std::function<void()> showTourGuide, showHelp;
  // The session: the delegate's session type ("guest" or "user") and the
  // user's record.
  std::function<std::string()> sessionType, accountName, accountThumb;
  // Loads the avatar picture; `done` receives it on the main thread.
  std::function<void(const std::string& url, std::function<void(const QImage&)> done)> loadImage;
  // Opens a web page in the browser (default: the desktop's browser).
  std::function<void(const std::string& url)> openUrl;
};

class TopBarViewController : public QObject {
  Q_OBJECT
 public:
  // `exampleTitles` are the items of the examples sub-menu; item i opens
  // example shape i.
  explicit TopBarViewController(std::vector<std::string> exampleTitles = {}, QObject* parent = nullptr);
  ~TopBarViewController() override;

  TopBarHooks& hooks() { return hooks_; }
  QWidget* view() const { return view_; }
  LPMenu* menu(TopBarMenu which) const { return menus_[static_cast<std::size_t>(which)].get(); }

  // The session display, after sign-in and sign-out.
  void updateForSession();
  void updateSignOutMenu() {}
  void resizeALLtopbarView() {}
  // Asks the engine whether the session is valid; when not, signs out and
  // asks to sign in again, and answers false.
  bool checkValidSessionAndSignOut();

  // The avatar page the account view shows now.
  const std::string& avatarPageShown() const { return avatarPage_; }

 public slots:
  void fileMenuPressed();
  void logoClicked();
  void fileOpenExamplePressed();
  void fileOpenPressed();
  void fileSavePressed();
  void fileSaveCopyPressed();
  void fileExportPressed();
  void signOutMenuButtonPressed();
  void helpMenuButtonPressed();

  void fileMenuNewPressed();
  void fileMenuOpenFromExamples(int tag);
  void fileMenuOpenFromMyProjects();
  void fileMenuOpenFromMyComputer();
  void fileMenuSaveToMyProjects();
  void fileMenuSaveToMyComputer();
  void fileMenuSaveCopyToMyProjects();
  void fileMenuSaveCopyToMyComputer();
  void fileMenuExportSlicedMeshAsOBJ();
  void fileMenuExportSlicedMeshAsSTL();
  void fileMenuExit();
  void helpMenuShowQuickStart();
  void helpMenuShowHelp();
  void helpMenuShowAbout();
  void helpMenuOpenSupportForum();
  void helpMenuOpenCorvanaWebsite();
  void onSignOutButtonPressed();
  void signInButtonPressed();
  void undoDocument();
  void redoDocument();
  // The undo and redo buttons enabled only when the design's history has a
  // step to undo or redo ("canUndoCurrentDocument", ...); the top bar asks
  // again whenever the framework raises "onUndoChanged".
  void updateUndoRedo();

 private:
  void buildView();
  void buildMenus(const std::vector<std::string>& exampleTitles);
  QWidget* itemView(TopBarMenu which, const std::vector<std::pair<std::string, QAbstractButton*>>& items);
  QAbstractButton* menuItem(const char* action, const std::string& title, int tag = 0);
  void openMenu(TopBarMenu which);
  void closeMenus(const std::vector<TopBarMenu>& which);
  void runCommand(TopBarCommand command, const std::function<void()>& hook);
  void openPage(const char* hostKey, const char* defaultHost, const char* path);

  TopBarHooks hooks_;
  QPointer<QWidget> view_;
  std::array<std::unique_ptr<LPMenu>, kTopBarMenuCount> menus_;
  TBLogoView* logo_ = nullptr;
  std::string avatarPage_;
};

}  // namespace zuzara
