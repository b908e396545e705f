// The file commands of the main window: new design, example shapes, open
// and save here or in the cloud, export of the sliced mesh, the 3D-print
// hand-off and exit. Commands that replace the design ask the save-first
// question; long imports run under the modal progress overlay.
#include "app/shell/AppDelegate.h"
#include "app/shell/Dialogs.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/OverlayWindowController.h"
#include "moravi/moravi.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>

namespace zuzara {
namespace {

using moravi::dispatch;
using moravi::value_t;

constexpr int kThumbSize = 512;  // pixels of the design's thumbnail

bool engineFlag(const char* name) { return dispatch::call(name).bool_value(); }
std::string engineText(const char* name) { return dispatch::call(name).string_value(); }

// Asks for a design path to save to, proposing `name` (a path or a plain
// name); empty when cancelled. Adds ".kvrd".
std::string chooseDesignPath(QWidget* parent, const std::string& name) {
  FileRequest request;
  request.title = "Save Design";
  request.fileName = name;
  request.suffixes = {"kvrd"};
  request.parent = parent;
  std::string path = dialogs().chooseFileToSave(request);
  // The test looks only at the text after the last dot, so "boat.kvrd" stays as it is while
  // "boat.v2" becomes "boat.v2.kvrd". An empty path means cancelled and must stay empty, since
  // callers test for that.
  if (!path.empty() && QFileInfo(QString::fromStdString(path)).suffix() != QLatin1String("kvrd")) path += ".kvrd";
  return path;
}

void informational(QWidget* sheet, const char* message, const char* text) {
  AlertRequest alert;
  alert.message = message;
  alert.informativeText = text;
  alert.sheetParent = sheet;
  dialogs().runAlert(alert);
}

}  // namespace

// ---- Save first ---------------------------------------------------------------

void MainWindowController::saveFirst(const std::function<void(int)>& done) {
  // A hook takes over the whole question and must itself call `done` with one of the save
  // outcomes. Commands put their remaining work into `done`, so nothing may rely on the answer
  // being there when this returns.
  if (delegate_.hooks().saveFirst)
    delegate_.hooks().saveFirst(done);
  else
    askSaveFirst(done);
}

std::string MainWindowController::proposedDesignName() const {
  // The design's own file, else a file beside the model it was made from,
  // named after it; "untitled.kvrd" only for a design without either.
  const std::string document = engineText("getCurrentDocumentFilename");
  if (!document.empty()) return document;
  // The import name is optional, and both an unset one and the literal "untitled" count as no
  // name.
  const std::string base = s_importName && *s_importName != "untitled" ? *s_importName : std::string();
  if (base.empty()) return "untitled.kvrd";
  const QFileInfo model(QString::fromStdString(base));
  const QString stem = model.completeBaseName().isEmpty() ? QStringLiteral("untitled") : model.completeBaseName();
  // An absolute "/models/boat.v2.stl" gives "/models/boat.v2.kvrd", because completeBaseName drops
  // only the last suffix. A plain "boat.stl" gives "boat.kvrd" without a folder, and ".stl", whose
  // base name is empty, gives "untitled.kvrd".
  const QString folder = model.isAbsolute() ? model.absolutePath() + QLatin1Char('/') : QString();
  return (folder + stem + QStringLiteral(".kvrd")).toStdString();
}

// Settles the unsaved changes and reports exactly one outcome through `done`, except that a cloud
// save receives `done` and reports for itself. An unchanged or empty design counts as saved
// without a question.
void MainWindowController::askSaveFirst(const std::function<void(int)>& done, const SaveRun& saveToCloud) {
  // A design without a technique holds nothing but its model's import.
  if (documentEmpty() || !engineFlag("hasCurrentDocumentBeenModified")) return done(saveDone);
  AlertRequest alert;
  alert.message = "You have a modified document open. Do you want to save it?";
  alert.informativeText = "Your changes will be lost if you don't save them.";
  alert.buttons = {"Save", "Don't Save", "Cancel"};
  alert.style = AlertStyle::warning;
  alert.sheetParent = mainWindow();
  const int answer = dialogs().runAlert(alert).button;
  // The answer is the index into the buttons above: 0 saves, 1 declines. Every other value counts
  // as Cancel, so an unexpected answer never lets the design be replaced.
  if (answer == 1) return done(saveDeclined);
  if (answer != 0) return done(saveCancelled);
  // A design is local when it has a file path and no cloud id. Such a design is saved to its file
  // even when a cloud save is offered; one that was never saved has neither and goes to the cloud
  // saver if there is one.
  const bool localFile = delegate_.assetID.empty() && !delegate_.assetLocalPath.empty();
  if (saveToCloud && !localFile) return saveToCloud(done);
  // A known path is written without asking again. Leaving the file dialog empty-handed is a
  // cancel, not a failed save, so no error follows from it.
  std::string path = delegate_.assetLocalPath;
  if (path.empty()) path = chooseDesignPath(mainWindow(), proposedDesignName());
  if (path.empty()) return done(saveCancelled);
  if (!dispatch::call("saveDocumentAsWithThumbSize", {path, kThumbSize, kThumbSize}).bool_value())
    return done(saveFailed);
  // The engine's own name for the file takes precedence over the requested path, which is only the
  // fallback when the engine reports none.
  const std::string saved = engineText("getCurrentDocumentFilename");
  delegate_.assetLocalPath = saved.empty() ? path : saved;
  s_importName = delegate_.assetLocalPath;
  onDocumentStatusChanged();
  done(saveDone);
}

// The design's identity (cloud id, local path, import name) changes only after the engine has
// opened the file, so a failed open leaves it untouched. The cloud id must go, or askSaveFirst
// would no longer treat the design as a local file.
bool MainWindowController::openDesignFile(const std::string& path) {
  if (!dispatch::call("openDocumentWithFilename", {path}).bool_value()) return false;
  const std::string opened = engineText("getCurrentDocumentFilename");
  delegate_.assetLocalPath = opened.empty() ? path : opened;
  delegate_.assetID.clear();
  s_importName = delegate_.assetLocalPath;
  onDocumentStatusChanged();
  return true;
}

// ---- Replacing the design -------------------------------------------------------

void MainWindowController::openNewDocument() {
  saveFirst([this](int outcome) { onOpenNewDocument(outcome); });
}

void MainWindowController::onOpenNewDocument(int outcome) {
  // afterSaveFirst turns the outcome into two separate decisions. The error is shown before the
  // proceed test, so it appears even when the command stops there.
  const AfterSaveFirst next = afterSaveFirst(outcome);
  if (next.showSaveError) showSaveError();
  if (!next.proceed) return;
  delegate_.assetID.clear();
  delegate_.assetLocalPath.clear();
  // An empty import name together with the cleared path makes proposedDesignName fall back to
  // "untitled.kvrd" once the engine reports no file either.
  s_importName = std::string();
  dispatch::call("newDocumentSkipConfirm");
  if (engineText("getCurrentTool") != "Fab" && delegate_.hooks().resetLeftPanel) delegate_.hooks().resetLeftPanel();
}

void MainWindowController::openExampleShape(int index) {
  // The callback receives only the save outcome, so the chosen index waits in a member until
  // onOpenExampleShape reads it.
  exampleIndex = index;
  saveFirst([this](int outcome) { onOpenExampleShape(outcome); });
}

void MainWindowController::onOpenExampleShape(int outcome) {
  const AfterSaveFirst next = afterSaveFirst(outcome);
  if (next.showSaveError) showSaveError();
  if (!next.proceed) return;
  const std::string path = dispatch::call("fabGetFormFilenameByIndex", {exampleIndex}).string_value();
  // An unknown example leaves the design on screen as it is.
  if (path.empty()) return showOpenError();
  delegate_.assetID.clear();
  delegate_.assetLocalPath.clear();
  // The import name is the shape's path, from which a later save derives its proposed file name.
  // The new document has to come before the import, which would otherwise be made into the old
  // design.
  s_importName = path;
  dispatch::call("newDocumentSkipConfirm");
  dispatch::call("fabImportFormByName", {path, true});
  dispatch::call("autoCamInitHomeCamera");
}

void MainWindowController::openFromMyComputer() {
  saveFirst([this](int outcome) { onOpenFromMyComputer(outcome); });
}

void MainWindowController::onOpenFromMyComputer(int outcome) {
  const AfterSaveFirst next = afterSaveFirst(outcome);
  if (next.showSaveError) showSaveError();
  // There is no early return here, unlike in the sibling commands: the status refresh at the end
  // has to run after a cancelled dialog and a failed open as well.
  if (next.proceed) {
    FileRequest request;
    request.title = "Open Design";
    request.suffixes = {"kvrd"};
    request.parent = mainWindow();
    const std::string path = dialogs().chooseFileToOpen(request);
    if (!path.empty()) {
      // The save question has been answered by now, hence the call that does not confirm again.
      // Path and cloud id change only on success, so after a failure they still describe the
      // design on screen.
      if (dispatch::call("openDocumentWithFilenameNoConfirm", {path}).bool_value()) {
        delegate_.assetLocalPath = engineText("getCurrentDocumentFilename");
        delegate_.assetID.clear();
        // The title names the opened design, not the model imported before.
        s_importName = getFilename();
        dispatch::call("autoCamInitHomeCamera");
      } else {
        showOpenError();
      }
    }
  }
  onDocumentStatusChanged();
}

void MainWindowController::exit() {
  saveFirst([this](int outcome) { onExit(outcome); });
}

void MainWindowController::onExit(int outcome) {
  const AfterSaveFirst next = afterSaveFirst(outcome);
  if (next.showSaveError) showSaveError();
  if (!next.proceed) return;
  // close() handles the close event before it returns, so the flag has to be set first.
  confirmedClose_ = true;
  mainWindow()->close();
}

// ---- Cloud open -------------------------------------------------------------

void MainWindowController::openFromMyProjects() {
  // The connection is tested before the save question, to spare the user a pointless one, and
  // again in onOpenFromMyProjects, because it may have dropped by the time the answer arrives.
  if (!delegate_.isConnectionActive) return showConnectionError();
  saveFirst([this](int outcome) { onOpenFromMyProjects(outcome); });
}

void MainWindowController::onOpenFromMyProjects(int outcome) {
  const AfterSaveFirst next = afterSaveFirst(outcome);
  if (next.showSaveError) showSaveError();
  if (!next.proceed) return;
  auto& hooks = delegate_.hooks();
  if (!delegate_.isConnectionActive) return showConnectionError();
  const bool authenticated = hooks.isAuthenticated && hooks.isAuthenticated();
  // A missing authentication hook counts as not signed in, and so does any session type other than
  // "user". The command ends with the sign-in and does not go on to the picker from here.
  if (!authenticated || delegate_.vendrixSessionType != "user") return signIn();
  if (delegate_.checkAndShowHubsError()) return;
  if (!hooks.pickCloudFile) return;
  const CloudPick pick = hooks.pickCloudFile();
  // Only status 1 carries a usable pick; every other status ends the command without a message.
  if (pick.status != 1) return;
  openAsset(pick.itemID, pick.projectID, pick.itemName);
}

// Common end for a cloud open that fails while locating or downloading the file. The overlay may
// be absent or already hidden, so it is faded out only while visible.
void MainWindowController::failCloudOpen() {
  if (overlayWindowController_ && overlayWindowController_->window()->isVisible()) overlayWindowController_->fadeOutWindow();
  showOpenError();
}

void MainWindowController::openAsset(const std::string& itemID, const std::string& projectID,
                                     const std::string& itemName) {
  // An overlay left from an earlier open is replaced. deleteLater destroys it only once control is
  // back in the event loop, so it cannot vanish in the middle of one of its own calls.
  if (overlayWindowController_) overlayWindowController_->deleteLater();
  overlayWindowController_ = new OverlayWindowController(mainWindow(), this);
  overlayWindowController_->setMessage(QStringLiteral("Fetching file info from Corvana Team..."));
  overlayWindowController_->showWindow();
  auto& hooks = delegate_.hooks();
  // The answer may come after this window is gone. The QPointer is null by then and the callback
  // does nothing; the id and name are captured by value because the references end with this call.
  QPointer<MainWindowController> self(this);
  const bool started =
      hooks.getStorageLocation &&
      hooks.getStorageLocation(itemID, projectID, [self, itemName, itemID](const std::string& location) {
        if (!self) return;
        if (location.empty()) return self->failCloudOpen();
        self->onFoundStorageLocation(location, itemName, itemID);
      });
  // False means the request was never started, and the failure is reported here. A hook that
  // returns false must therefore not call its callback too, or two outcomes would be handled.
  if (!started) failCloudOpen();
}

void MainWindowController::onFoundStorageLocation(const std::string& location, const std::string& title,
                                                  const std::string& itemID) {
  if (overlayWindowController_)
    overlayWindowController_->setMessage(QStringLiteral("Downloading file from Corvana Team..."));
  // The item's name becomes a plain file name in a private folder of this
  // download, created here so nothing else can be there under that name.
  downloadFolder_ = std::make_unique<QTemporaryDir>();
  // Filling the member also deletes the previous download's folder with its contents. The folder
  // has to be a member, since the download and the opening happen after this function has
  // returned.
  if (!downloadFolder_->isValid()) return failCloudOpen();
  const QString path = downloadFolder_->filePath(QString::fromStdString(safeFileName(title)));
  {
    // NewOnly makes the open fail if the name already exists. The block closes the empty file
    // again before the download hook is given its path.
    QFile reserve(path);
    if (!reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return failCloudOpen();
  }
  auto& hooks = delegate_.hooks();
  QPointer<MainWindowController> self(this);
  const std::string local = path.toStdString();
  const bool started = hooks.downloadFile && hooks.downloadFile(location, local, [self, local, itemID](bool written) {
                         if (!self) return;
                         if (!written) return self->failCloudOpen();
                         self->openDownloadedFile(local, itemID);
                       });
  if (!started) failCloudOpen();
}

void MainWindowController::openDownloadedFile(const std::string& path, const std::string& itemID) {
  if (overlayWindowController_) {
    overlayWindowController_->setMessage(QStringLiteral("File downloaded. Opening file..."));
    overlayWindowController_->fadeOutWindow();
  }
  if (path.empty()) return showOpenError();
  // Taken before anything changes, so that a rejected file or a failed import can put the old
  // identity back.
  const Identity before{delegate_.assetID, delegate_.assetLocalPath, s_importName};
  s_importName = path;
  if (QString::fromStdString(path).endsWith(QLatin1String(".kvrd"))) {
    // The packet is checked while the old design is still open. Only the import name has changed
    // so far, so it alone needs restoring.
    if (!dispatch::call("isValidPacketFile", {path}).bool_value()) {
      s_importName = before.importName;
      return showOpenError();
    }
    delegate_.assetID = itemID;
    // The downloaded copy is not recorded as the design's local file, so saveToMyComputer asks for
    // a place instead of writing straight into the temporary folder.
    delegate_.assetLocalPath.clear();
    dispatch::call("openDocumentWithFilenameNoConfirm", {path});
    dispatch::call("autoCamInitHomeCamera");
    return;
  }
  std::string operation;
  {
    // The import context covers only the start of the operation and ends with this block. An id
    // under which no operation is registered is treated like an empty one.
    moravi::context_t scope(moravi::context_t::import_start);
    operation = dispatch::call("fabImportFormByNameAsync", {path, true, 1}).string_value();
    if (operation.empty() || !moravi::get_async_operation(operation)) operation.clear();
  }
  if (operation.empty()) {
    s_importName = before.importName;
    return showOpenError();
  }
  // Stored only once there is an operation to wait for; from here on restoreIdentity can undo the
  // change. Without an asset id, postImportSteps sets no parent asset.
  beforeImport_ = before;
  asyncImport(operation, std::nullopt);
}

// Starts the operation and holds the caller in the overlay's modal run until the finalizer stops
// it. The finalizer then either restores the old identity or hands the result to postImportSteps.
// An operation that is missing or does not start ends in restoreIdentity and the open error.
void MainWindowController::asyncImport(const std::string& operationID, const std::optional<std::string>& assetID) {
  moravi::async_operation_t* operation = moravi::get_async_operation(operationID);
  if (!operation) {
    restoreIdentity();
    return showOpenError();
  }
  // The overlay lives in this frame: the finalizer only closes it and ends
  // the modal run, and the run returns here before it goes.
  auto overlay = std::make_unique<OverlayWindowController>(mainWindow());
  overlay->setMessage(QStringLiteral("Importing..."));
  // Both pointers turn null when their object is destroyed, so the finalizer can still complete
  // the operation after the overlay or the window has gone.
  QPointer<OverlayWindowController> guard(overlay.get());
  QPointer<MainWindowController> self(this);
  const bool started = operation->start_with_finalizer([self, guard, operation, operationID, assetID] {
    const bool success = operation->finalize_op();
    // A cancel counts only if the import did not succeed. When the cancel comes too late and the
    // import has finished, the new model is kept and the normal steps follow.
    if (!success && operation->was_cancelled()) {
      // Stopped by the user: the design stays as it was, nothing to report.
      if (guard) {
        guard->closeWindow();
        guard->stopModal();
      }
      QTimer::singleShot(0, [operationID] { moravi::forget_async_operation(operationID); });
      if (self) self->restoreIdentity();
      return;
    }
    if (guard) {
      guard->closeWindow();
      guard->stopModal();
    }
    // The operation is forgotten once its finalizer has returned.
    QTimer::singleShot(0, [operationID] { moravi::forget_async_operation(operationID); });
    if (self) self->postImportSteps(success, assetID);
  });
  // No finalizer is running in this case, so the operation can be forgotten at once instead of
  // from a timer.
  if (!started) {
    moravi::forget_async_operation(operationID);
    restoreIdentity();
    return showOpenError();
  }
  OverlayWindowController* shown = overlay.get();
  overlay->setCancel([operation] { operation->cancel(); });
  // The function handed over holds a plain pointer to the overlay. operationEnded has to follow
  // the modal run directly, while the overlay still exists.
  operationStarted([shown] { shown->cancel(); });
  overlay->runModal();
  operationEnded();
}

// Does nothing when no identity is stored. The stored one is used up, so a second call or a later
// import cannot bring back an outdated identity.
void MainWindowController::restoreIdentity() {
  if (!beforeImport_) return;
  delegate_.assetID = beforeImport_->assetID;
  delegate_.assetLocalPath = beforeImport_->assetLocalPath;
  s_importName = beforeImport_->importName;
  beforeImport_.reset();
}

void MainWindowController::postImportSteps(bool success, const std::optional<std::string>& assetID) {
  if (!success) {
    // The engine keeps the design it had; so does the window.
    dispatch::call("fabReportImportError");
    restoreIdentity();
    showOpenError();
    onDocumentStatusChanged();
    return;
  }
  // After a successful import the design is new and unsaved: the stored identity is dropped and
  // the cloud id, the local path and the engine's file name are cleared. The import name stays,
  // since proposedDesignName builds on it.
  beforeImport_.reset();
  delegate_.assetID.clear();
  delegate_.assetLocalPath.clear();
  dispatch::call("clearCurrentDocumentFilename");
  if (assetID) dispatch::call("fabSetParentAssetID", {*assetID});
  dispatch::call("eraseCurrentDocumentUndo");
  dispatch::call("autoCamInitHomeCamera");
}

// ---- Saving -------------------------------------------------------------------

void MainWindowController::recordCommand(const std::string& command, const std::string& data) {
  delegate_.recordEvent("app.command", {command, data, false});
}

void MainWindowController::saveToMyProjects() {
  // Without a model the command ends silently, while a missing technique shows an alert. The same
  // pair of checks guards all four save commands.
  if (!checkModelLoaded() || checkAndShowSaveEmptySlicesError()) return;
  if (!delegate_.hooks().saveToCloud) return showUnavailableCloud();
  delegate_.hooks().saveToCloud([this](int outcome) { onSavedToMyProjects(outcome); });
  recordCommand("saveToMyProjects", "Model Saved to Vendrix.");
}

void MainWindowController::saveCopyToMyProjects() {
  if (!checkModelLoaded() || checkAndShowSaveEmptySlicesError()) return;
  if (!delegate_.hooks().saveToCloud) return showUnavailableCloud();
  // Cleared before the hook runs, so that the save finds no cloud item recorded for this design.
  delegate_.assetID.clear();
  recordCommand("saveCopyToMyProjects", "Model Saved to Vendrix.");
  delegate_.hooks().saveToCloud([this](int outcome) { onSavedToMyProjects(outcome); });
}

// Only a failure is reported; a cancelled save passes without a message.
void MainWindowController::onSavedToMyProjects(int outcome) {
  if (outcome == saveFailed) showSaveError();
}

void MainWindowController::saveToMyComputer() {
  if (!checkModelLoaded() || checkAndShowSaveEmptySlicesError()) return;
  recordCommand("saveToMyComputer", "Model Saved to MyComputer.");
  std::string path = delegate_.assetLocalPath;
  if (path.empty()) path = chooseDesignPath(mainWindow(), proposedDesignName());
  if (path.empty()) return;
  afterLocalSave(dispatch::call("saveDocumentAsWithThumbSize", {path, kThumbSize, kThumbSize}).bool_value());
}

void MainWindowController::saveCopyToMyComputer() {
  if (!checkModelLoaded() || checkAndShowSaveEmptySlicesError()) return;
  delegate_.assetID.clear();
  recordCommand("saveCopyToMyComputer", "Model Saved to MyComputer.");
  // A copy asks for a path every time, even if the design has a file. After a successful save the
  // copy becomes the current file, so the next plain save goes there.
  const std::string path = chooseDesignPath(mainWindow(), proposedDesignName());
  if (path.empty()) return;
  afterLocalSave(dispatch::call("saveDocumentAsWithThumbSize", {path, kThumbSize, kThumbSize}).bool_value());
}

void MainWindowController::afterLocalSave(bool saved) {
  if (!saved) return showSaveError();
  // Title and local path both follow the name the engine reports after the save, which keeps the
  // three in agreement.
  s_importName = engineText("getCurrentDocumentFilename");
  delegate_.assetLocalPath = *s_importName;
  onDocumentStatusChanged();
}

// ---- Checks and alerts ----------------------------------------------------------

TechniqueFlags MainWindowController::techniqueFlags() {
  TechniqueFlags flags;
  flags.slicing = engineFlag("fabPipelineSlicingEnabled");
  flags.panels = engineFlag("fabPipelinePanelingEnabled");
  flags.threeDSlices = engineFlag("fabPipelineThreeDSlicingEnabled");
  return flags;
}

bool MainWindowController::checkModelLoaded() { return engineFlag("fabPipelineModelExists"); }

// A model without a technique still counts as empty, which is why askSaveFirst lets it be replaced
// without a question.
bool MainWindowController::documentEmpty() {
  const bool pipeline = engineFlag("fabPipelineExists");
  return !(pipeline && techniqueFlags().any());
}

// True means the command is blocked and the user has been told, the opposite sense of
// checkModelLoaded. Callers therefore combine the two as `!checkModelLoaded() ||
// checkAndShow...()`.
bool MainWindowController::checkAndShowExportEmptySlicesError() {
  if (techniqueFlags().any()) return false;
  informational(mainWindow(), "No construction technique selected.",
                "Please select construction technique before exporting output mesh.");
  return true;
}

bool MainWindowController::checkAndShowSaveEmptySlicesError() {
  if (techniqueFlags().any()) return false;
  informational(mainWindow(), "No construction technique selected.",
                "Please select construction technique before saving project.");
  return true;
}

void MainWindowController::showOpenError() {
  informational(mainWindow(), "Couldn't open project.", "Please try again later.");
}
void MainWindowController::showSaveError() {
  informational(mainWindow(), "Couldn't save project.", "Please try again later.");
}
void MainWindowController::showConnectionError() {
  informational(mainWindow(), "Failed to connect to server.", "Please try again later.");
}
void MainWindowController::show3DPrintEmptyModelError() {
  informational(mainWindow(), "No model loaded.", "Please load a model before 3D printing.");
}

void MainWindowController::show3DPrintNoQ3DPInstalledError() {
  const std::string site = delegate_.productSite();
  AlertRequest alert;
  alert.message = "Install Morvane Gelvo.";
  alert.informativeText = "Morvane Gelvo is needed to prepare and 3D print your models.\n\nYou can download and "
                          "install it from " + site + ".";
  alert.buttons = {"Download", "Cancel"};
  const int answer = dialogs().runAlert(alert).button;
  if (answer == 0) {
    qInfo() << "install";
    delegate_.openUrl(site + "/3dprint-install");
  } else if (answer == 1) {
    qInfo() << "don't install";
  } else {
    qInfo() << "other";
  }
}

// ---- Export ------------------------------------------------------------------

void MainWindowController::exportSlicedMesh(bool stl) {
  if (!checkModelLoaded() || checkAndShowExportEmptySlicesError()) return;
  // The active techniques and the format together choose the engine function. An empty name means
  // that none fits, and the engine is not called.
  const std::string function = sliceExportFunction(techniqueFlags(), stl);
  if (!function.empty()) dispatch::call(function);
  if (stl)
    recordCommand("exportSlicedMeshSTL", "STL Export.");
  else
    recordCommand("exportSlicedMeshOBJ", "OBJ Export.");
}

void MainWindowController::exportSlicedMeshSTL() { exportSlicedMesh(true); }
void MainWindowController::exportSlicedMeshOBJ() { exportSlicedMesh(false); }

// ---- 3D-print hand-off ------------------------------------------------------

void MainWindowController::threeDPrint() {
  if (!engineFlag("fabPipelineExists")) return show3DPrintEmptyModelError();
  recordCommand("threeDPrint", "3D Print.");

  // The program: an executable file named in the settings, of a version
  // that qualifies when one is given.
  QSettings& settings = delegate_.settings();
  const QString program = settings.value(kPrintProgramKey).toString();
  const QFileInfo programInfo(program);
  // The path must be absolute, so a bare program name in the settings is not accepted. Without a
  // version setting these file tests alone decide.
  bool qualifies = !program.isEmpty() && programInfo.isAbsolute() && programInfo.isFile() && programInfo.isExecutable();
  if (qualifies && settings.contains(kPrintProgramVersionKey))
    qualifies = printProgramVersionQualifies(settings.value(kPrintProgramVersionKey).toString().toStdString());
  if (!qualifies) return show3DPrintNoQ3DPInstalledError();

  // The hand-off file goes to a folder of this user only.
  QString folder = handOffFolder;
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/3dprint");
  // The permissions are set on every run, because mkpath also succeeds for a folder that already
  // exists and leaves its permissions as they were.
  if (!QDir().mkpath(folder) ||
      !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    return showMessage(QStringLiteral("Couldn't prepare the model for 3D printing."), 2);
  }
  // A fresh id for each hand-off keeps a new export from overwriting a file that an earlier launch
  // may still be reading.
  const QString base = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const value_t size = dispatch::call("getModelSize");
  const auto& xyz = size.list();
  // Dimensions missing from the engine's list are passed on as 0.
  const double x = xyz.size() > 0 ? xyz[0].double_value() : 0;
  const double y = xyz.size() > 1 ? xyz[1].double_value() : 0;
  const double z = xyz.size() > 2 ? xyz[2].double_value() : 0;
  dispatch::call("fabSTLExport", {base.toStdString(), x, y, z});
  const QString written = base + QStringLiteral(".stl");
  const QString handOff = written + QStringLiteral(".glvprt");
  // The export gets the base name without a suffix and its result is looked for under ".stl", then
  // renamed to end in ".stl.glvprt". If either step fails, a leftover ".stl" is removed; after a
  // success the file stays for the program to read.
  if (!QFile::exists(written) || !QFile::rename(written, handOff)) {
    QFile::remove(written);
    return showMessage(QStringLiteral("Couldn't prepare the model for 3D printing."), 2);
  }
  const bool launched = startProgram && startProgram(program, {handOff});
  // The logged code is derived from the launch result, 0 for started and -1 for not, and is not
  // the program's own exit code.
  qInfo().noquote() << QStringLiteral("Launched Gelvo with return code: %1").arg(launched ? 0 : -1);
  if (!launched) showMessage(QStringLiteral("Couldn't start the 3D-print program."), 2);
}

}  // namespace zuzara
