/*
 * Switches controls on or off through one recursive walk, the overload that takes a filter; the
 * other variants only build a test from a class, a range or a list and pass it on. The walk
 * finishes before the call returns, so those tests can capture their arguments by reference.
 * Earlier states are not remembered: enabling switches on every accepted control, including ones
 * that were off before the disabling.
 */
#include "app/shell/DisableSubviews.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace zuzara {

bool tagInRange(long tag, const TagRange& range) {
  // With location 10 and length 3, tag 12 gives 2 and is inside, while tag 9 wraps round to a huge
  // number and is outside.
  return static_cast<unsigned long>(tag) - static_cast<unsigned long>(range.location) < range.length;
}

TagRange tagRangeFrom(long firstTag, long lastTag) {
  // Checked first because a negative difference would wrap to a huge length. Tags 5 to 7 give
  // length 3; 7 to 5 gives 0, which matches nothing.
  if (lastTag < firstTag) return {firstTag, 0};
  return {firstTag, static_cast<std::size_t>(lastTag - firstTag) + 1};
}

bool tagInList(long tag, const std::set<long>& tags) { return tags.count(tag) != 0; }

bool isControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

namespace {

// An unset property reads as 0, so untagged widgets match a range or list that contains 0.
long tagOf(const QWidget* w) { return w->property("tag").toLongLong(); }

// Subclasses of the type match as well.
bool isOfType(const QWidget* w, const QMetaObject& type) { return w->metaObject()->inherits(&type); }

}  // namespace

void disableSubviews(QWidget* root, bool disable, const SubviewFilter& filter) {
  if (!root) return;
  const QList<QWidget*> children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    // Recursion comes before the filter, so a rejected child does not shield its descendants.
    disableSubviews(child, disable, filter);
    if ((!filter || filter(child)) && isControl(child)) child->setEnabled(!disable);
  }
}

void disableSubviewsOfType(QWidget* root, bool disable, const QMetaObject& type) {
  disableSubviews(root, disable, [&type](QWidget* w) { return isOfType(w, type); });
}

void disableSubviewsInTagRange(QWidget* root, bool disable, TagRange range) {
  disableSubviews(root, disable, [range](QWidget* w) { return tagInRange(tagOf(w), range); });
}

void disableSubviews(QWidget* root, bool disable, long startTag, long endTag) {
  disableSubviewsInTagRange(root, disable, tagRangeFrom(startTag, endTag));
}

void disableSubviewsWithTags(QWidget* root, bool disable, const std::set<long>& tags) {
  disableSubviews(root, disable, [&tags](QWidget* w) { return tagInList(tagOf(w), tags); });
}

void disableSubviewsOfTypeInTagRange(QWidget* root, bool disable, const QMetaObject& type, TagRange range) {
  disableSubviews(root, disable,
                  [&type, range](QWidget* w) { return isOfType(w, type) && tagInRange(tagOf(w), range); });
}

void disableSubviewsOfTypeWithTags(QWidget* root, bool disable, const QMetaObject& type, const std::set<long>& tags) {
  disableSubviews(root, disable, [&type, &tags](QWidget* w) { return isOfType(w, type) && tagInList(tagOf(w), tags); });
}

}  // namespace zuzara
