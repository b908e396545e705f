/*
 * Takes an export from the engine's plan files to a new cloud folder through a chain of
 * asynchronous calls. The upload first creates the folder, then starts one request per file; each
 * request runs its own steps and reports back to the export, which drops it once finished and ends
 * when none is left. The callbacks hold weak references, so waiting for an answer keeps nothing
 * alive, and an answer for a destroyed export does nothing. A stage guards the order: generate,
 * upload once, end once.
 */
#include "app/cloud/PlansUploader.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "app/cloud/LoginAPI.h"
#include "app/cloud/VendrixAPI.h"
#include "app/shell/Dialogs.h"
#include "moravi/moravi.h"

namespace zuzara {
namespace {

// Reports one plan file sends when all its steps succeed.
constexpr int kReportsPerFile = 3;
// A bound on the sheets looked for: the engine's page count is outside
// input to this loop.
constexpr int kMaxPlanFiles = 10000;

// Serial numbers of the requests, unique for the run of the application.
std::int64_t requestCount = 0;

void showMessage(const std::string& message, const std::string& info, AlertStyle style) {
  AlertRequest alert;
  alert.message = message;
  alert.informativeText = info;
  alert.buttons = {"OK"};
  alert.style = style;
  dialogs().runAlert(alert);
}

const char* const kCheckConnection = "Please check your internet connection and try again.";
const char* const kExportFailed = "Failed to export plans to Corvana Team.";

}  // namespace

// ---- One plan file ------------------------------------------------------------

PlanUploadRequest::PlanUploadRequest(QString filePath, QString projectID, QString folderID, StatusSink sink)
    : filePath_(std::move(filePath)),
      projectID_(std::move(projectID)),
      folderID_(std::move(folderID)),
      requestNumber_(requestCount++),
      sink_(std::move(sink)) {}

QString PlanUploadRequest::fileTitle() const { return QFileInfo(filePath_).fileName(); }

// A null or empty identifier counts as a failure, like a call that did not start. Nothing is in
// storage yet, so both report directly instead of through failWithStorage().
void PlanUploadRequest::startUpload() {
  std::weak_ptr<PlanUploadRequest> weak = weak_from_this();
  const bool started =
      VendrixAPI::createStorageLocation(projectID_, folderID_, fileTitle(), [weak](const std::optional<QString>& id) {
        auto self = weak.lock();
        if (!self) return;
        if (!id || id->isEmpty()) return self->sendStatus(false, "Failed to create storage.");
        self->onStorageLocationCreated(*id);
      });
  if (!started) sendStatus(false, "Token error.");
}

// The object now exists in storage, so the failures from here on go through failWithStorage(). The
// identifier is stored before the upload starts, because the cleanup and the version step read it
// from objectID_.
void PlanUploadRequest::onStorageLocationCreated(const QString& objectID) {
  sendStatus(true, objectID);
  objectID_ = objectID;
  std::weak_ptr<PlanUploadRequest> weak = weak_from_this();
  const bool started = VendrixAPI::uploadFileToStorage(objectID_, filePath_, [weak](bool uploaded) {
    auto self = weak.lock();
    if (!self) return;
    if (!uploaded) return self->failWithStorage("Failed to upload file.");
    self->onFileUploaded();
  });
  if (!started) failWithStorage("Token error.");
}

void PlanUploadRequest::onFileUploaded() {
  sendStatus(true, "File Uploaded");
  std::weak_ptr<PlanUploadRequest> weak = weak_from_this();
  const bool started = VendrixAPI::createVersionOfFile(
      objectID_, projectID_, folderID_, fileTitle(), [weak](const std::optional<QString>& itemID) {
        auto self = weak.lock();
        if (!self) return;
        if (!itemID || itemID->isEmpty()) return self->failWithStorage("Failed to create version of file.");
        self->onVersionCreated(*itemID);
      });
  if (!started) failWithStorage("Token error.");
}

// finished_ is set before the report, because the sink asks hasFinished() during that call. Set
// afterwards, the last file would stay listed and the export would not end.
void PlanUploadRequest::onVersionCreated(const QString& itemID) {
  finished_ = true;
  sendStatus(true, itemID);
}

void PlanUploadRequest::failWithStorage(const QString& message) {
  VendrixAPI::deleteStorageObject(objectID_, {});
  sendStatus(false, message);
}

// A false status finishes the request here, so callers need not set the flag. The sink may drop
// the request from the export's list during this call; the callback or the starting loop still
// holds a reference then.
void PlanUploadRequest::sendStatus(bool status, const QString& message) {
  if (!status) finished_ = true;
  if (sink_) sink_(*this, status, message);
}

// With two files `expected` is 6, so the first report gives 1 / 6 and shows 16%. A file that fails
// in its first or second step sends fewer than three reports, so such an export ends below 100%.
// An expected count of zero shows 0% instead of dividing by it.
std::string planUploadLabel(float received, int expected) {
  const float fraction = expected > 0 ? received / static_cast<float>(expected) : 0.0f;
  const int percent = static_cast<int>(fraction * 100.0f);  // truncated toward zero
  return "Uploading plans..." + std::to_string(percent) + "%";
}

// ---- One export -----------------------------------------------------------------

class PlansUpload : public std::enable_shared_from_this<PlansUpload> {
 public:
  explicit PlansUpload(PlansUploadHooks hooks) : hooks_(std::move(hooks)) {}

