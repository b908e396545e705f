// The cloud project tree in a dialog's outline: the model behind the
// dialog's QTreeView (columns "MainCell", "InfoCell", "VersionCell"), the
// file filter that greys files of other extensions, and the selection by
// identifier. The view follows the tree through "kCDMChangedNotification"
// row by row: new nodes are inserted, replaced children removed, and the
// folders the user opened are opened again when they come back after a
// reload. Expanding or selecting a project or folder loads its children.
//
// Names and every other text from the service are shown as plain text.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeView>
#include <unordered_map>

#include "app/cloud/CDMController.h"
#include "app/cloud/Node.h"

namespace zuzara {

class ProjectsOutlineViewController : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { mainCell = 0, infoCell = 1, versionCell = 2, columnCount_ = 3 };
  // "MainCell", "InfoCell" or "VersionCell"; empty for any other column.
  static QString columnIdentifier(int column);

  explicit ProjectsOutlineViewController(CDMController& cdm, QObject* parent = nullptr);
  ~ProjectsOutlineViewController() override;

  // Becomes the view's model and follows its expansion and selection.
  void initWithProjectsView(QTreeView* view);
  QTreeView* projectsView() const { return projectsView_; }

  // Registers for the tree's changes (until stopObserving or destruction).
  void startObserving();
  void stopObserving();

  // Accepted file extensions; none set: no file is accepted.
  void setFilters(const QStringList& extensions) { filter_ = extensions; }
  const QStringList& filter() const { return filter_; }
  bool checkInFilter(const QString& extension) const;
  // False for a file whose extension the filter does not accept.
  bool shouldSelectItem(const Node& node) const;

  // Selects the node (or its parent) now when it is in the tree, else as
  // soon as it arrives; an empty identifier is ignored.
  void selectWithID(const QString& identifier, bool selectParent);
  // Opens the node's ancestors and selects it (its parent with
  // selectParent); `selected` turns true.
  void selectItem(const Node::Ptr& node);
  void dmChanged(const CDMNotification& notification);

  Node::Ptr getSelectedItem() const;
  QString getSelectedProjectID() const;  // null when nothing is selected
  QString getSelectedFolderID() const;   // a file stands for its folder, a project for its top folder

  bool selectParent() const { return selectParent_; }
  const QString& idForSelection() const { return idForSelection_; }
  bool selected() const { return selected_; }
  const QHash<QString, QIcon>& icons() const { return icons_; }
  void setIcons(const QHash<QString, QIcon>& icons) { icons_ = icons; }

  // The node of a model index (null for the root or a stale index) and back.
  Node::Ptr nodeAt(const QModelIndex& index) const;
  QModelIndex indexOf(const Node::Ptr& node, int column = 0) const;

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The view's selection changed (by the user or by this controller).
  void selectionChanged();

 private:
  const QList<Node::Ptr>& actualChildren(const Node* parent) const;
  void sync(const Node* parent);
  void forget(const Node::Ptr& node);
  void expandParentsOfItem(const Node::Ptr& node);
  void defaultSelection();
  void onExpanded(const QModelIndex& index);
  void onCollapsed(const QModelIndex& index);
  void onSelection();

  CDMController& cdm_;
  QPointer<QTreeView> projectsView_;
  bool selectParent_ = false;
  QStringList filter_;
  QString idForSelection_;
  bool selected_ = false;
  QHash<QString, QIcon> icons_;
  // The children as the view knows them, by parent (null: the projects).
  std::unordered_map<const Node*, QList<Node::Ptr>> shown_;
  QSet<QString> expandedIds_;  // the nodes the user opened, kept across reloads
};

// The service's "lastModifiedTime" (ISO 8601 with milliseconds) as
// "dd/MM/yyyy, HH:mm:ss AM" in the computer's time zone; empty when the
// text is not such a time.
QString displayTime(const QString& serviceTime);

}  // namespace zuzara
