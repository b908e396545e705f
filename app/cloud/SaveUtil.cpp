/*
 * Runs one save as a chain of steps, each of which either starts the next or ends the flow through
 * sendToReceiver. The early steps pick the target and write the design to disk; the requests after
 * them go through VendrixAPI, whose callbacks hold a shared pointer to this object. Title, IDs and
 * temporary folder are members that later steps read, so they must be set in step order. Once a
 * storage object exists, a failure goes through failAfterStorage instead of being answered
 * directly.
 */
#include "app/cloud/SaveUtil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include "app/cloud/LoginAPI.h"
#include "app/cloud/VendrixAPI.h"
#include "app/shell/Dialogs.h"
#include "moravi/moravi.h"

namespace zuzara {
namespace {

const QString kDesignExtension = QStringLiteral(".kvrd");

bool engineFlag(const char* name) { return moravi::dispatch::call(name).bool_value(); }

std::string text(const std::function<std::string()>& hook) { return hook ? hook() : std::string(); }

// The cloud title without its design extension (any letter case).
QString withoutDesignExtension(const QString& title) {
  // Dropping the five characters of the extension turns "Chair.KVRD" into "Chair"; a title without
  // it comes back unchanged.
  return title.endsWith(kDesignExtension, Qt::CaseInsensitive) ? title.chopped(kDesignExtension.size()) : title;
}

}  // namespace

// The constructor is private, so std::make_shared could not call it; a shared_ptr must own the
// object because later steps call shared_from_this.
std::shared_ptr<SaveUtil> SaveUtil::create(SaveFlowHooks hooks, Receiver receiver) {
  return std::shared_ptr<SaveUtil>(new SaveUtil(std::move(hooks), std::move(receiver)));
}

SaveUtil::SaveUtil(SaveFlowHooks hooks, Receiver receiver)
    : hooks_(std::move(hooks)), receiver_(std::move(receiver)) {}

// Defined here, where QTemporaryDir is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete the folder.
SaveUtil::~SaveUtil() = default;

QString SaveUtil::temporaryFolder() const { return folder_ ? folder_->path() : QString(); }

std::string SaveUtil::assetID() const { return text(hooks_.assetID); }

bool SaveUtil::isUserSession() const { return LoginAPI::isAuthenticated() && text(hooks_.sessionType) == "user"; }

bool SaveUtil::documentEmpty() const {
  // All four are asked, always in this order.
  const bool pipeline = engineFlag("fabPipelineExists");
  // Separate locals keep && and || from skipping a call. With a pipeline and only paneling on, the
  // result is false; without a pipeline it is true whatever the others say.
  const bool slicing = engineFlag("fabPipelineSlicingEnabled");
  const bool panels = engineFlag("fabPipelinePanelingEnabled");
  const bool threeD = engineFlag("fabPipelineThreeDSlicingEnabled");
  return !(pipeline && (slicing || panels || threeD));
}

bool SaveUtil::documentNeedSave() const { return engineFlag("hasCurrentDocumentBeenModified"); }

// ---- Entry points ---------------------------------------------------------------

void SaveUtil::checkSaveDocument() {
  if (documentEmpty() || !documentNeedSave()) return sendToReceiver(outcomeDone);
  AlertRequest question;
  question.message = "You have a modified document open. Do you want to save it?";
  question.buttons = {"Yes", "No"};
  question.style = AlertStyle::warning;
  if (dialogs().runAlert(question).button != 0) return sendToReceiver(outcomeDeclined);
  // A design kept on this computer is saved to its file there, and so is
  // every design when there is no cloud to save to.
  const bool localFile = assetID().empty() && !text(hooks_.assetLocalPath).empty();
  if (localFile || !LoginAPI::isConfigured()) return saveLocally();
  showSaveDialogWithCheck();
}

void SaveUtil::saveDocument() {
  // Unlike checkSaveDocument, this does not ask whether the design was modified, so an unchanged
  // design is saved as well.
  if (documentEmpty()) return sendToReceiver(outcomeDone);
  if (!LoginAPI::isConfigured()) {
    AlertRequest alert;
    alert.message = LoginAPI::notConfiguredMessage().toStdString();
    dialogs().runAlert(alert);
    return sendToReceiver(outcomeCancelled);
  }
  showSaveDialogWithCheck();
}

// ---- Local save -----------------------------------------------------------------

void SaveUtil::saveLocally() {
  QString path = QString::fromStdString(text(hooks_.assetLocalPath));
  if (path.isEmpty()) {
    FileRequest request;
    request.title = "Save Design";
    request.fileName = "untitled.kvrd";
    request.suffixes = {"kvrd"};
    path = QString::fromStdString(dialogs().chooseFileToSave(request));
    if (path.isEmpty()) return sendToReceiver(outcomeCancelled);
    // A chosen "part.v2" has the suffix "v2" and becomes "part.v2.kvrd".
    if (QFileInfo(path).suffix() != QLatin1String("kvrd")) path += kDesignExtension;
  }
  if (!moravi::dispatch::call("saveDocumentAsWithThumbSize", {path.toStdString(), kThumbSize, kThumbSize})
           .bool_value())
    return sendToReceiver(outcomeFailed);
  // The engine's own file name is preferred, with the requested path as the fallback when it
  // reports none.
  const std::string saved = moravi::dispatch::call("getCurrentDocumentFilename").string_value();
  if (hooks_.setAssetLocalPath) hooks_.setAssetLocalPath(saved.empty() ? path.toStdString() : saved);
  sendToReceiver(outcomeDone);
}

// ---- Cloud save -----------------------------------------------------------------

void SaveUtil::showSaveDialogWithCheck() {
  if (!hooks_.isConnectionActive || !hooks_.isConnectionActive()) return sendToReceiver(outcomeFailed);
  if (isUserSession()) return saveCurrentDocument();
  if (!hooks_.signInWithCompletionBlock) return sendToReceiver(outcomeCancelled);
  // A sign-in that ends without a signed-in user cancels the save.
  auto self = shared_from_this();
  // The captured pointer keeps the flow alive while the sign-in runs, and the answered_ test stops
  // a late call from starting a save after the answer has gone out.
  hooks_.signInWithCompletionBlock([self] {
    if (self->answered_) return;
    if (self->isUserSession())
      self->saveCurrentDocument();
    else
      self->sendToReceiver(outcomeCancelled);
  });
}

void SaveUtil::saveCurrentDocument() {
  const std::string asset = assetID();
  QString baseName;
  if (asset.empty()) {
    if (hooks_.checkAndShowHubsError && hooks_.checkAndShowHubsError()) return sendToReceiver(outcomeCancelled);
    if (!hooks_.runSaveDialog) return sendToReceiver(outcomeFailed);
    const SaveDialogChoice choice = hooks_.runSaveDialog();
    if (choice.status != 1) return sendToReceiver(outcomeCancelled);
    projectID_ = QString::fromStdString(choice.projectID);
    folderID_ = QString::fromStdString(choice.folderID);
    // onFileUploaded reads the asset ID again, so setting it here is what makes the upload a new
    // version of the picked file instead of a new item.
    if (!choice.itemID.empty() && hooks_.setAssetID) hooks_.setAssetID(choice.itemID);
    const QString title = QString::fromStdString(choice.title);
    saveTitle_ = title + kDesignExtension;
    baseName = title;
  } else {
    const std::optional<CloudFileInfo> node = hooks_.find ? hooks_.find(asset) : std::nullopt;
    if (!node) return sendToReceiver(outcomeFailed);
    saveTitle_ = QString::fromStdString(node->title);
    projectID_ = QString::fromStdString(node->projectID);
    folderID_ = QString::fromStdString(node->folderID);
    baseName = withoutDesignExtension(saveTitle_);
  }
  // Only the local file name is changed: a title "A/B" is written as "A_B.kvrd" while saveTitle_
  // keeps "A/B.kvrd" for the cloud.
  if (!writeDesign(safeBaseName(baseName))) return sendToReceiver(outcomeFailed);
  onSaveAsset();
}

// The design and its thumbnail go into this flow's private folder; the
// design file is what gets uploaded.
bool SaveUtil::writeDesign(const QString& baseName) {
  folder_ = std::make_unique<QTemporaryDir>();
  if (!folder_->isValid()) return false;
  designPath_ = folder_->filePath(baseName + kDesignExtension);
  const bool saved =
      moravi::dispatch::call("saveDocumentAsWithThumbSize", {designPath_.toStdString(), kThumbSize, kThumbSize})
          .bool_value();
  if (!saved || !QFileInfo(designPath_).isFile()) return false;
  // The result is not checked: the upload sends only the design file, so a missing thumbnail does
  // not stop the save.
  moravi::dispatch::call("readThumbnail",
                         {designPath_.toStdString(), folder_->filePath(baseName + ".png").toStdString()});
  return true;
}

void SaveUtil::onSaveAsset() {
  if (hooks_.showOverlay) {
    progress_ = hooks_.showOverlay("Saving to Corvana Team...");
    hasProgress_ = true;
  }
  auto self = shared_from_this();
  const bool started =
      VendrixAPI::createStorageLocation(projectID_, folderID_, saveTitle_, [self](const std::optional<QString>& id) {
        if (!id || id->isEmpty()) return self->sendToReceiver(outcomeFailed);
        self->onStorageLocationCreated(*id);
      });
  // No storage object is known yet, so there is nothing to delete and the failure is answered
  // directly.
  if (!started) sendToReceiver(outcomeFailed);
}

void SaveUtil::onStorageLocationCreated(const QString& objectID) {
  // Stored first because onFileUploaded and failAfterStorage both read objectID_.
  objectID_ = objectID;
  if (progress_.setLabel) progress_.setLabel("Uploading file...");
  auto self = shared_from_this();
  const bool started = VendrixAPI::uploadFileToStorage(objectID_, designPath_, [self](bool uploaded) {
    if (uploaded)
      self->onFileUploaded();
    else
      self->failAfterStorage();
  });
  if (!started) failAfterStorage();
}

void SaveUtil::onFileUploaded() {
  auto self = shared_from_this();
  IdBlock done = [self](const std::optional<QString>& itemID) {
    if (!itemID || itemID->isEmpty()) return self->failAfterStorage();
    self->onVersionCreated(*itemID);
  };
  const std::string asset = assetID();
  const bool started =
      asset.empty()
          ? VendrixAPI::createVersionOfFile(objectID_, projectID_, folderID_, saveTitle_, std::move(done))
          : VendrixAPI::updateVersionOfFile(QString::fromStdString(asset), objectID_, projectID_, saveTitle_,
                                            std::move(done));
  if (!started) failAfterStorage();
}

void SaveUtil::onVersionCreated(const QString& itemID) {
  // The saved file becomes the design's before the caller hears: a caller
  // that replaces the design clears it, and that must stay cleared.
  if (hooks_.setAssetID) hooks_.setAssetID(itemID.toStdString());
  // Answering removes the temporary folder but leaves the overlay open on success, so the label
  // and fade-out below still have something to act on.
  sendToReceiver(outcomeDone);
  if (progress_.setLabel) progress_.setLabel("Saved to Corvana Team");
  hooks_.tree.reload(folderID_.toStdString(), projectID_.toStdString());
  if (hooks_.notifyDocumentChange) hooks_.notifyDocumentChange();
  if (progress_.fadeOut) progress_.fadeOut();
}

void SaveUtil::failAfterStorage() {
  // No item refers to the object: remove it rather than leave it behind.
  VendrixAPI::deleteStorageObject(objectID_, {});
  sendToReceiver(outcomeFailed);
}

void SaveUtil::sendToReceiver(int outcome) {
  if (answered_) return;
  // Set before the receiver runs, so a call that comes back in from it returns at once. The folder
  // is removed before that too, so the receiver cannot use the design file in it.
  answered_ = true;
  folder_.reset();
  if (receiver_) receiver_(outcome);
  // Other outcomes need no closing here: a cancelled flow has not opened an overlay, and success
  // fades it out in onVersionCreated.
  if (outcome == outcomeFailed && hasProgress_ && progress_.close) progress_.close();
}

}  // namespace zuzara
