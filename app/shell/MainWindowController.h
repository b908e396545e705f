// The one document window: the top bar across the top, below it a split
// view with the left panel (200 pixels) and the 3D view, the bottom bar
// floating at the view's foot and the progress strip at its head. The
// controller keeps the title in step with the engine's document, runs the
// first-launch hints and the usage-data question, accepts dropped design
// documents, drives sign-in and sign-out, and runs the file commands.
#pragma once

#include "app/shell/TopBarViewControllerLogic.h"  // kTopBarHeight

#include "app/shell/ShellRules.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSplitter;
class QTemporaryDir;
class QWidget;

namespace moravi {
class async_operation_t;
}

namespace zuzara {

class AppDelegate;
class MainWindow;
class OverlayWindowController;
class ProgressViewController;

// Fixed sizes of the window's parts, in pixels.
inline constexpr int kLeftPanelWidth = 200;
inline constexpr int kBottomBarHeight = 50;
inline constexpr int kProgressStripHeight = 32;

class MainWindowController : public QObject {
  Q_OBJECT
 public:
  explicit MainWindowController(AppDelegate& delegate);
  ~MainWindowController() override;

  // ---- Window and views ----
  QWidget* mainWindow() const;
  QWidget* openGLView() const { return openGLView_; }
  QWidget* leftPanelView() const { return leftPanelView_; }
  QWidget* bottomPanelView() const { return bottomPanelView_; }
  QWidget* galleryTopBar() const { return galleryTopBar_; }
  QWidget* progressView() const { return progressView_; }
  ProgressViewController* progressViewController() const { return progressViewController_.get(); }
  OverlayWindowController* overlayWindowController() const;

  // Where the application plugs the other parts' widgets; each fills its
  // container (the view replaces the placeholder "openGLView").
  void setTopBar(QWidget* topBar);
  void setLeftPanel(QWidget* leftPanel);
  void setBottomBar(QWidget* bottomBar);
  void setView(QWidget* view);

  // Lays the window out (first time), registers the document callbacks and
  // shows it.
  void showWindow();
  void makeMainWindow();
  // Runs the resize steps: bottom bar, top bar, left panel.
  void windowDidResize();
  void windowDidBecomeKey();

  // ---- Document ----
  std::optional<std::string> s_importName = std::string("untitled");  // nullopt: nil
  int exampleIndex = 0;
  bool tourGuideDidClose = false;
  std::string getFilename() const;
  void onDocumentStatusChanged();
  void notifyDocumentChange();
  void adjustToWidth(int width);
  void makeBottomBarHidden(bool hidden);
  void updateLeftControlsWithCurentStage();

  // ---- First launch and consent ----
  void startupTourguideCheck();
  void actOnInitialTourGuideClose();
  void showUsageDataAlert();
  void showTourGuide();
  void showHelp();
  void showAboutBox();
  void showAboutBoxWithDataCollectionSection();

  // ---- Sign-in ----
  void signIn();  // starts on the next turn of the event loop
  void signInWithCompletionBlock(const std::function<void()>& block);
  void signInForStackedWindow(QWidget* window);
  void signOut();
  void completeLogin();
  void onSignInButtonPressed() { signIn(); }
  void onSignOutButtonPressed() { signOut(); }

  // ---- Progress strip ----
  void showProgress(const QString& text);
  void stopProgress();
  void showMessage(const QString& text, unsigned type);

  // ---- File commands ----
  void openNewDocument();
  void openExampleShape(int index);
  void openFromMyProjects();
  void openFromMyComputer();
  void saveToMyProjects();
  void saveToMyComputer();
  void saveCopyToMyProjects();
  void saveCopyToMyComputer();
  void exportSlicedMeshSTL();
  void exportSlicedMeshOBJ();
  void threeDPrint();
  void exit();

  void onOpenNewDocument(int outcome);
  void onOpenExampleShape(int outcome);
  void onOpenFromMyProjects(int outcome);
  void onOpenFromMyComputer(int outcome);
  void onSavedToMyProjects(int outcome);
  void onExit(int outcome);

