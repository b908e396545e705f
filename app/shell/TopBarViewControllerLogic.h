// The decisions of the top bar, free of any toolkit: its menus (sender
// areas, where each opens, which menus an action closes first), the
// account button's title, the avatar page and the help pages' addresses.
// Coordinates are the window's, top-down.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zuzara {

inline constexpr int kTopBarHeight = 56;

enum class TopBarMenu { file, fileExamples, fileOpen, fileSave, fileSaveCopy, fileExport, signOut, help, count };
inline constexpr int kTopBarMenuCount = static_cast<int>(TopBarMenu::count);

struct TopBarMenuSetup {
  const char* name;         // the menu's name ("fileMenu")
  const char* itemsOutlet;  // its item view ("fileMenuItems")
  double senderHeight;
  double senderWidth;
  int location;  // 0 below its button, 1 beside the parent menu's row
};
const TopBarMenuSetup& topBarMenuSetup(TopBarMenu menu);

// The sub-menus of the File menu, in order; the File row that opens the
// k-th of them is row k + 1 (row 0 is "New").
inline constexpr std::array<TopBarMenu, 5> kFileSubMenus{TopBarMenu::fileExamples, TopBarMenu::fileOpen,
                                                         TopBarMenu::fileSave, TopBarMenu::fileSaveCopy,
                                                         TopBarMenu::fileExport};
inline constexpr double kMenuRowHeight = 41;    // a sub-menu opens one row lower per row
inline constexpr double kSubMenuOffsetX = 202;  // right of the File menu's left edge

// The menus that opening `menu` force-closes first.
std::vector<TopBarMenu> menusClosedBeforeOpening(TopBarMenu menu);

// What the placement of the menus reads of the bar.
struct TopBarGeometry {
  double barX = 0, barBottom = 0, barWidth = 0;  // the bar in its window
  double signOutViewX = 0, signOutButtonX = 0;   // in the bar, in the sign-out view
  double helpMenuWidth = 0;
};
struct MenuPoint {
  double x = 0, y = 0;
  bool operator==(const MenuPoint&) const = default;
};
// The top-left corner of `menu` in the window: the File menu hangs below
// the bar's left end, its sub-menus 202 right and one 41-point row lower
// each, the account menu below the account button, Help right-aligned with
// the bar.
MenuPoint menuTopLeft(TopBarMenu menu, const TopBarGeometry& g);

// The commands of the menus and buttons.
enum class TopBarCommand {
  newDocument,
  openExample,
  openFromMyProjects,
  openFromMyComputer,
  saveToMyProjects,
  saveToMyComputer,
  saveCopyToMyProjects,
  saveCopyToMyComputer,
  exportSlicedMeshOBJ,
  exportSlicedMeshSTL,
  exit,
  showQuickStart,
  showHelp,
  showAbout,
  openSupportForum,
  openWebsite,
  signOut,
  signIn,
  undo,
  redo
};
// The menus a command force-closes before it runs (the two web pages leave
// Help to close by the pointer).
std::vector<TopBarMenu> menusClosedByCommand(TopBarCommand command);

// The account button's title: eleven blanks (room for the avatar) and the
// name, cut to 15 characters and "..." when longer; empty for a guest.
std::string accountButtonTitle(const std::string& accountName, bool signedInUser);
// The page the avatar view shows: the user's picture 25 x 25 without
// padding or margin; "<html />" when there is none.
std::string avatarPage(const std::string& thumbUrl);
inline constexpr const char* kGuestAvatarPage = "<html />";

// Help web pages.
inline constexpr const char* kSupportForumPath = "/t5/corvana/ct-p/1234";
inline constexpr const char* kOverviewPath = "/products/corvana/overview";
// The settings keys of their host names, and the hosts used when unset.
inline constexpr const char* kSupportForumHostKey = "help/supportForumHost";
inline constexpr const char* kOverviewHostKey = "help/overviewHost";
inline constexpr const char* kDefaultSupportForumHost = "forums.corvana.example";
inline constexpr const char* kDefaultOverviewHost = "www.corvana.example";
// "https://" + host + path. A host that holds anything but letters, digits,
// '-', '.' and an optional ":port" is refused (empty result).
std::string helpPageUrl(const std::string& host, const std::string& path);
// Links leave the application over https only: "http://" becomes
// "https://"; other links are returned unchanged.
std::string httpsOnly(const std::string& url);

}  // namespace zuzara
