/*
 * Shows the cloud tree in a Qt tree view, as a model that keeps its own record of the rows the
 * view knows. The record maps each shown node to its shown children; notifications from the
 * CDMController are compared with it and become row removals and insertions, and an index is
 * turned into a node through it, not through the live tree. Expanding or selecting a node asks the
 * controller for its children. Changes are followed only after startObserving. The selection goes
 * to a requested identifier or, without one, to the first project.
 */
#include "app/cloud/ProjectsOutlineViewController.h"

#include <QApplication>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QLocale>
#include <QStyle>
#include <QTreeView>

namespace zuzara {
namespace {

// Splits at the last dot: plan.v2.pdf gives pdf, a title without a dot gives a null string, and
// one ending in a dot gives an empty string.
QString extensionOf(const QString& title) {
  const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : title.mid(dot + 1);
}

}  // namespace

// Text that is not a valid ISO time gives a null string, which leaves the cell blank. The time is
// converted to the local zone, but the fixed locale and pattern keep the day before the month
// whatever the desktop's language.
QString displayTime(const QString& serviceTime) {
  const QDateTime time = QDateTime::fromString(serviceTime, Qt::ISODateWithMs);
  if (!time.isValid()) return {};
  return QLocale(QLocale::English, QLocale::UnitedStates)
      .toString(time.toLocalTime(), QStringLiteral("dd/MM/yyyy, HH:mm:ss AP"));
}

QString ProjectsOutlineViewController::columnIdentifier(int column) {
  switch (column) {
    case mainCell: return QStringLiteral("MainCell");
    case infoCell: return QStringLiteral("InfoCell");
    case versionCell: return QStringLiteral("VersionCell");
    default: return {};
  }
}

ProjectsOutlineViewController::ProjectsOutlineViewController(CDMController& cdm, QObject* parent)
    : QAbstractItemModel(parent), cdm_(cdm) {
  QStyle* style = QApplication::style();
  icons_.insert(QStringLiteral("project"), style->standardIcon(QStyle::SP_DriveNetIcon));
  icons_.insert(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
  icons_.insert(QStringLiteral("file"), style->standardIcon(QStyle::SP_FileIcon));
  // The top-level entry must exist before the first sync, which returns at once for a parent it
  // does not find.
  shown_[nullptr] = {};
  sync(nullptr);
}

// The observer callback captures this controller, so it has to be removed before the object goes
// away.
ProjectsOutlineViewController::~ProjectsOutlineViewController() { stopObserving(); }

void ProjectsOutlineViewController::initWithProjectsView(QTreeView* view) {
  projectsView_ = view;
  if (!view) return;
  // The model is set first because that gives the view a new selection model; a connection made
  // earlier would listen to the old one.
  view->setModel(this);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(view, &QTreeView::expanded, this, &ProjectsOutlineViewController::onExpanded);
  connect(view, &QTreeView::collapsed, this, &ProjectsOutlineViewController::onCollapsed);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ProjectsOutlineViewController::onSelection);
  defaultSelection();
}

// The sync after registering picks up project changes made between construction and this call.
void ProjectsOutlineViewController::startObserving() {
  cdm_.addObserver(this, [this](const CDMNotification& n) { dmChanged(n); });
  sync(nullptr);
}

void ProjectsOutlineViewController::stopObserving() { cdm_.removeObserver(this); }

// The extension is compared without its dot and without regard to case, so PDF matches pdf. An
// empty filter accepts no file.
bool ProjectsOutlineViewController::checkInFilter(const QString& extension) const {
  for (const QString& accepted : filter_)
    if (accepted.compare(extension, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool ProjectsOutlineViewController::shouldSelectItem(const Node& node) const {
  return node.type() != 2 || checkInFilter(extensionOf(node.title()));
}

// ---- The rows ---------------------------------------------------------------

const QList<Node::Ptr>& ProjectsOutlineViewController::actualChildren(const Node* parent) const {
  return parent ? parent->children() : cdm_.projects();
}

// Brings the rows under `parent` in line with the tree: the rows after the
// common beginning are removed and the new ones inserted.
void ProjectsOutlineViewController::sync(const Node* parent) {
  const auto found = shown_.find(parent);
  if (found == shown_.end()) return;  // not shown: synced when it is inserted
  const QList<Node::Ptr> actual = actualChildren(parent);
  QList<Node::Ptr>& shown = found->second;
  // With A, B, C shown and A, C in the tree, the common beginning is 1: B and C are removed and C
  // is inserted anew. What was recorded below C is forgotten too and built again by the recursive
  // sync.
  qsizetype common = 0;
  while (common < shown.size() && common < actual.size() && shown[common] == actual[common]) ++common;
  const QModelIndex parentIndex = parent ? indexOf(const_cast<Node*>(parent)->shared_from_this()) : QModelIndex();
  if (shown.size() > common) {
    beginRemoveRows(parentIndex, static_cast<int>(common), static_cast<int>(shown.size() - 1));
    const QList<Node::Ptr> removed = shown.mid(common);
    shown.resize(common);
    for (const Node::Ptr& n : removed) forget(n);
    endRemoveRows();
  }
  if (actual.size() > common) {
    const QList<Node::Ptr> added = actual.mid(common);
    beginInsertRows(parentIndex, static_cast<int>(common), static_cast<int>(actual.size() - 1));
    shown_[parent].append(added);
    for (const Node::Ptr& n : added) shown_[n.get()] = {};
    endInsertRows();
    // Children are synced only after endInsertRows(), since Qt does not allow one insertion inside
    // another. A row whose identifier was open before is expanded again, so folders stay open when
    // their nodes are replaced.
    for (const Node::Ptr& n : added) {
      sync(n.get());
      if (projectsView_ && expandedIds_.contains(n->identifier())) projectsView_->expand(indexOf(n));
    }
  }
  if (!parent) defaultSelection();
}

// Removes the node's entry and everything recorded below it. The child list is copied first
// because erasing the entry destroys it.
void ProjectsOutlineViewController::forget(const Node::Ptr& node) {
  const auto found = shown_.find(node.get());
  if (found == shown_.end()) return;
  const QList<Node::Ptr> children = found->second;
  shown_.erase(found);
  for (const Node::Ptr& c : children) forget(c);
}

// The parent pointer stored in an index serves only as a key here and is not dereferenced, since
// the node behind an old index may be gone. An invalid index gives null.
Node::Ptr ProjectsOutlineViewController::nodeAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  const Node* parent = static_cast<const Node*>(index.internalPointer());
  const auto found = shown_.find(parent);
  if (found == shown_.end() || index.row() >= found->second.size()) return nullptr;
  return found->second[index.row()];
}

// A node whose parent is not shown is looked for among the top-level rows; if it is not there
// either, the index is invalid.
QModelIndex ProjectsOutlineViewController::indexOf(const Node::Ptr& node, int column) const {
  if (!node || !shown_.count(node.get())) return {};
  Node::Ptr parent = node->parent();
  const Node* key = parent && shown_.count(parent.get()) ? parent.get() : nullptr;
  const qsizetype row = shown_.at(key).indexOf(node);
  if (row < 0) return {};
  return createIndex(static_cast<int>(row), column, const_cast<Node*>(key));
}

// An index carries its parent node: the row is looked up in that parent's
// shown list, so an index of a removed row finds nothing.
QModelIndex ProjectsOutlineViewController::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= columnCount_ || (parent.isValid() && parent.column() != 0)) return {};
  const Node::Ptr parentNode = nodeAt(parent);
  // Without this check a removed parent would pass as null, which is the key of the top level, and
  // the projects would appear as its children.
  if (parent.isValid() && !parentNode) return {};
  const auto found = shown_.find(parentNode.get());
  if (found == shown_.end() || row < 0 || row >= found->second.size()) return {};
  return createIndex(row, column, const_cast<Node*>(parentNode.get()));
}

QModelIndex ProjectsOutlineViewController::parent(const QModelIndex& index) const {
  // A null pointer marks a top-level row, which has no parent.
  if (!index.isValid() || !index.internalPointer()) return {};
  const auto found = shown_.find(static_cast<const Node*>(index.internalPointer()));
  if (found == shown_.end()) return {};  // a row that was removed
  return indexOf(const_cast<Node*>(found->first)->shared_from_this());
}

int ProjectsOutlineViewController::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const Node::Ptr node = nodeAt(parent);
  if (parent.isValid() && !node) return 0;
  const auto found = shown_.find(node.get());
  return found == shown_.end() ? 0 : static_cast<int>(found->second.size());
}

