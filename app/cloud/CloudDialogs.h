// The three modal cloud file dialogs, built in code: OpenDocumentDialog
// picks a design or mesh file, ExportPlansDialog the project or folder that
// receives a new folder of cut plans and its name, SaveDocumentDialog the
// folder and title of the design (or an existing design to update). The
// caller runs one with exec(), then reads `status` (0 cancelled, 1
// confirmed) and, for 1, the getters. The widgets carry the outlets'
// names as object names; every decision is CloudDialogPresenter's.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "app/cloud/CDMController.h"
#include "app/cloud/CloudDialogPresenter.h"
#include "app/cloud/ProjectsOutlineViewController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace zuzara {

// What the three dialogs share: the outline over the cloud tree, the
// status line, the confirming and cancel buttons, the optional title field.
class CloudDialog : public QDialog {
  Q_OBJECT
 public:
  ~CloudDialog() override;

  int status() const { return presenter_.status(); }
  QPushButton* cancelButton() const { return cancelButton_; }
  QTreeView* projectsView() const { return projectsView_; }
  ProjectsOutlineViewController* projectsController() const { return projectsController_; }
  CloudDialogPresenter& presenter() { return presenter_; }
  const CloudDialogPresenter& presenter() const { return presenter_; }

  QString getSelectedProjectID() const { return projectsController_->getSelectedProjectID(); }

  // The confirming button and cancel, as if pressed.
  void confirmButtonPressed();
  void cancelButtonPressed();
  // Escape and the window's close box cancel.
  void reject() override { cancelButtonPressed(); }

 protected:
  CloudDialog(CloudDialogPresenter::Kind kind, CDMController& cdm, CloudDialogHooks hooks, QWidget* parent);
  QPushButton* confirmButton() const { return confirmButton_; }
  QLineEdit* titleField() const { return titleField_; }
  QString titleText() const;

 private:
  void outlineViewSelectionChanged();
  void controlTextDidChange(const QString& text);
  void showState();
  void showStatus();
  void close(int status);

  CDMController& cdm_;
  CloudDialogPresenter presenter_;
  ProjectsOutlineViewController* projectsController_ = nullptr;
  QTreeView* projectsView_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLineEdit* titleField_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QObject statusObserver_;
  bool closed_ = false;
};

class OpenDocumentDialog : public CloudDialog {
  Q_OBJECT
 public:
  explicit OpenDocumentDialog(CDMController& cdm, CloudDialogHooks hooks = {}, QWidget* parent = nullptr);
  QPushButton* openButton() const { return confirmButton(); }
  void openButtonPressed() { confirmButtonPressed(); }
  QString getSelectedItemID() const { return presenter().selectedItemID(); }
  QString getSelectedItemName() const;
};

class ExportPlansDialog : public CloudDialog {
  Q_OBJECT
 public:
  explicit ExportPlansDialog(CDMController& cdm, CloudDialogHooks hooks = {}, QWidget* parent = nullptr);
  QPushButton* saveButton() const { return confirmButton(); }
  QLineEdit* folderTitle() const { return titleField(); }
  void saveButtonPressed() { confirmButtonPressed(); }
  QString getSelectedFolderID() const { return projectsController()->getSelectedFolderID(); }
  QString getTitle() const { return titleText(); }
};

class SaveDocumentDialog : public CloudDialog {
  Q_OBJECT
 public:
  explicit SaveDocumentDialog(CDMController& cdm, CloudDialogHooks hooks = {}, QWidget* parent = nullptr);
  QPushButton* saveButton() const { return confirmButton(); }
  QLineEdit* titleTextField() const { return titleField(); }
  void saveButtonPressed() { confirmButtonPressed(); }
  QString getSelectedFolderID() const { return projectsController()->getSelectedFolderID(); }
  QString getSelectedItemID() const { return presenter().selectedItemID(); }
  QString getTitle() const { return titleText(); }
  // The existing design the user agreed to update in the dialog's question.
  QString getUpdatedItemID() const { return presenter().updatedItemID(); }
};

// The dialogs run modally, for the commands that use them: the choice when
// the user confirmed, nothing when cancelled.
struct OpenDocumentChoice {
  QString itemID, projectID, itemName;
};
struct ExportPlansDialogChoice {
  QString title, folderID, projectID;
};
struct SaveDocumentChoice {
  // itemID: the design the user agreed to update, empty for a new file.
  QString title, projectID, folderID, itemID;
};
std::optional<OpenDocumentChoice> runOpenDocumentDialog(CDMController& cdm, const CloudDialogHooks& hooks,
                                                        QWidget* parent = nullptr);
std::optional<ExportPlansDialogChoice> runExportPlansDialog(CDMController& cdm, const CloudDialogHooks& hooks,
                                                            QWidget* parent = nullptr);
std::optional<SaveDocumentChoice> runSaveDocumentDialog(CDMController& cdm, const CloudDialogHooks& hooks,
                                                        QWidget* parent = nullptr);

}  // namespace zuzara
