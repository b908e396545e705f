// Enables or disables, in one call, all controls below a widget, or those
// among them that pass a test: of a class, of a tag range, of a list of
// tags, or of the caller's own test. The walk is depth first (a widget's
// own descendants before the widget) and never changes the root. Plain
// container widgets are passed over, their descendants still visited: only
// controls (buttons, sliders, spin boxes, combo boxes, line and text edits)
// change. A widget's tag is its "tag" property (0 when unset).
#pragma once

#include <cstddef>
#include <functional>
#include <set>

class QWidget;
struct QMetaObject;

namespace zuzara {

// --- The tests, free of any toolkit -----------------------------------

// A range of tags: location <= t < location + length, compared as unsigned
// (t - location < length), so a tag below the location is outside.
struct TagRange {
  long location = 0;
  std::size_t length = 0;
};
bool tagInRange(long tag, const TagRange& range);
// The range from the first to the last tag, both included; empty when the
// last is below the first.
TagRange tagRangeFrom(long firstTag, long lastTag);
bool tagInList(long tag, const std::set<long>& tags);

// --- The walk over a widget tree ---------------------------------------

using SubviewFilter = std::function<bool(QWidget*)>;

// `disable` true disables, false enables. A null filter accepts every
// control.
void disableSubviews(QWidget* root, bool disable, const SubviewFilter& filter = {});
void disableSubviewsOfType(QWidget* root, bool disable, const QMetaObject& type);
void disableSubviewsInTagRange(QWidget* root, bool disable, TagRange range);
void disableSubviews(QWidget* root, bool disable, long startTag, long endTag);
void disableSubviewsWithTags(QWidget* root, bool disable, const std::set<long>& tags);
void disableSubviewsOfTypeInTagRange(QWidget* root, bool disable, const QMetaObject& type, TagRange range);
void disableSubviewsOfTypeWithTags(QWidget* root, bool disable, const QMetaObject& type, const std::set<long>& tags);

// Whether the walk treats the widget as a control.
bool isControl(const QWidget* widget);

}  // namespace zuzara