int ProjectsOutlineViewController::columnCount(const QModelIndex&) const { return columnCount_; }

// A project or folder whose children have not been loaded shows its
// disclosure so that it can be opened.
bool ProjectsOutlineViewController::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  const Node::Ptr node = nodeAt(parent);
  if (!node || parent.column() != 0) return false;
  if (rowCount(parent) > 0) return true;
  // Once loaded, an empty folder loses its disclosure; until then it keeps it even without rows.
  return (node->type() == 0 || node->type() == 1) && node->contents != Node::Contents::loaded;
}

QVariant ProjectsOutlineViewController::data(const QModelIndex& index, int role) const {
  const Node::Ptr node = nodeAt(index);
  if (!node) return {};
  const int type = node->type();
  if (role == Qt::DecorationRole && index.column() == mainCell) {
    // The order matches the numbers type() returns; a plain Node has -1 and gets no icon.
    static const char* const names[] = {"project", "folder", "file"};
    if (type >= 0 && type <= 2) return icons_.value(QLatin1String(names[type]));
    return {};
  }
  if (role != Qt::DisplayRole) return {};  // no tool tip: it would read the name as markup
  switch (index.column()) {
    case mainCell: return node->title();
    case infoCell:
      if (type == 1) return displayTime(static_cast<const FolderNode&>(*node).lastModifiedDate);
      if (type == 2) return displayTime(static_cast<const ItemNode&>(*node).lastModifiedDate);
      return QString();
    case versionCell: {
      if (type != 2) return QString();
      const QString& version = static_cast<const ItemNode&>(*node).version;
      // Version 3 shows as V3, and an unknown version leaves the cell blank.
      return version.isEmpty() ? QString() : QStringLiteral("V%1").arg(version);
    }
    default: return {};
  }
}

