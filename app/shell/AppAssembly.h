// The whole application put together: the delegate and its main window, the
// top bar, both design panels, the 3D view, the menus and the auxiliary
// windows, with every hook between them wired. main() makes one; the
// application tests make one with private settings.
#pragma once

#include <memory>
#include <vector>

#include <QStringList>

class QSettings;

namespace moravi {
class view_t;
}

namespace zuzara {

class AppData;
class AppDelegate;
class CDMController;
class PlansUploader;
class UserData;
class BottomPanelViewController;
class HelpViewer;
class LeftPanelViewController;
class MainWindowController;
class MenuController;
class OverlayWindowController;
class TopBarViewController;

class AppAssembly {
 public:
  struct Options {
    QSettings* settings = nullptr;  // null: the user's settings
    bool monitorNetwork = true;     // follow the system's network state
  };
  AppAssembly();
  explicit AppAssembly(const Options& options);
  ~AppAssembly();
  AppAssembly(const AppAssembly&) = delete;
  AppAssembly& operator=(const AppAssembly&) = delete;

  // Starts the engine with the user's preset folder, its choosers and
  // alerts through the dialog service and its thumbnails from the 3D view.
  // The engine stops when the assembly goes.
  void startEngine(const QString& presetsFolder);

  // Finishes launching: the delegate's start-up, then each file named in
  // `arguments` (after the program name) opened as a design or imported.
  void launch(const QStringList& arguments);

  AppDelegate& delegate() { return *delegate_; }
  MainWindowController& window();
  TopBarViewController& topBar() { return *topBar_; }
  LeftPanelViewController& leftPanel() { return *leftPanel_; }
  BottomPanelViewController& bottomPanel() { return *bottomPanel_; }
  moravi::view_t& view() { return *view_; }
  // The overlay of the panels' long operations.
  OverlayWindowController& overlay() { return *overlay_; }

 private:
  void wire();
  void wireCloud();
  void wireCloudFiles();

  // The cloud records live as long as the delegate that points at them.
  std::unique_ptr<UserData> userData_;
  std::unique_ptr<AppData> appData_;
  std::unique_ptr<CDMController> cloudTree_;
  std::unique_ptr<PlansUploader> uploader_;
  std::unique_ptr<AppDelegate> delegate_;
  std::unique_ptr<MenuController> menus_;
  std::unique_ptr<TopBarViewController> topBar_;
  LeftPanelViewController* leftPanel_ = nullptr;      // owned by the window
  BottomPanelViewController* bottomPanel_ = nullptr;  // owned by the window
  moravi::view_t* view_ = nullptr;                    // owned by the window
  std::unique_ptr<HelpViewer> help_;
  OverlayWindowController* overlay_ = nullptr;  // owned by the window
  bool engineStarted_ = false;
  std::vector<int> callbacks_;  // framework events the assembly follows
};

}  // namespace zuzara