  bool generate(const std::string& type, const std::string& title);
  void upload(const std::string& folderID, const std::string& projectID, const std::string& newFolderTitle,
              std::function<void()> ended);
  bool canUpload() const { return stage_ == Stage::generated; }

  int numberOfFiles = 0;
  QString planFileExtn, plansFolderPath, title;

 private:
  enum class Stage { fresh, generated, uploading, ended };

  QString planPath(int index) const;
  void onNewFolderCreated(const QString& folderID);
  void onPlanUploadStatus(PlanUploadRequest& request, bool status);
  // Ends the export: closes the overlay, removes the private folder, shows
  // the alert, then reloads the tree when asked and calls `finished`.
  void end(bool succeeded, const std::string& message, const std::string& info, bool reloadTree);
  void closeProgress();

  PlansUploadHooks hooks_;
  Stage stage_ = Stage::fresh;
  // Owns the plan files on disk: resetting it deletes the folder with its contents, so it must
  // stay until the uploads have ended.
  std::unique_ptr<QTemporaryDir> folder_;
  QString projectID_, folderID_, createdFolderID_;
  std::vector<QString> existing_;  // the plan files found on disk
  std::vector<std::shared_ptr<PlanUploadRequest>> uploadRequests_;
  float numberOfMsgReceived_ = 0;
  bool uploadSucceeded_ = true;
  // True while onNewFolderCreated() starts the requests; it holds back the end that requests
  // failing at once would trigger.
  bool starting_ = false;
  OverlayHandle progress_;
  std::function<void()> ended_;
};

// The index counts from 0 and appears unless exactly one file is expected: the title Cuts with
// three png pages gives Cuts-0.png to Cuts-2.png, a single page gives Cuts.png. The names must
// match what the engine writes, because upload() skips a path that is not there.
QString PlansUpload::planPath(int index) const {
  if (numberOfFiles == 1) return QStringLiteral("%1/%2.%3").arg(plansFolderPath, title, planFileExtn);
  return QStringLiteral("%1/%2-%3.%4").arg(plansFolderPath, title).arg(index).arg(planFileExtn);
}

void PlansUpload::closeProgress() {
  if (progress_.fadeOut) progress_.fadeOut();
  if (progress_.close) progress_.close();
  progress_ = {};
}

bool PlansUpload::generate(const std::string& type, const std::string& planTitle) {
  stage_ = Stage::ended;  // until the plans are written
  if (!LoginAPI::isConfigured()) {
    showMessage(LoginAPI::notConfiguredMessage().toStdString(), "", AlertStyle::informational);
    if (hooks_.finished) hooks_.finished(false);
    return false;
  }
  if (hooks_.showOverlay) progress_ = hooks_.showOverlay("Generating plans...");
  title = safeBaseName(QString::fromStdString(planTitle));
  planFileExtn = safeBaseName(QString::fromStdString(type));
  folder_ = std::make_unique<QTemporaryDir>();
  plansFolderPath = folder_->isValid() ? folder_->path() : QString();
  bool written = false;
  // With an empty folder path the target would become a file at the file system's root, so the
  // engine is not called then.
  if (!plansFolderPath.isEmpty()) {
    const QString path = QStringLiteral("%1/%2.%3").arg(plansFolderPath, title, planFileExtn);
    written = moravi::dispatch::call("exportPlans", {path.toStdString(), 0}).bool_value();
  }
  // A pdf counts as one file. For other types the engine's count is limited: -1 becomes 0 and
  // 20000 becomes 10000. Zero still counts as generated, and upload() then ends with the alert
  // that there are no plans.
  const std::int64_t pages =
      type == "pdf" ? 1 : moravi::dispatch::call("fabPipelineNumberofPages").int_value();
  numberOfFiles = static_cast<int>(std::clamp<std::int64_t>(pages, 0, kMaxPlanFiles));
  closeProgress();
  if (!written) {
    folder_.reset();
    plansFolderPath.clear();
    showMessage(kExportFailed, "The cut plans could not be written.", AlertStyle::critical);
    if (hooks_.finished) hooks_.finished(false);
    return false;
  }
  stage_ = Stage::generated;
  return true;
}

void PlansUpload::upload(const std::string& folderID, const std::string& projectID,
                         const std::string& newFolderTitle, std::function<void()> ended) {
  // The stage and ended_ are set before the first check that can fail, since end() needs ended_ to
  // take the export off the running list.
  stage_ = Stage::uploading;
  ended_ = std::move(ended);
  projectID_ = QString::fromStdString(projectID);
  folderID_ = QString::fromStdString(folderID);
  // Only files that exist are uploaded and counted.
  for (int i = 0; i < numberOfFiles; ++i)
    if (QFileInfo(planPath(i)).isFile()) existing_.push_back(planPath(i));
  if (existing_.empty()) return end(false, kExportFailed, "There are no cut plans to upload.", false);
  if (hooks_.showOverlay) progress_ = hooks_.showOverlay("Creating folder...");
  std::weak_ptr<PlansUpload> weak = weak_from_this();
  const bool started = VendrixAPI::createFolderInProject(
      projectID_, folderID_, QString::fromStdString(newFolderTitle), [weak](const std::optional<QString>& id) {
        auto self = weak.lock();
        if (!self) return;
        if (!id || id->isEmpty()) return self->end(false, "Failed to create folder.", kCheckConnection, false);
        self->onNewFolderCreated(*id);
      });
  if (!started) end(false, "Failed to create folder.", kCheckConnection, false);
}

void PlansUpload::onNewFolderCreated(const QString& folderID) {
  createdFolderID_ = folderID;
  if (progress_.setLabel) progress_.setLabel("Uploading plans...0%");
  std::weak_ptr<PlansUpload> weak = weak_from_this();
  for (const QString& path : existing_)
    uploadRequests_.push_back(std::make_shared<PlanUploadRequest>(
        path, projectID_, createdFolderID_, [weak](PlanUploadRequest& request, bool status, const QString&) {
          if (auto self = weak.lock()) self->onPlanUploadStatus(request, status);
        }));
  // Every request is listed before the first starts: one that fails at
  // once must not leave the list empty while others are still to come.
  starting_ = true;
  // The loop runs over a copy because a request that fails at once is erased from uploadRequests_
  // inside startUpload(); the copy also keeps that request alive until the call returns.
  const auto requests = uploadRequests_;
  for (const auto& request : requests) request->startUpload();
  starting_ = false;
  if (uploadRequests_.empty()) end(uploadSucceeded_, "", "", true);
}

void PlansUpload::onPlanUploadStatus(PlanUploadRequest& request, bool status) {
  if (stage_ != Stage::uploading) return;
  // end() takes the export off the running list, which may hold its last owner; this reference
  // keeps the members valid until the method returns.
  auto keep = shared_from_this();
  uploadSucceeded_ = uploadSucceeded_ && status;
  if (request.hasFinished())
    std::erase_if(uploadRequests_, [&](const auto& r) { return r->requestNumber() == request.requestNumber(); });
  numberOfMsgReceived_ += 1;
  const int expected = kReportsPerFile * static_cast<int>(existing_.size());
  if (progress_.setLabel) progress_.setLabel(planUploadLabel(numberOfMsgReceived_, expected));
  if (uploadRequests_.empty() && !starting_) end(uploadSucceeded_, "", "", true);
}

// The stage changes before the alert and the hooks run, so a report or a second end arriving
// meanwhile changes nothing. An empty message means the uploads ran, and `succeeded` then picks
// the text. The uploader's own callback comes last, because it gives up the running list's
// reference.
void PlansUpload::end(bool succeeded, const std::string& message, const std::string& info, bool reloadTree) {
  if (stage_ == Stage::ended) return;
  stage_ = Stage::ended;
  auto keep = shared_from_this();
  closeProgress();
  folder_.reset();
  plansFolderPath.clear();
  if (!message.empty())
    showMessage(message, info, AlertStyle::critical);
  else if (succeeded)
    showMessage("Plans exported to Corvana Team successfully.",
                "You can view the plans on " + (hooks_.hubSite ? hooks_.hubSite() : std::string()) + ".",
                AlertStyle::informational);
  else
    showMessage(kExportFailed, kCheckConnection, AlertStyle::critical);
  if (reloadTree) hooks_.tree.reload(folderID_.toStdString(), projectID_.toStdString());
  if (hooks_.finished) hooks_.finished(succeeded);
  if (ended_) ended_();
}

// ---- The bottom bar's uploader ------------------------------------------------------

PlansUploader::PlansUploader(PlansUploadHooks hooks) : hooks_(std::move(hooks)) { resetData(); }

PlansUploader::~PlansUploader() = default;

// An export copies the hooks when it is created, so a change made through hooks() reaches only
// exports created afterwards. Replacing current_ does not stop an export that is still in
// running_.
void PlansUploader::resetData() { current_ = std::make_shared<PlansUpload>(hooks_); }

bool PlansUploader::generatePlansOfType(const std::string& type, const std::string& title, int /*unit*/) {
  current_ = std::make_shared<PlansUpload>(hooks_);
  return current_->generate(type, title);
}

void PlansUploader::uploadPlansToFolder(const std::string& folderID, const std::string& projectID,
                                        const std::string& newFolderTitle) {
  // running_ becomes a second owner, so the export survives when the next one replaces current_.
  // The entry is added before upload() is called, since that can end at once and remove it again.
  if (!current_ || !current_->canUpload()) return;
  running_.push_back(current_);
  // Used only for comparison. Capturing the shared pointer instead would make the export own
  // itself through ended_ and keep it from being released.
  PlansUpload* run = current_.get();
  current_->upload(folderID, projectID, newFolderTitle,
                   [this, run] { std::erase_if(running_, [run](const auto& r) { return r.get() == run; }); });
}

int PlansUploader::numberOfFiles() const { return current_ ? current_->numberOfFiles : 0; }
QString PlansUploader::plansFolderPath() const { return current_ ? current_->plansFolderPath : QString(); }
QString PlansUploader::planFileExtn() const { return current_ ? current_->planFileExtn : QString(); }
QString PlansUploader::title() const { return current_ ? current_->title : QString(); }

}  // namespace zuzara
