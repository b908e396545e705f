/*
 * Answers the shell's questions from the arguments alone, so the widgets gather the state, call a
 * rule and apply the result. The private text helpers at the top are shared: launch paths and
 * drops go through the same extension check, and sidecar values and program versions through the
 * same number reader. Input that does not fit gets a default, an empty or a refusing answer.
 * BottomBarNarrowing is the exception that remembers something between calls.
 */
#include "app/shell/ShellRules.h"

#include <cctype>
#include <climits>

namespace zuzara {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The leading integer of a text after blanks, as a number parser of the
// platform reads it; nullopt when there are no digits.
std::optional<long long> leadingInteger(const std::string& text) {
  // Reading stops at the first character that is not a digit: " -12abc" gives -12 and "2.5" gives
  // 2.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Up to this bound value * 10 + 9 still fits in a long long, so the next line cannot overflow.
    if (value > (LLONG_MAX - 9) / 10) return std::nullopt;  // absurdly long: not a value we accept
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string lastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now: "/a/b/" gives "b". A lone "/" is returned as it is instead
  // of as an empty name.
  const auto slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

std::string sidecarPath(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must lie inside the last component and not start it. "/a/model.stl" gives
  // "/a/model.info", "/v1.2/model" gives "/v1.2/model.info" and "/a/.hidden" gives
  // "/a/.hidden.info".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + ".info";
}

SidecarValues parseSidecar(const std::string& text) {
  SidecarValues values;
  std::size_t start = 0;
  // The last line needs no newline: its end is set to the text size, and start then moves one past
  // it, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (startsWith(line, "-MeshUpAxis")) {
      const auto first = line.find('=');
      if (first != std::string::npos) {
        // The value ends at a second "=" if there is one, so "-MeshUpAxis=2=x" reads as 2.
        const auto second = line.find('=', first + 1);
        const std::string value =
            line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        const auto axis = leadingInteger(value);
        // The range is checked on the long long, before the cast to int could cut off a large
        // number.
        if (axis && *axis >= 0 && *axis <= 2) values.upAxis = static_cast<int>(*axis);
      }
    } else if (startsWith(line, "-FileID")) {
      values.fileID = line;
    }
    start = end + 1;
  }
  return values;
}

LaunchAction launchActionFor(const std::string& path) {
  // Extensions in any case: "MODEL.STL" is an STL file.
  std::string lower = path;
  // The cast matters: std::tolower is undefined for the negative char values that non-ASCII bytes
  // can have.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (endsWith(lower, ".kvrd")) return LaunchAction::openDesign;
  if (endsWith(lower, ".stl") || endsWith(lower, ".obj")) return LaunchAction::importMesh;
  return LaunchAction::refuse;
}

std::string secureLink(const std::string& url) {
  static const std::string http = "http://";
  if (url.size() < http.size()) return url;
  for (std::size_t i = 0; i < http.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != http[i]) return url;
  return "https://" + url.substr(http.size());
}

namespace {
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Quotes are escaped because hyperlinkFromString puts the URL inside a double-quoted
    // attribute. Working on single input characters keeps the "&" of an entity just written from
    // being escaped again.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string hyperlinkFromString(const std::string& text, const std::string& url) {
  return "<a href=\"" + escapeHtml(secureLink(url)) + "\" style=\"color:#0000ff; text-decoration:underline\">" +
         escapeHtml(text) + "</a>";
}

std::string anchorlinkFromString(const std::string& text) {
  return "<p align=\"center\" style=\"color:#0000ff; font-family:Helvetica; font-weight:bold; font-size:12pt\">" +
         escapeHtml(text) + "</p>";
}

TitleDecision windowTitle(const TitleInput& in) {
  TitleDecision d;
  if (!in.haveDocument) {
    d.title = kProductName;
    return d;
  }
  std::string name;
  if (in.modified) {
    name = in.filename;
    // The full name is handed back, path included; only the title is cut to the last component.
    if (endsWith(name, "kvrd")) d.newImportName = name;
  } else if (in.importName && *in.importName != "untitled") {
    name = *in.importName;
  }
  // A modified "/home/a/box.kvrd" shows as the product name, then ": box.kvrd" and the asterisk
  // added below.
  d.title = std::string(kProductName) + ": " + (name.empty() ? std::string("untitled") : lastPathComponent(name));
  if (in.modified) {
    d.title += "*";
    d.refreshLeftControls = true;
  }
  return d;
}

std::string documentFilename(const std::string& engineName, const std::optional<std::string>& importName) {
  if (!engineName.empty()) return engineName;
  if (!importName) return "untitled";
  // A name that is present but empty is returned empty; windowTitle shows that as "untitled".
  return *importName;
}

bool showTourGuideAtLaunch(int launchCount) { return launchCount == 0; }
// Tests for 1 where the tour guide tests for 0, so both can apply in one launch only if the count
// rises between the two calls.
bool showStartHint(int launchCount, bool connectionActive) { return launchCount == 1 && !connectionActive; }
bool askUsageConsentAtLaunch(bool answerStored) { return !answerStored; }

