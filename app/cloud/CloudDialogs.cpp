#include "app/cloud/CloudDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace zuzara {
namespace {

using Kind = CloudDialogPresenter::Kind;

QString windowTitleFor(Kind kind) {
  switch (kind) {
    case Kind::open: return QStringLiteral("Open from Cloud");
    case Kind::exportPlans: return QStringLiteral("Export Plans to Cloud");
    case Kind::save: return QStringLiteral("Save to Cloud");
  }
  return {};
}

}  // namespace

CloudDialog::CloudDialog(Kind kind, CDMController& cdm, CloudDialogHooks hooks, QWidget* parent)
    : QDialog(parent), cdm_(cdm), presenter_(kind, hooks) {
  setObjectName(kind == Kind::open   ? "OpenDocumentDialog"
                : kind == Kind::save ? "SaveDocumentDialog"
                                     : "ExportPlansDialog");
  setWindowTitle(windowTitleFor(kind));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("statusLabel");
  statusLabel_->setTextFormat(Qt::PlainText);
  layout->addWidget(statusLabel_);
  projectsView_ = new QTreeView(this);
  projectsView_->setObjectName("projectsView");
  projectsView_->setUniformRowHeights(true);
  layout->addWidget(projectsView_, 1);
  if (kind != Kind::open) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(kind == Kind::save ? QStringLiteral("Title:") : QStringLiteral("New folder:"), this));
    titleField_ = new QLineEdit(this);
    titleField_->setObjectName(kind == Kind::save ? "titleTextField" : "folderTitle");
    row->addWidget(titleField_, 1);
    layout->addLayout(row);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setObjectName("cancelButton");
  confirmButton_ = new QPushButton(kind == Kind::open ? QStringLiteral("Open") : QStringLiteral("Save"), this);
  confirmButton_->setObjectName(kind == Kind::open ? "openButton" : "saveButton");
  confirmButton_->setDefault(true);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(confirmButton_);
  layout->addLayout(buttons);

  // The outline, its filter, and the tree's changes until the dialog closes.
  projectsController_ = new ProjectsOutlineViewController(cdm_, this);
  projectsController_->setFilters(CloudDialogPresenter::filterFor(kind));
  projectsController_->initWithProjectsView(projectsView_);
  projectsView_->header()->setStretchLastSection(false);
  projectsView_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  projectsController_->startObserving();
  cdm_.addObserver(&statusObserver_, [this](const CDMNotification&) { showStatus(); });
  if (kind != Kind::open && hooks.fileIDArg) projectsController_->selectWithID(hooks.fileIDArg(), true);

  connect(projectsController_, &ProjectsOutlineViewController::selectionChanged, this,
          &CloudDialog::outlineViewSelectionChanged);
  if (titleField_) connect(titleField_, &QLineEdit::textEdited, this, &CloudDialog::controlTextDidChange);
  connect(confirmButton_, &QPushButton::clicked, this, &CloudDialog::confirmButtonPressed);
  connect(cancelButton_, &QPushButton::clicked, this, &CloudDialog::cancelButtonPressed);
  outlineViewSelectionChanged();
  showStatus();
  resize(560, 420);
}

CloudDialog::~CloudDialog() {
  cdm_.removeObserver(&statusObserver_);
  projectsController_->stopObserving();
}

QString CloudDialog::titleText() const { return titleField_ ? titleField_->text() : QString(); }

void CloudDialog::outlineViewSelectionChanged() {
  if (closed_) return;
  presenter_.selectionChanged(projectsController_->getSelectedItem());
  showState();
}

void CloudDialog::controlTextDidChange(const QString& text) {
  if (closed_) return;
  presenter_.titleEdited(text);
  showState();
}

void CloudDialog::showState() {
  confirmButton_->setEnabled(presenter_.confirmEnabled());
  if (titleField_ && titleField_->text() != presenter_.title()) titleField_->setText(presenter_.title());
}

void CloudDialog::showStatus() {
  const QString text = cdm_.statusText();
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
}

void CloudDialog::confirmButtonPressed() {
  if (!closed_ && presenter_.confirm()) close(1);
}

void CloudDialog::cancelButtonPressed() {
  if (closed_) return;
  presenter_.cancel();
  close(0);
}

// Ends the modal run and stops following the tree and the selection.
void CloudDialog::close(int status) {
  closed_ = true;
  projectsController_->stopObserving();
  cdm_.removeObserver(&statusObserver_);
  disconnect(projectsController_, nullptr, this, nullptr);
  done(status == 1 ? QDialog::Accepted : QDialog::Rejected);
}

OpenDocumentDialog::OpenDocumentDialog(CDMController& cdm, CloudDialogHooks hooks, QWidget* parent)
    : CloudDialog(Kind::open, cdm, std::move(hooks), parent) {}

QString OpenDocumentDialog::getSelectedItemName() const {
  const Node::Ptr node = projectsController()->getSelectedItem();
  return node ? node->title() : QString();
}

ExportPlansDialog::ExportPlansDialog(CDMController& cdm, CloudDialogHooks hooks, QWidget* parent)
    : CloudDialog(Kind::exportPlans, cdm, std::move(hooks), parent) {}

SaveDocumentDialog::SaveDocumentDialog(CDMController& cdm, CloudDialogHooks hooks, QWidget* parent)
    : CloudDialog(Kind::save, cdm, std::move(hooks), parent) {}

std::optional<OpenDocumentChoice> runOpenDocumentDialog(CDMController& cdm, const CloudDialogHooks& hooks,
                                                        QWidget* parent) {
  OpenDocumentDialog dialog(cdm, hooks, parent);
  dialog.exec();
  if (dialog.status() != 1) return std::nullopt;
  return OpenDocumentChoice{dialog.getSelectedItemID(), dialog.getSelectedProjectID(), dialog.getSelectedItemName()};
}

std::optional<ExportPlansDialogChoice> runExportPlansDialog(CDMController& cdm, const CloudDialogHooks& hooks,
                                                            QWidget* parent) {
  ExportPlansDialog dialog(cdm, hooks, parent);
  dialog.exec();
  if (dialog.status() != 1) return std::nullopt;
  return ExportPlansDialogChoice{dialog.getTitle(), dialog.getSelectedFolderID(), dialog.getSelectedProjectID()};
}

std::optional<SaveDocumentChoice> runSaveDocumentDialog(CDMController& cdm, const CloudDialogHooks& hooks,
                                                        QWidget* parent) {
  SaveDocumentDialog dialog(cdm, hooks, parent);
  dialog.exec();
  if (dialog.status() != 1) return std::nullopt;
  return SaveDocumentChoice{dialog.getTitle(), dialog.getSelectedProjectID(), dialog.getSelectedFolderID(),
                            dialog.getUpdatedItemID()};
}

}  // namespace zuzara
