// The decisions of the pop-up menu's tracking, free of any toolkit: where
// the pointer may rest without closing the menu, and when a menu opened by
// a stale event closes at once. Coordinates are the menu window's, top-down.
#pragma once

namespace zuzara {

struct MenuRect {
  double x = 0, y = 0, width = 0, height = 0;
  // Half-open: the left and top edges belong to the rectangle.
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const MenuRect&) const = default;
};

// Where a menu stands relative to the button that opened it.
enum class MenuLocation { below = 0, beside = 1 };

// The sender area of a menu whose items view has the frame `items`: the
// rectangle the opening button (or parent-menu row) occupies. Below: right
// above the menu, left-aligned with it; beside: left of the menu,
// top-aligned with it. Any other location is taken as below.
MenuRect menuSenderArea(const MenuRect& items, double senderWidth, double senderHeight, int location);

// The menu stays open while the pointer is over its items, over the sender
// area, or while one of its sub-menus is visible.
bool menuKeepsTracking(double px, double py, const MenuRect& items, const MenuRect& senderArea, bool subMenuVisible);

// A menu whose tracking starts more than this long after the event that
// opened it closes at once (the pointer has long moved on).
inline constexpr double kMenuStaleTriggerSeconds = 0.25;
bool menuTriggerIsStale(double triggerSeconds, double currentSeconds);

}  // namespace zuzara