  void openAsset(const std::string& itemID, const std::string& projectID, const std::string& itemName);
  void onFoundStorageLocation(const std::string& location, const std::string& title, const std::string& itemID);
  void openDownloadedFile(const std::string& path, const std::string& itemID);
  // Imports under the "Importing..." overlay, run modally until the
  // operation's finalizer ends it.
  void asyncImport(const std::string& operationID, const std::optional<std::string>& assetID);
  void postImportSteps(bool success, const std::optional<std::string>& assetID);

  bool checkModelLoaded();
  bool documentEmpty();
  bool checkAndShowExportEmptySlicesError();
  bool checkAndShowSaveEmptySlicesError();
  void showOpenError();
  void showSaveError();
  void showConnectionError();
  void show3DPrintEmptyModelError();
  void show3DPrintNoQ3DPInstalledError();
  static std::string getNumberSuffix(int n) { return numberSuffix(n); }

  // The save-first question: a design with a technique and changes asks Save /
  // Don't Save / Cancel (Escape and the close box answer Cancel) and answers
  // once with 0 saved or nothing to save, 1 cancelled, 2 failed, 3 declined.
  // Save keeps the design where it lives: its file on this computer; else,
  // when `saveToCloud` is given and the design is not a file here, the
  // cloud; else a file the user names (proposed from the design's name).
  using SaveRun = std::function<void(std::function<void(int)> done)>;
  void askSaveFirst(const std::function<void(int)>& done, const SaveRun& saveToCloud = {});

  // Opens a design file as the current design (from the command line, a
  // drop, the desktop): it keeps its name and path for Save.
  bool openDesignFile(const std::string& path);

  // A long operation runs under the overlay; `cancel` stops it. A close of
  // the window meanwhile cancels it, and the window closes when it has
  // ended (operationEnded).
  void operationStarted(std::function<void()> cancel);
  void operationEnded();
  bool operationRunning() const { return bool(operationCancel_); }

  // The status strip follows the engine's background compute: a busy line
  // with Cancel while the parts of the design are being computed.
  void computeChanged();

  // The private folder of the 3D-print hand-off files (created 0700 when
  // missing). Default: under the user's application data.
  QString handOffFolder;
  // Starts the 3D-print program with its arguments, detached; false when
  // it did not start. Default: QProcess::startDetached.
  std::function<bool(const QString& program, const QStringList& arguments)> startProgram;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class MainWindow;
  void layoutWindow();
  void resizeBottomPanel();
  void resizetopbarView();
  void resizeLeftPanel();
  void placeFloatingViews();
  void saveFirst(const std::function<void(int)>& done);
  void recordCommand(const std::string& command, const std::string& data);
  TechniqueFlags techniqueFlags();
  void exportSlicedMesh(bool stl);
  void afterLocalSave(bool saved);
  void failCloudOpen();
  void restoreIdentity();
  void showUnavailableCloud();
  void runSignInNow(const std::function<void()>& after);
  bool windowShouldClose();
  std::string proposedDesignName() const;
  bool confirmedClose_ = false;
  std::function<void()> operationCancel_;
  bool closeWhenIdle_ = false;
  bool showingCompute_ = false;

  AppDelegate& delegate_;
  std::unique_ptr<MainWindow> window_;
  QSplitter* splitView_ = nullptr;
  QWidget* galleryTopBar_ = nullptr;
  QWidget* leftPanelView_ = nullptr;
  QWidget* openGLView_ = nullptr;
  QWidget* bottomPanelView_ = nullptr;
  QWidget* progressView_ = nullptr;
  std::unique_ptr<ProgressViewController> progressViewController_;
  QPointer<OverlayWindowController> overlayWindowController_;
  std::unique_ptr<QTemporaryDir> downloadFolder_;
  BottomBarNarrowing narrowing_;
  int narrowedBy_ = 0;
  bool laidOut_ = false;
  std::vector<int> documentCallbacks_;
  // The design's identity before a mesh import, put back when it fails.
  struct Identity {
    std::string assetID, assetLocalPath;
    std::optional<std::string> importName;
  };
  std::optional<Identity> beforeImport_;
};

}  // namespace zuzara
