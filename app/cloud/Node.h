// The signed-in user's cloud projects, folders and files as a tree of nodes
// in memory. Nodes are shared: the tree owns its children, a parent is a
// weak reference, and views hold the nodes they show.
#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace zuzara {

class Node : public std::enable_shared_from_this<Node> {
 public:
  using Ptr = std::shared_ptr<Node>;

  // Whether the children of a project or folder are present. They are
  // loaded on demand (when the node is expanded or selected).
  enum class Contents { notLoaded, loading, loaded };

  Node();
  Node(QString title, QString identifier);
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // -1 node, 0 project, 1 folder, 2 item: callers branch on this.
  virtual int type() const { return -1; }

  Ptr parent() const { return parent_.lock(); }
  void setParent(const Ptr& parent) { parent_ = parent; }
  const QString& title() const { return title_; }
  void setTitle(const QString& title) { title_ = title; }
  const QString& identifier() const { return identifier_; }
  void setIdentifier(const QString& identifier) { identifier_ = identifier; }
  const QList<Ptr>& children() const { return children_; }

  // Appends a child (its parent is set by the caller).
  void addChild(Ptr child);
  // The first descendant with the identifier, depth first in pre-order.
  Ptr findChild(const QString& identifier) const;
  void clearChildren();

  Contents contents = Contents::notLoaded;

 private:
  std::weak_ptr<Node> parent_;
  QString title_;
  QList<Ptr> children_;
  QString identifier_;
};

class ProjectNode : public Node {
 public:
  using Node::Node;
  int type() const override { return 0; }
  QString hubID;
  QString topFolderID;  // the last top folder the service listed
};

class FolderNode : public Node {
 public:
  using Node::Node;
  int type() const override { return 1; }
  QString lastModifiedDate;  // "lastModifiedTime" as the service wrote it
  QString projectID;
  QString owner;
};

class ItemNode : public Node {
 public:
  ItemNode();
  ItemNode(QString title, QString identifier);
  int type() const override { return 2; }
  QString lastModifiedDate;
  QString projectID;
  QString folderID;  // the folder whose contents listed the item
  QString owner;
  QString version;  // the tip version's number; null when unknown
};

}  // namespace zuzara
