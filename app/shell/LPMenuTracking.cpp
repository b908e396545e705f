/*
 * Works out, with plain arithmetic, where the pop-up menu's sender area lies and whether the menu
 * may stay open.
 */
#include "app/shell/LPMenuTracking.h"

namespace zuzara {

MenuRect menuSenderArea(const MenuRect& m, double sw, double sh, int location) {
  // Items at (0, 0), sender 40 by 20: beside gives x = -40, below gives y = -20.
  if (location == static_cast<int>(MenuLocation::beside)) return {m.x - sw, m.y, sw, sh};
  return {m.x, m.y - sh, sw, sh};
}

bool menuKeepsTracking(double px, double py, const MenuRect& items, const MenuRect& senderArea, bool subMenuVisible) {
  return items.contains(px, py) || senderArea.contains(px, py) || subMenuVisible;
}

bool menuTriggerIsStale(double triggerSeconds, double currentSeconds) {
  return currentSeconds - triggerSeconds > kMenuStaleTriggerSeconds;
}

}  // namespace zuzara