ConsentDecision consentAnswer(int button) {
  ConsentDecision d;
  switch (button) {
    case 0:
      d.storeAndSwitch = true;
      d.eventCommand = "AnalyticsAlertOKButton";
      break;
    case 1:
      // A refusal is an answer to store, unlike nullopt, which Learn More and unknown buttons
      // leave in place.
      d.storeAndSwitch = false;
      d.eventCommand = "AnalyticsAlertNoThanksButton";
      break;
    case 2:
      d.showAboutScrolled = true;
      d.eventCommand = "AnalyticsAlertLearnMoreLink ";
      break;
    default: break;
  }
  return d;
}

AfterSaveFirst afterSaveFirst(int outcome) {
  switch (outcome) {
    case saveDone:
    case saveDeclined: return {true, false};
    case saveFailed: return {false, true};
    default: return {false, false};
  }
}

std::string sliceExportFunction(const TechniqueFlags& flags, bool stl) {
  const char* kind = stl ? "STLExport" : "OBJExport";
  // The order decides when several flags are set: panels and 3D slices together with stl give
  // "fabPanelsSTLExport".
  if (flags.slicing) return std::string("fabSlices") + kind;
  if (flags.panels) return std::string("fabPanels") + kind;
  if (flags.threeDSlices) return std::string("fabThreeDSlices") + kind;
  return {};
}

std::string numberSuffix(int n) {
  // A tens digit of 1 takes "th" whatever follows: 112 / 10 = 11, and 11 % 10 = 1. For 21 the tens
  // digit is 2, so the last digit gives "st". Remainders keep the sign in C++, hence the negative
  // cases.
  if ((n / 10) % 10 == 1 || (n / 10) % 10 == -1) return "th";
  switch (n % 10) {
    case 1:
    case -1: return "st";
    case 2:
    case -2: return "nd";
    case 3:
    case -3: return "rd";
    default: return "th";
  }
}

bool printProgramVersionQualifies(const std::string& version) {
  // Compared as a number, not as text: "10.2" gives 10 and qualifies, "9.9" gives 9 and does not.
  // Without a dot the whole text is read.
  const auto major = leadingInteger(version.substr(0, version.find('.')));
  return major && *major >= 10;
}

std::string safeFileName(const std::string& itemName) {
  // Both kinds of slash count as separators on every platform.
  const auto cut = itemName.find_last_of("/\\");
  std::string name = cut == std::string::npos ? itemName : itemName.substr(cut + 1);
  std::string clean;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 names survive.
    if (u >= 0x20 && u != 0x7f) clean += c;
  }
  // Leading blanks and hyphens go along with the dots: "..-plan.stl" becomes "plan.stl", and ".."
  // becomes empty and ends as "download".
  std::size_t first = 0;
  while (first < clean.size() && (clean[first] == '.' || clean[first] == ' ' || clean[first] == '-')) ++first;
  clean.erase(0, first);
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  constexpr std::size_t kMaxNameBytes = 200;  // well under the usual 255-byte file-name limit
  if (clean.size() > kMaxNameBytes) {
    const auto dot = clean.rfind('.');
    // An ending of up to 16 bytes, dot included, survives the cut: a 250-byte name ending in
    // ".stl" keeps 196 bytes plus these 4.
    const std::string ext = dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : "";
    clean = clean.substr(0, kMaxNameBytes - ext.size());
    // Do not leave half a UTF-8 sequence at the cut.
    while (!clean.empty() && (static_cast<unsigned char>(clean.back()) & 0xC0) == 0x80) clean.pop_back();
    // Removes the lead byte once its continuation bytes are gone. A complete multi-byte character
    // at the cut is dropped too, so the name can end up slightly under the limit.
    if (!clean.empty() && (static_cast<unsigned char>(clean.back()) & 0x80)) clean.pop_back();
    clean += ext;
  }
  return clean.empty() ? "download" : clean;
}

bool acceptsDroppedFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  const std::string name = lastPathComponent(paths.front());
  const auto dot = name.rfind('.');
  // Requiring dot > 0 turns down a file named just ".kvrd", which launchActionFor alone would
  // accept.
  return dot != std::string::npos && dot > 0 && launchActionFor(name) == LaunchAction::openDesign;
}

std::optional<std::string> avatarFromUserInfo(const std::string& userInfo) {
  static const std::string open = "<SizeX120>", close = "</SizeX120>";
  const auto a = userInfo.find(open);
  if (a == std::string::npos) return std::nullopt;
  const auto b = userInfo.find(close);
  // Keeps the length below from wrapping when the closing tag comes too early. For
  // "<SizeX120>u</SizeX120>" a is 0 and b is 11, so one character from position 10 is returned;
  // adjacent tags give an empty string, not nullopt.
  if (b == std::string::npos || b < a + open.size()) return std::nullopt;
  return userInfo.substr(a + open.size(), b - a - open.size());
}

int BottomBarNarrowing::adjust(int width) {
  // Calls with 250, 300, 0 and 300 answer 250, 0, 0 and 300: the second width is ignored until a 0
  // has cleared the flag.
  if (width > 0 && !narrowed_) {
    narrowed_ = true;
    return width;
  }
  if (width == 0) narrowed_ = false;
  return 0;
}

}  // namespace zuzara
