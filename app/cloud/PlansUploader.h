// The cut-plan upload: the engine writes the current plans into a private
// temporary folder, a new cloud folder is made for them, and each plan file
// is uploaded in three steps (storage object, bytes, first version of a new
// file), each step one progress report. A progress overlay shows the share
// of reports received; when every file has ended, one final alert says
// whether all went up, and the parent folder is reloaded in the cloud tree.
//
// One uploader serves the bottom bar for every export: resetData, then
// generatePlansOfType, then (when that answered true) uploadPlansToFolder.
// An export ends exactly once, with one alert and one call of the
// `finished` hook: when its plans cannot be written, or else once its
// upload has ended (folder not created, no plan file found, or every file
// done, whatever failed). Exports still running when the uploader is
// destroyed end silently.
// An export still uploading when the next one starts goes on to its own
// end; the two never mix their reports. Main thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cloud/SaveFlowHooks.h"

namespace zuzara {

// One plan file's upload. Each step is started by the completion of the
// one before and reports to the sink: true for a step done, false for the
// failure that ends the request. A successful request reports three times.
class PlanUploadRequest : public std::enable_shared_from_this<PlanUploadRequest> {
 public:
  using StatusSink = std::function<void(PlanUploadRequest& request, bool status, const QString& message)>;
  PlanUploadRequest(QString filePath, QString projectID, QString folderID, StatusSink sink);

  // The first step; a call that cannot be started reports at once.
  void startUpload();

  bool hasFinished() const { return finished_; }
  std::int64_t requestNumber() const { return requestNumber_; }
  const QString& filePath() const { return filePath_; }
  const QString& projectID() const { return projectID_; }
  const QString& folderID() const { return folderID_; }
  const QString& objectID() const { return objectID_; }

 private:
  void onStorageLocationCreated(const QString& objectID);
  void onFileUploaded();
  void onVersionCreated(const QString& itemID);
  // A failure after the storage object exists: the object is deleted.
  void failWithStorage(const QString& message);
  void sendStatus(bool status, const QString& message);
  QString fileTitle() const;

  QString filePath_, projectID_, folderID_, objectID_;
  std::int64_t requestNumber_ = 0;
  bool finished_ = false;
  StatusSink sink_;
};

// The label of the upload overlay after `received` of `expected` reports.
std::string planUploadLabel(float received, int expected);

class PlansUpload;

class PlansUploader {
 public:
  explicit PlansUploader(PlansUploadHooks hooks = {});
  ~PlansUploader();
  PlansUploader(const PlansUploader&) = delete;
  PlansUploader& operator=(const PlansUploader&) = delete;

  PlansUploadHooks& hooks() { return hooks_; }

  // A fresh export: no files, nothing chosen.
  void resetData();
  // Writes the plan files of the type (the file extension, e.g. "pdf")
  // under the title into a new private folder; true when the engine wrote
  // them. The unit is not used. A failure is told to the user here.
  bool generatePlansOfType(const std::string& type, const std::string& title, int unit);
  // Creates the folder `newFolderTitle` under the parent folder and uploads
  // the plan files into it. Does nothing unless plans were just generated.
  void uploadPlansToFolder(const std::string& folderID, const std::string& projectID,
                           const std::string& newFolderTitle);

  // The current export.
  int numberOfFiles() const;     // plan files the engine was expected to write
  QString plansFolderPath() const;  // the private folder; empty once removed
  QString planFileExtn() const;
  QString title() const;
  // Exports still uploading.
  int uploadsInFlight() const { return static_cast<int>(running_.size()); }

 private:
  PlansUploadHooks hooks_;
  std::shared_ptr<PlansUpload> current_;
  std::vector<std::shared_ptr<PlansUpload>> running_;
};

}  // namespace zuzara
