// The save flow: saves the current design before a command replaces it
// (checkSaveDocument) or on the save commands (saveDocument), and answers
// the caller exactly once with an outcome code:
//   0 saved, or nothing to save; 1 cancelled; 2 failed; 3 declined.
//
// Where the design goes: a design that belongs to a cloud file gets a new
// version of that file; a design kept on this computer (and any design
// when no cloud is configured) is saved to its file here when the user is
// asked first; every other design goes to a new cloud file in the folder
// the user picks in the save dialog. A cloud save writes the design and
// its thumbnail into a private temporary folder (removed when the flow
// ends), creates a storage object, uploads the file's bytes, creates the
// item or version and reloads the folder in the cloud tree. A storage
// object left behind by a later failure is deleted again.
//
// Make one object per command with create(), then call one entry point.
// The object keeps itself alive through the requests it has started.
// Main thread only; the answer comes on the main thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/cloud/SaveFlowHooks.h"

class QTemporaryDir;

namespace zuzara {

class SaveUtil : public std::enable_shared_from_this<SaveUtil> {
 public:
  // The outcome codes.
  static constexpr int outcomeDone = 0;
  static constexpr int outcomeCancelled = 1;
  static constexpr int outcomeFailed = 2;
  static constexpr int outcomeDeclined = 3;
  // The size of the thumbnail saved with the design.
  static constexpr int kThumbSize = 512;

  using Receiver = std::function<void(int outcome)>;
  static std::shared_ptr<SaveUtil> create(SaveFlowHooks hooks, Receiver receiver);
  ~SaveUtil();
  SaveUtil(const SaveUtil&) = delete;
  SaveUtil& operator=(const SaveUtil&) = delete;

  // Asks "You have a modified document open. Do you want to save it?" when
  // the design is not empty and modified, then saves on "Yes".
  void checkSaveDocument();
  // Saves to the cloud without asking (nothing to do for an empty design).
  void saveDocument();

  // The design has no pipeline with an active technique.
  bool documentEmpty() const;
  // The design has unsaved changes.
  bool documentNeedSave() const;

  // The target of the cloud save, known once the flow has chosen it.
  const QString& saveTitle() const { return saveTitle_; }  // cloud title, with ".kvrd"
  const QString& objectID() const { return objectID_; }
  const QString& folderID() const { return folderID_; }
  const QString& projectID() const { return projectID_; }
  // The private folder of this flow while it runs; empty otherwise.
  QString temporaryFolder() const;

 private:
  SaveUtil(SaveFlowHooks hooks, Receiver receiver);

  // The steps, each started by the one before.
  void saveLocally();
  void showSaveDialogWithCheck();
  void saveCurrentDocument();
  bool writeDesign(const QString& baseName);
  void onSaveAsset();
  void onStorageLocationCreated(const QString& objectID);
  void onFileUploaded();
  void onVersionCreated(const QString& itemID);
  // Deletes the storage object created for this flow, then answers 2.
  void failAfterStorage();
  void sendToReceiver(int outcome);

  std::string assetID() const;
  bool isUserSession() const;

  SaveFlowHooks hooks_;
  Receiver receiver_;
  bool answered_ = false;
  OverlayHandle progress_;
  bool hasProgress_ = false;
  QString saveTitle_, objectID_, folderID_, projectID_;
  std::unique_ptr<QTemporaryDir> folder_;
  QString designPath_;  // the design file written for the upload
};

}  // namespace zuzara
