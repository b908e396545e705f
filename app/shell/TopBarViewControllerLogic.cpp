/*
 * Works out, as plain values, what the top bar needs to place and close its menus, title its
 * account button and build web addresses. Each function depends only on its arguments and on
 * constants, so calls need no order and share no changing state. Menu questions are answered by a
 * table lookup or a switch over the enum. The text functions build on two helpers: the account
 * title is cut with utf8Prefix, and the avatar page passes its address through httpsOnly before
 * escaping it.
 */
#include "app/shell/TopBarViewControllerLogic.h"

#include <algorithm>
#include <cctype>

namespace zuzara {

namespace {

// Indexed by the enum's numeric value, so the rows must stay in the order of TopBarMenu; a swapped
// row would give a menu another one's name and sizes.
constexpr std::array<TopBarMenuSetup, kTopBarMenuCount> kMenus{{
    {"fileMenu", "fileMenuItems", 60, 200, 0},
    {"fileExamplesMenu", "fileOpenExampleMenuItems", 40, 200, 1},
    {"fileOpenMenu", "fileOpenMenuItems", 40, 200, 1},
    {"fileSaveMenu", "fileSaveMenuItems", 40, 200, 1},
    {"fileSaveCopyMenu", "fileSaveCopyMenuItems", 40, 200, 1},
    {"fileExportMenu", "fileExportMenuItems", 40, 200, 1},
    {"signOutMenu", "signOutMenuItems", 60, 200, 0},
    {"helpMenu", "helpMenuItems", 60, 200, 0},
}};

constexpr std::size_t kMaxAccountNameLength = 15;

// Counts UTF-8 code points and returns the byte length of the first `n`.
std::size_t utf8Prefix(const std::string& s, std::size_t n, std::size_t* count) {
  // The prefix starts as the whole length, which is the answer when the text has n code points or
  // fewer.
  std::size_t chars = 0, bytes = 0, prefix = s.size();
  for (; bytes < s.size(); ++bytes) {
    // Bytes of the form 10xxxxxx continue a character; any other byte starts one. The cut falls
    // where character n starts, so a multi-byte character is never split: "Zoë" is 4 bytes, and n
    // = 2 gives 2.
    if ((static_cast<unsigned char>(s[bytes]) & 0xC0) != 0x80) {
      if (chars == n) prefix = bytes;
      ++chars;
    }
  }
  *count = chars;
  return prefix;
}

}  // namespace

const TopBarMenuSetup& topBarMenuSetup(TopBarMenu menu) { return kMenus[static_cast<std::size_t>(menu)]; }

std::vector<TopBarMenu> menusClosedBeforeOpening(TopBarMenu menu) {
  switch (menu) {
    case TopBarMenu::file:
      return {TopBarMenu::signOut, TopBarMenu::help};
    case TopBarMenu::signOut:
      return {TopBarMenu::file, TopBarMenu::help};
    case TopBarMenu::help:
      return {TopBarMenu::signOut, TopBarMenu::file};
    // A sub-menu closes nothing, so the File menu it belongs to stays open beside it.
    default:
      return {};
  }
}

MenuPoint menuTopLeft(TopBarMenu menu, const TopBarGeometry& g) {
  switch (menu) {
    case TopBarMenu::file:
      return {g.barX, g.barBottom};
    case TopBarMenu::signOut:
      return {g.barX + g.signOutViewX + g.signOutButtonX, g.barBottom};
    case TopBarMenu::help:
      return {g.barX + g.barWidth - g.helpMenuWidth, g.barBottom};
    default:
      break;
  }
  // The position in kFileSubMenus gives the row, plus one for "New" at row 0. fileOpen is at index
  // 1, so it opens 2 * 41 = 82 below the bar's bottom.
  const auto at = std::find(kFileSubMenus.begin(), kFileSubMenus.end(), menu);
  const double row = static_cast<double>(at - kFileSubMenus.begin()) + 1;
  return {g.barX + kSubMenuOffsetX, g.barBottom + kMenuRowHeight * row};
}

std::vector<TopBarMenu> menusClosedByCommand(TopBarCommand command) {
  using M = TopBarMenu;
  switch (command) {
    case TopBarCommand::newDocument:
    case TopBarCommand::exportSlicedMeshOBJ:
    case TopBarCommand::exportSlicedMeshSTL:
    case TopBarCommand::exit:
      return {M::file};
    case TopBarCommand::openExample:
      return {M::fileExamples, M::file};
    case TopBarCommand::openFromMyProjects:
    case TopBarCommand::openFromMyComputer:
      return {M::fileOpen, M::file};
    case TopBarCommand::saveToMyProjects:
    case TopBarCommand::saveToMyComputer:
      return {M::fileSave, M::file};
    case TopBarCommand::saveCopyToMyProjects:
    case TopBarCommand::saveCopyToMyComputer:
      return {M::fileSaveCopy, M::file};
    case TopBarCommand::showQuickStart:
    case TopBarCommand::showHelp:
    case TopBarCommand::showAbout:
      return {M::help};
    case TopBarCommand::signOut:
      return {M::signOut};
    case TopBarCommand::openSupportForum:
    case TopBarCommand::openWebsite:
    case TopBarCommand::signIn:
    case TopBarCommand::undo:
    case TopBarCommand::redo:
      return {};
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a new command left out.
  return {};
}

std::string accountButtonTitle(const std::string& accountName, bool signedInUser) {
  if (!signedInUser) return {};
  std::size_t count = 0;
  const std::size_t prefix = utf8Prefix(accountName, kMaxAccountNameLength, &count);
  // Exactly 15 characters stay whole; 16 become the first 15 and "...". An empty name of a
  // signed-in user still gives the eleven blanks.
  const std::string shown = count > kMaxAccountNameLength ? accountName.substr(0, prefix) + "..." : accountName;
  return std::string(11, ' ') + shown;
}

std::string avatarPage(const std::string& thumbUrl) {
  if (thumbUrl.empty()) return kGuestAvatarPage;
  // The address goes into an attribute: quotes and angle brackets are
  // escaped so that it cannot end the attribute or the tag.
  std::string escaped;
  for (char c : httpsOnly(thumbUrl)) {
    switch (c) {
      // One pass over the source characters keeps the ampersands of the added entities from being
      // escaped again.
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return "<html><body style=\"padding:0px 0px 0px 0px; margin:0px 0px 0px 0px;\"><img src=\"" + escaped +
         "\" width=\"25\" height=\"25\" style=\"padding:0px 0px 0px 0px; margin:0px 0px 0px 0px;\"/></body></html>";
}

std::string helpPageUrl(const std::string& host, const std::string& path) {
  if (host.empty()) return {};
  const auto colon = host.find(':');
  for (std::size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    // Without a colon, find gives npos, which no index exceeds, so the whole host follows the name
    // rule. After the first colon only digits pass, which also refuses a second colon.
    const bool ok = i > colon ? std::isdigit(c) != 0 : (std::isalnum(c) != 0 || c == '-' || c == '.' || i == colon);
    if (!ok) return {};
  }
  // Refuses ":80" (no name) and "host:" (no port). With npos, colon + 1 wraps to 0, which cannot
  // equal the size of a non-empty host.
  if (colon == 0 || colon + 1 == host.size()) return {};
  return "https://" + host + path;
}

std::string httpsOnly(const std::string& url) {
  static constexpr std::string_view kHttp = "http://";
  if (url.size() >= kHttp.size() && std::equal(kHttp.begin(), kHttp.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      }))
    return "https://" + url.substr(kHttp.size());
  return url;
}

}  // namespace zuzara
