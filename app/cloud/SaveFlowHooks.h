// What the cloud save flow and the cut-plan upload ask of the rest of the
// application: the progress overlay, the cloud project tree, the save
// dialog, the main window and the application delegate's state. The
// application wires these hooks; an unset hook does nothing and answers
// false or empty. Also the one rule that turns a name from the user or the
// server into a file name that stays inside a private folder.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace zuzara {

// One progress overlay shown over the main window (brought to the front,
// the application activated). Each function may be unset.
struct OverlayHandle {
  std::function<void(const std::string& label)> setLabel;
  std::function<void()> fadeOut;  // fades out, then closes
  std::function<void()> close;    // ordered out and closed at once
};
// Shows a new overlay with the label and hands back its controls.
using ShowOverlay = std::function<OverlayHandle(const std::string& label)>;

// The cloud tree's reloads after a change: reloadFolder answers false for a
// folder without a node (a project's top folder), then the whole project is
// reloaded.
struct CloudTreeReload {
  std::function<bool(const std::string& folderID)> reloadFolder;
  std::function<void(const std::string& projectID)> reloadProject;
  // reloadFolder, or reloadProject when that answers false (or is unset).
  void reload(const std::string& folderID, const std::string& projectID) const;
};

// A cloud file of the tree, as the save flow reads it.
struct CloudFileInfo {
  std::string title;  // with its extension (".kvrd")
  std::string projectID;
  std::string folderID;
};

// The save dialog's answer, read after its modal run.
struct SaveDialogChoice {
  int status = 0;         // 0 cancelled, 1 confirmed
  std::string title;      // the title as typed, without ".kvrd"
  std::string projectID;  // the selected project
  std::string folderID;   // the selected folder
  // The existing file the user chose to update (picked in the tree, or
  // confirmed in the dialog's update question); empty for a new file.
  std::string itemID;
};

struct SaveFlowHooks {
  // ---- Application delegate ----
  std::function<bool()> isConnectionActive;
  std::function<std::string()> sessionType;  // "guest" or "user"
  std::function<std::string()> assetID;      // cloud file of the design; empty: none
  std::function<void(const std::string&)> setAssetID;
  std::function<std::string()> assetLocalPath;  // the design's file on this computer; empty: none
  std::function<void(const std::string&)> setAssetLocalPath;
  // True when the user has no cloud hub (the delegate has shown its alert).
  std::function<bool()> checkAndShowHubsError;

  // ---- Main window ----
  // Runs the sign-in window modally, then `done` once, signed in or not.
  std::function<void(std::function<void()> done)> signInWithCompletionBlock;
  std::function<void()> notifyDocumentChange;
  ShowOverlay showOverlay;

  // ---- Cloud file dialogs and tree ----
  // The save dialog, run modally. It only picks: the flow writes the design.
  std::function<SaveDialogChoice()> runSaveDialog;
  // The tree's file node of an identifier; nothing when the tree has none.
  std::function<std::optional<CloudFileInfo>(const std::string& id)> find;
  CloudTreeReload tree;
};

struct PlansUploadHooks {
  ShowOverlay showOverlay;
  CloudTreeReload tree;
  // The web address of the cloud hub site named in the success message.
  std::function<std::string()> hubSite;
  // Once per export that reached its end, after the final alert: true when
  // every plan file was uploaded.
  std::function<void(bool succeeded)> finished;
};

// A name reduced to a safe file base name: the characters
// \ / : * ? " < > | and control characters become "_", a name made only of
// dots or blanks (or an empty one) becomes "untitled", and the result is cut
// to at most 200 bytes of UTF-8 (room for a suffix and an extension). The
// result never names another folder.
QString safeBaseName(const QString& name);

}  // namespace zuzara
