#include "app/cloud/CloudDialogPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/shell/Dialogs.h"
#include "moravi/moravi.h"

namespace zuzara {
namespace {

const QString designExtension = QStringLiteral("kvrd");

// The first child of a project or folder that has the type and the title
// (titles compare exactly).
Node::Ptr childNamed(const Node::Ptr& node, int type, const QString& title) {
  if (!node || (node->type() != 0 && node->type() != 1)) return nullptr;
  for (const Node::Ptr& child : node->children())
    if (child->type() == type && child->title() == title) return child;
  return nullptr;
}

}  // namespace

QString cloudTemporaryDirectory() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zuzara-cloud-XXXXXX"));
  return dir.isValid() ? dir.path() : QString();
}

CloudDialogPresenter::CloudDialogPresenter(Kind kind, CloudDialogHooks hooks) : kind_(kind), hooks_(std::move(hooks)) {}

QStringList CloudDialogPresenter::filterFor(Kind kind) {
  switch (kind) {
    case Kind::open: return {QStringLiteral("kvrd"), QStringLiteral("obj"), QStringLiteral("stl")};
    case Kind::save: return {designExtension};
    case Kind::exportPlans: return {};
  }
  return {};
}

QString CloudDialogPresenter::shownTitle(const QString& title) {
  const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0 && title.mid(dot + 1).compare(designExtension, Qt::CaseInsensitive) == 0) return title.left(dot);
  return title;
}

QString CloudDialogPresenter::localFileName(const QString& title) {
  QString name = title;
  for (const QChar c : QStringLiteral("\\/:*?\"<>|")) name.replace(c, QLatin1Char('_'));
  return name + QStringLiteral(".") + designExtension;
}

void CloudDialogPresenter::selectionChanged(const Node::Ptr& node) {
  selected_ = node;
  const bool isFile = node && node->type() == 2;
  switch (kind_) {
    case Kind::open:
      confirmEnabled_ = isFile;
      selectedItemID_ = isFile ? node->identifier() : QString();
      break;
    case Kind::save:
      if (isFile) {
        title_ = shownTitle(node->title());
        selectedItemID_ = node->identifier();
        confirmEnabled_ = true;
      } else {
        selectedItemID_.clear();
        updateSaveButton();
      }
      break;
    case Kind::exportPlans: break;
  }
}

void CloudDialogPresenter::titleEdited(const QString& text) {
  title_ = text;
  if (kind_ == Kind::save && !selectedItemID_.isEmpty() && selected_ && selected_->type() == 2 &&
      shownTitle(selected_->title()) != text)
    selectedItemID_.clear();
  if (kind_ != Kind::open) updateSaveButton();
}

bool CloudDialogPresenter::confirm() {
  if (!confirmEnabled_) return false;
  const bool closes = kind_ == Kind::exportPlans ? confirmExport() : kind_ == Kind::save ? confirmSave() : true;
  if (closes) status_ = 1;
  return closes;
}

void CloudDialogPresenter::cancel() { status_ = 0; }

bool CloudDialogPresenter::confirmExport() {
  if (!childNamed(selected_, 1, title_)) return true;
  AlertRequest alert;
  alert.style = AlertStyle::warning;
  alert.buttons = {"OK"};
  alert.message =
      QStringLiteral("Folder \"%1\" already exists. Please enter a different name.").arg(title_).toStdString();
  alert.informativeText = "Files will be stored in this newly created folder.";
  alert.plainText = true;
  dialogs().runAlert(alert);
  return false;
}

bool CloudDialogPresenter::confirmSave() {
  const QString name = title_ + QStringLiteral(".") + designExtension;
  Node::Ptr match;
  if (selected_ && selected_->type() == 2)
    match = selected_->title() == name ? selected_ : nullptr;
  else
    match = childNamed(selected_, 2, name);
  if (match) {
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.buttons = {"OK", "Cancel"};
    alert.message =
        QStringLiteral("File \"%1\" already exists. Do you want to update its version?").arg(name).toStdString();
    alert.informativeText = "Updating version will just revise the version of this file.";
    alert.plainText = true;
    if (dialogs().runAlert(alert).button != 0) return false;
    updatedItemID_ = match->identifier();
    if (hooks_.setAssetID) hooks_.setAssetID(match->identifier());
  }
  if (hooks_.saveDocument)
    hooks_.saveDocument(title_);
  else
    saveDocument();
  return true;
}

// The design goes to a temporary file named after the title; a failed save
// is not reported here (the save flow uploads whatever file is current).
void CloudDialogPresenter::saveDocument() {
  const QString directory = hooks_.temporaryDirectory ? hooks_.temporaryDirectory() : cloudTemporaryDirectory();
  if (directory.isEmpty()) return;
  const QString path = QDir(directory).filePath(localFileName(title_));
  const bool saved =
      moravi::dispatch::call("saveDocumentAsWithThumbSize", {path.toStdString(), kThumbSize, kThumbSize}).bool_value();
  if (!saved) return;
  savedDocumentPath_ = path;
  renderThumbnail(directory);
}

void CloudDialogPresenter::renderThumbnail(const QString& directory) {
  const QString document = QString::fromStdString(moravi::dispatch::call("getCurrentDocumentFilename").string_value());
  const QString png = QDir(directory).filePath(QFileInfo(document).completeBaseName() + QStringLiteral(".png"));
  moravi::dispatch::call("readThumbnail", {document.toStdString(), png.toStdString()});
}

}  // namespace zuzara
