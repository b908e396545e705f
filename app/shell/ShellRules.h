// The decisions of the application shell, toolkit-free: what a launch path
// does, how a sidecar file is read, the window title, the first-launch and
// consent choices, what a command does after the save-first question, the
// export function of the active technique, the names of downloaded and
// handed-off files. The widgets apply these answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zuzara {

// ---- Launch paths and sidecars -------------------------------------------

// The values a sidecar file beside a launch path carries.
struct SidecarValues {
  int upAxis = 1;                     // 0 X, 1 Y, 2 Z
  std::optional<std::string> fileID;  // the whole "-FileID..." line, when present
};

// The sidecar path: the path with its extension replaced by "info".
std::string sidecarPath(const std::string& path);
// Reads the sidecar text line by line; a later line overrides an earlier
// one. An up-axis value other than 0, 1 or 2 (or no number at all) is
// ignored and leaves the value before it.
SidecarValues parseSidecar(const std::string& text);

enum class LaunchAction { openDesign, importMesh, refuse };
// By the path's ending, in any case: ".kvrd" opens a design, ".stl" and
// ".obj" import a mesh ("MODEL.STL" too), anything else is refused.
LaunchAction launchActionFor(const std::string& path);

// ---- Links -----------------------------------------------------------------

// A link with the scheme "http" (any case) becomes "https"; any other text is
// returned unchanged.
std::string secureLink(const std::string& url);

// Rich text of a link: the text over its whole length linked to the URL
// (made https), pure blue and underlined. The text is escaped.
std::string hyperlinkFromString(const std::string& text, const std::string& url);
// Rich text of an anchor without link: pure blue, bold Helvetica 12 points,
// centred.
std::string anchorlinkFromString(const std::string& text);

// ---- Window title ----------------------------------------------------------

inline constexpr const char* kProductName = "Zuzara for Corvana";

struct TitleInput {
  bool haveDocument = false;
  bool modified = false;
  std::string filename;                   // getFilename
  std::optional<std::string> importName;  // s_importName (nullopt: nil)
};
struct TitleDecision {
  std::string title;
  std::optional<std::string> newImportName;  // a ".kvrd" name of a modified design
  bool refreshLeftControls = false;          // after a title with the asterisk
};
TitleDecision windowTitle(const TitleInput& in);

// getFilename: the engine's document name when not empty, else the import
// name; "untitled" when that is nil.
std::string documentFilename(const std::string& engineName, const std::optional<std::string>& importName);

// ---- First launch and consent ---------------------------------------------

// The tour guide runs when the stored launch count reads 0 (absent = 0).
bool showTourGuideAtLaunch(int launchCount);
// The start hint after the tour guide: first launch and no network only.
bool showStartHint(int launchCount, bool connectionActive);
// The consent alert is asked at launch while no answer is stored.
bool askUsageConsentAtLaunch(bool answerStored);

// The consent alert's answer: 0 "OK", 1 "No Thanks", 2 "Learn More".
struct ConsentDecision {
  std::optional<bool> storeAndSwitch;  // the stored choice and isAnalyticsOn; nullopt: untouched
  bool showAboutScrolled = false;      // Learn More opens the About window at its end
  std::string eventCommand;            // "app.command" event, recorded whatever the consent
};
ConsentDecision consentAnswer(int button);

// ---- Save-first outcomes -------------------------------------------------

// The outcome codes of the save-first question.
enum SaveOutcome : int { saveDone = 0, saveCancelled = 1, saveFailed = 2, saveDeclined = 3 };

struct AfterSaveFirst {
  bool proceed = false;         // the command goes on
  bool showSaveError = false;   // "Couldn't save project."
};
// What a command that replaces the design does after the outcome: go on
// after 0 or 3, report 2, stop on 1 (and on any unknown code).
AfterSaveFirst afterSaveFirst(int outcome);

// ---- Export, checks, hand-off -----------------------------------------------

struct TechniqueFlags {
  bool slicing = false, panels = false, threeDSlices = false;
  bool any() const { return slicing || panels || threeDSlices; }
};
// The export function of the first active technique in the order slicing,
// folded panels, 3D slices; empty when none is active.
std::string sliceExportFunction(const TechniqueFlags& flags, bool stl);

// The English ordinal suffix: "st", "nd", "rd" or "th".
std::string numberSuffix(int n);

// A 3D-print program version qualifies when its first "."-separated
// component is an integer of at least 10.
bool printProgramVersionQualifies(const std::string& version);

// A downloaded item's name reduced to a plain file name: the last path
// component, without control characters and leading dots; "download" when
// nothing is left. Never "." or "..", never a path.
std::string safeFileName(const std::string& itemName);

// ---- Main window ------------------------------------------------------------

// A drop is accepted when the first file's extension is "kvrd" (any case).
bool acceptsDroppedFiles(const std::vector<std::string>& paths);

// The avatar address between "<SizeX120>" and "</SizeX120>" of the user
// information; nullopt when either tag is missing or the closing tag does
// not follow the end of the opening one.
std::optional<std::string> avatarFromUserInfo(const std::string& userInfo);

// The bottom bar's narrowing for the right-hand panel: a positive width
// narrows once, 0 clears, a negative width or a second positive one changes
// nothing. Answers the width to take off now (0 for none).
class BottomBarNarrowing {
 public:
  int adjust(int width);
  bool narrowed() const { return narrowed_; }

 private:
  bool narrowed_ = false;
};

}  // namespace zuzara
