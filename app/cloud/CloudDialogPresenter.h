// The decisions of the three cloud file dialogs (open a design or mesh,
// export cut plans into a new folder, save the design), without widgets:
// which button is enabled, what the title field shows, when a confirmation
// closes the dialog, the duplicate alerts, and the save dialog's temporary
// copy of the design. The dialogs feed it the outline's selection and the
// typing and show what it says.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/cloud/Node.h"

namespace zuzara {

// What the dialogs ask of the rest of the application (wired by the
// application; unset hooks do nothing and answer empty).
struct CloudDialogHooks {
  // The cloud file identifier of a model opened with its sidecar file.
  std::function<QString()> fileIDArg;
  // Makes the save flow update this item instead of creating a new file.
  std::function<void(const QString& itemID)> setAssetID;
  // Where the save dialog writes the design; unset: cloudTemporaryDirectory().
  std::function<QString()> temporaryDirectory;
  // Writes the design for the confirmed title in place of the dialog's own
  // temporary save (a save flow that writes the design itself sets it).
  std::function<void(const QString& title)> saveDocument;
};

// A folder of this process that only this user can read, removed at exit:
// the save dialog's design and thumbnail are written there.
QString cloudTemporaryDirectory();

class CloudDialogPresenter {
 public:
  enum class Kind { open, exportPlans, save };
  static constexpr int kThumbSize = 512;  // pixels of the saved design's thumbnail

  explicit CloudDialogPresenter(Kind kind, CloudDialogHooks hooks = {});

  Kind kind() const { return kind_; }
  // The extensions the dialog's outline accepts.
  static QStringList filterFor(Kind kind);

  // The outline's selection changed (null: nothing selected).
  void selectionChanged(const Node::Ptr& node);
  // The user typed in the title field.
  void titleEdited(const QString& text);
  // The confirming button: true when the dialog closes with status 1; false
  // when it stays open (a duplicate alert, or the button was not enabled).
  bool confirm();
  void cancel();

  int status() const { return status_; }
  bool confirmEnabled() const { return confirmEnabled_; }
  const QString& title() const { return title_; }  // the title field's text
  const QString& selectedItemID() const { return selectedItemID_; }
  const Node::Ptr& selectedNode() const { return selected_; }
  // The existing design the user agreed to update; empty for a new file.
  const QString& updatedItemID() const { return updatedItemID_; }
  // The design file the save dialog wrote; empty when none.
  const QString& savedDocumentPath() const { return savedDocumentPath_; }

  // The title as the save dialog shows it: a ".kvrd" extension (any case)
  // removed.
  static QString shownTitle(const QString& title);
  // The local file name for a title: \ / : * ? " < > | become "_".
  static QString localFileName(const QString& title);

 private:
  bool confirmExport();
  bool confirmSave();
  void saveDocument();
  void renderThumbnail(const QString& directory);
  void updateSaveButton() { confirmEnabled_ = !title_.isEmpty(); }

  const Kind kind_;
  CloudDialogHooks hooks_;
  int status_ = 0;
  bool confirmEnabled_ = false;
  QString title_;
  QString selectedItemID_;
  Node::Ptr selected_;
  QString savedDocumentPath_;
  QString updatedItemID_;
};

}  // namespace zuzara