QVariant ProjectsOutlineViewController::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case mainCell: return QStringLiteral("Name");
    case infoCell: return QStringLiteral("Modified");
    case versionCell: return QStringLiteral("Version");
    default: return {};
  }
}

// A file the filter does not accept is drawn disabled and cannot be chosen.
Qt::ItemFlags ProjectsOutlineViewController::flags(const QModelIndex& index) const {
  const Node::Ptr node = nodeAt(index);
  if (!node) return Qt::NoItemFlags;
  if (!shouldSelectItem(*node)) return Qt::ItemNeverHasChildren;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (node->type() == 2) f |= Qt::ItemNeverHasChildren;
  return f;
}

// ---- Selection --------------------------------------------------------------

void ProjectsOutlineViewController::selectWithID(const QString& identifier, bool selectParent) {
  if (identifier.isEmpty()) return;
  // The identifier is kept even when the node is not in the tree yet: dmChanged() selects the node
  // when a notification names it, provided nothing was selected before. Keeping it also turns the
  // default selection off.
  idForSelection_ = identifier;
  selectParent_ = selectParent;
  if (const Node::Ptr node = cdm_.find(identifier)) selectItem(node);
}

void ProjectsOutlineViewController::selectItem(const Node::Ptr& node) {
  if (!node) return;
  const Node::Ptr parent = node->parent();
  const Node::Ptr target = selectParent_ && parent ? parent : node;
  // Set before the view is touched: expanding and selecting ask for children, and a notification
  // arriving meanwhile must not start another selection.
  selected_ = true;
  if (!projectsView_) return;
  expandParentsOfItem(target);
  const QModelIndex index = indexOf(target);
  if (!index.isValid()) return;
  projectsView_->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The outermost ancestor opens first.
void ProjectsOutlineViewController::expandParentsOfItem(const Node::Ptr& node) {
  const Node::Ptr parent = node->parent();
  if (!parent) return;
  expandParentsOfItem(parent);
  const QModelIndex index = indexOf(parent);
  if (index.isValid() && !projectsView_->isExpanded(index)) projectsView_->expand(index);
}

// With no identifier to wait for, the first project becomes the selection
// once; later the controller never selects by default again.
void ProjectsOutlineViewController::defaultSelection() {
  if (!projectsView_ || selected_ || !idForSelection_.isEmpty()) return;
  const auto& roots = shown_[nullptr];
  if (!roots.isEmpty()) selectItem(roots.first());
}

// A notification without a node syncs the project list. Otherwise the parent comes first, so that
// a new node has its entry before its own children are compared; without one the second sync()
// would return early.
void ProjectsOutlineViewController::dmChanged(const CDMNotification& notification) {
  const Node::Ptr& node = notification.object;
  if (!node) return sync(nullptr);
  const Node::Ptr parent = node->parent();
  sync(parent ? parent.get() : nullptr);
  sync(node.get());
  if (!idForSelection_.isEmpty() && !selected_ && node->identifier() == idForSelection_) selectItem(node);
}

Node::Ptr ProjectsOutlineViewController::getSelectedItem() const {
  if (!projectsView_) return nullptr;
  const QModelIndexList rows = projectsView_->selectionModel()->selectedRows();
  return rows.isEmpty() ? nullptr : nodeAt(rows.first());
}

QString ProjectsOutlineViewController::getSelectedProjectID() const {
  const Node::Ptr node = getSelectedItem();
  if (!node) return {};
  switch (node->type()) {
    case 0: return node->identifier();
    case 1: return static_cast<const FolderNode&>(*node).projectID;
    case 2: return static_cast<const ItemNode&>(*node).projectID;
    default: return {};
  }
}

// A project yields its top folder, a folder itself, and a file the folder that listed it. Without
// a selection the result is a null string.
QString ProjectsOutlineViewController::getSelectedFolderID() const {
  const Node::Ptr node = getSelectedItem();
  if (!node) return {};
  switch (node->type()) {
    case 0: return static_cast<const ProjectNode&>(*node).topFolderID;
    case 1: return node->identifier();
    case 2: return static_cast<const ItemNode&>(*node).folderID;
    default: return {};
  }
}

void ProjectsOutlineViewController::onExpanded(const QModelIndex& index) {
  const Node::Ptr node = nodeAt(index);
  if (!node) return;
  // The identifier is remembered rather than the node, so that sync() can reopen a different node
  // object that carries the same identifier.
  expandedIds_.insert(node->identifier());
  cdm_.loadChildren(node);
}

void ProjectsOutlineViewController::onCollapsed(const QModelIndex& index) {
  if (const Node::Ptr node = nodeAt(index)) expandedIds_.remove(node->identifier());
}

// A selected project or folder loads its children, so that a dialog can
// look at them (an existing file or folder of the same name).
void ProjectsOutlineViewController::onSelection() {
  if (const Node::Ptr node = getSelectedItem()) cdm_.loadChildren(node);
  emit selectionChanged();
}

}  // namespace zuzara
