/*
 * Builds and searches the node tree; addChild, the one way into the child list, drops null
 * pointers, so findChild can use each child unchecked.
 */
#include "app/cloud/Node.h"

#include <utility>

namespace zuzara {

Node::Node() = default;

Node::Node(QString title, QString identifier) : title_(std::move(title)), identifier_(std::move(identifier)) {}

Node::~Node() = default;

void Node::addChild(Ptr child) {
  if (child) children_.append(std::move(child));
}

Node::Ptr Node::findChild(const QString& identifier) const {
  for (const Ptr& child : children_) {
    if (child->identifier() == identifier) return child;
    if (Ptr found = child->findChild(identifier)) return found;
  }
  return nullptr;
}

void Node::clearChildren() { children_.clear(); }

// An item has no children to fetch, so it starts as loaded instead of notLoaded.
ItemNode::ItemNode() { contents = Contents::loaded; }

ItemNode::ItemNode(QString title, QString identifier) : Node(std::move(title), std::move(identifier)) {
  contents = Contents::loaded;
}

}  // namespace zuzara
