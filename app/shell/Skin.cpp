/*
 * Turns a control's kind and flags into the name of the image it paints, the fill of its bezel or
 * the rectangles of a stretched image. A class name is first mapped to a CellKind;
 * cellSkinImageName then picks an image family and one SkinState and looks the image up in a
 * constant table, with the normal image as fallback. Bezel cells go through tbCellOf to tbCellLook
 * instead. The functions keep no state, so they can be called in any order, and the hover flag
 * that hoverAfter works out has to be stored by its caller.
 */
#include "app/shell/Skin.h"

#include <algorithm>

namespace zuzara {

namespace {

// One row of the skin table: the image of each state, null where the
// control has none.
struct SkinRow {
  const char* normal;
  const char* hover;
  const char* active;
  const char* ghosted;
};

// Rows are found by position: the number of a SkinControl value is its row, so stepperUp (4) reads
// the fifth row. A new control needs its enumerator and its row at the same place, or the controls
// after it take their neighbour's images. The three toggle families share the plain button's
// ghosted image.
constexpr std::array<SkinRow, kSkinControlCount> kSkinTable{{
    {"Button.png", "ButtonHover.png", "ButtonActive.png", "ButtonGhosted.png"},
    {"ToggleLeftInactive.png", "ToggleLeftHover.png", "ToggleLeftActive.png", "ButtonGhosted.png"},
    {"ToggleMiddleInactive.png", "ToggleMiddleHover.png", "ToggleMiddleActive.png", "ButtonGhosted.png"},
    {"ToggleRightInactive.png", "ToggleRightHover.png", "ToggleRightActive.png", "ButtonGhosted.png"},
    {"ValueUp.png", "ValueUpHover.png", "ValueUpActive.png", "ValueUpGhosted.png"},
    {"ValueDown.png", "ValueDownHover.png", "ValueDownActive.png", "ValueDownGhosted.png"},
    {"EntryCell.png", "EntryCellHover.png", "EntryCellActive.png", nullptr},
    {"DropDown.png", "DropDownHover.png", "DropDownActive.png", "DropDownGhosted.png"},
    {"ToggleOff.png", "ToggleOffHover.png", nullptr, nullptr},
    {"ToggleOn.png", "ToggleOnHover.png", nullptr, nullptr},
    {"SectionBackground.png", nullptr, "SectionBackgroundActive.png", nullptr},
    {"SliderBackgroundStartEnd.png", nullptr, nullptr, "SliderBackgroundGhosted.png"},
    {"SliderBackgroundMinMax.png", nullptr, nullptr, "SliderBackgroundGhosted.png"},
    {"SliderActiveBlue.png", nullptr, nullptr, "SliderActiveBlueGhosted.png"},
    {"SliderHandle.png", nullptr, nullptr, "SliderHandleGhosted.png"},
    {"undo-active.png", "undo-hover.png", "undo-hover.png", nullptr},
    {"redo-active.png", "redo-hover.png", "redo-hover.png", nullptr},
    {"box_empty.png", nullptr, nullptr, nullptr},
    {"box_clicked.png", nullptr, nullptr, nullptr},
}};

// Gives the bare table entry with no fallback, so null tells skinImageName to fall back and
// hasSkinImage to answer no.
const char* imageOf(SkinControl control, SkinState state) {
  const int row = static_cast<int>(control);
  // SkinControl::count and values cast from stray integers have no row; with 19 rows, 0 to 18 pass
  // and count (19) gives null.
  if (row < 0 || row >= kSkinControlCount) return nullptr;
  const SkinRow& r = kSkinTable[static_cast<std::size_t>(row)];
  switch (state) {
    case SkinState::normal:
      return r.normal;
    case SkinState::hover:
      return r.hover;
    case SkinState::active:
      return r.active;
    case SkinState::ghosted:
      return r.ghosted;
  }
  return nullptr;
}

// The size test must come first: without it a tail longer than the text would wrap the unsigned
// subtraction and substr would throw.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Two lookups at most: a ghosted textField finds null in its own column, then returns
// "EntryCell.png" from the normal one.
std::string skinImageName(SkinControl control, SkinState state) {
  if (const char* name = imageOf(control, state)) return name;
  const char* normal = imageOf(control, SkinState::normal);
  // A std::string must not be built from a null pointer, so a control without a row gives an empty
  // name.
  return normal ? normal : "";
}

bool hasSkinImage(SkinControl control, SkinState state) { return imageOf(control, state) != nullptr; }

// Names come in the order of their first appearance, row by row. The comparison is by text, so
// "ButtonGhosted.png", used by four rows, is listed once.
std::vector<std::string> allSkinImageNames() {
  std::vector<std::string> names;
  for (const SkinRow& r : kSkinTable)
    for (const char* n : {r.normal, r.hover, r.active, r.ghosted})
      if (n && std::find(names.begin(), names.end(), n) == names.end()) names.emplace_back(n);
  return names;
}

// The order of the tests is the precedence: a disabled control that is also pressed and hovered is
// ghosted, and a pressed one under the pointer is active.
SkinState skinStateOf(bool enabled, bool active, bool hovered) {
  if (!enabled) return SkinState::ghosted;
  if (active) return SkinState::active;
  if (hovered) return SkinState::hover;
  return SkinState::normal;
}

std::optional<SkinControl> buttonSkinForTogglePlace(int place) {
  switch (place) {
    case 0:
      return SkinControl::button;
    case 1:
      return SkinControl::toggleLeft;
    case 2:
      return SkinControl::toggleMiddle;
    case 3:
      return SkinControl::toggleRight;
    default:
      return std::nullopt;
  }
}

// The extension is added before matching, so a state word counts only at the very end of the name,
// and case matters. One suffix at most is removed: "SaveActiveHover" gives "SaveActive", not
// "Save".
std::string iconBaseName(std::string_view name) {
  std::string full = std::string(name) + ".png";
  for (std::string_view suffix : {"Active.png", "Ghosted.png", "Hover.png"}) {
    if (endsWith(full, suffix)) return full.substr(0, full.size() - suffix.size());
  }
  // The 4 characters are the ".png" appended above, so the subtraction cannot go below zero even
  // for an empty name.
  return full.substr(0, full.size() - 4);
}

std::string buttonIconName(std::string_view name, bool enabled, bool on) {
  if (!enabled) return iconBaseName(name) + "Ghosted.png";
  // The on branch keeps the whole name instead of its base: "Save" and "SaveActive" both give
  // "SaveActive.png", so applying it again to a name already active changes nothing.
  if (on) {
    const std::string withExtension = std::string(name) + ".png";
    if (withExtension.find("Active.png") == std::string::npos) return std::string(name) + "Active.png";
    return withExtension;
  }
  return iconBaseName(name) + ".png";
}

// Being on replaces a state suffix, so "SaveHover" gives "SaveActive.png". The off case keeps the
// suffix, which lets a name set on entering go on showing "SaveHover.png".
std::string presetButtonImageName(std::string_view name, bool enabled, bool on) {
  if (!enabled) return iconBaseName(name) + "Ghosted.png";
  if (on) return iconBaseName(name) + "Active.png";
  return std::string(name) + ".png";
}

std::string presetButtonHoverName(std::string_view name) { return std::string(name) + "Hover.png"; }

// Any of the three state suffixes is dropped here, not just the hover one: "SaveHover" and
// "SaveActive" both return to "Save.png".
std::string presetButtonExitName(std::string_view name) { return iconBaseName(name) + ".png"; }

// Cuts both image and view into three columns and three rows at the insets, then pairs them. A 20
// x 14 image with insets of 5 in a 100 x 20 view has a 10 x 4 centre stretched to 90 x 10, and its
// right column starts at x 95.
std::array<NinePiece, 9> ninePieces(float W, float H, float FW, float FH, float T, float L, float B, float R) {
  const auto nonNegative = [](float v) { return std::max(v, 0.0f); };
  // Column and row extents in the image and in the view, top-down.
  const float srcMidW = nonNegative(W - L - R), srcMidH = nonNegative(H - T - B);
  // Only the middle extents are clamped. In a view 8 wide with left and right insets of 5 the
  // middle becomes 0 and the right column starts at 3, over the left one.
  const float dstMidW = nonNegative(FW - L - R), dstMidH = nonNegative(FH - T - B);
  const std::array<float, 3> srcX{0, L, W - R}, srcW{L, srcMidW, R};
  const std::array<float, 3> srcY{0, T, H - B}, srcH{T, srcMidH, B};
  const std::array<float, 3> dstX{0, L, FW - R}, dstW{L, dstMidW, R};
  const std::array<float, 3> dstY{0, T, FH - B}, dstH{T, dstMidH, B};
  std::array<NinePiece, 9> pieces{};
  // Row by row filling gives the promised order: row 1, column 2 is index 5, the right edge.
  for (std::size_t row = 0; row < 3; ++row)
    for (std::size_t col = 0; col < 3; ++col)
      pieces[row * 3 + col] =
          NinePiece{{srcX[col], srcY[row], srcW[col], srcH[row]}, {dstX[col], dstY[row], dstW[col], dstH[row]}};
  return pieces;
}

// A width of 13 becomes 1 while 12 stays 12, so the subtraction cannot yield zero or a negative
// width.
PopUpFrame popUpCellFrame(float viewWidth) { return {viewWidth > 12 ? viewWidth - 12 : viewWidth, 20}; }

// With a handle image 12 wide, a knob at x 4 gives exactly 10 and no fill, and one at x 5 gives a
// fill 11 wide.
std::optional<float> sliderFillWidth(float knobX, float handleImageWidth) {
  const float width = knobX + handleImageWidth / 2;
  if (width > 10) return width;
  return std::nullopt;
}

// Each cell reads only some of the arguments: button goes by tag and hover and ignores the
// highlight, transparent reads the highlight alone, and enabled matters to menuHoverButton only.
// Where several apply, the first test wins, so pressed goes before hover and disabled before both.
TBLook tbCellLook(TBCell cell, int tag, bool hoverFlag, bool highlighted, bool enabled) {
  switch (cell) {
    case TBCell::button:
      if (tag == 1) return {TBFill::pressedGradient, TBTitleColour::white, 2};
      return {hoverFlag ? TBFill::hoverGradient : TBFill::normalGradient, TBTitleColour::white, 2};
    case TBCell::exploreButton:
      if (highlighted) return {TBFill::pressedGradient, TBTitleColour::white, 2};
      return {hoverFlag ? TBFill::hoverGradient : TBFill::clear, TBTitleColour::white, 2};
    case TBCell::hoverButton:
      return {hoverFlag ? TBFill::hoverGradient : TBFill::clear, TBTitleColour::white, 2};
    case TBCell::transparent:
      return {highlighted ? TBFill::clear : TBFill::none, TBTitleColour::white, 2};
    case TBCell::menuHoverButton:
      if (!enabled) return {TBFill::grey, TBTitleColour::white, 0};
      if (hoverFlag) return {TBFill::white, TBTitleColour::barBlue, 0};
      return {TBFill::barBlue, TBTitleColour::white, 0};
    case TBCell::saveDialogButton:
      return {TBFill::barBlue, TBTitleColour::white, 0};
  }
  return {TBFill::none, TBTitleColour::white, 0};
}

bool tbCellTracksHover(TBCell cell, int tag) {
  switch (cell) {
    case TBCell::button:
      // With tag 1 tbCellLook returns the pressed gradient whatever the hover flag says, so
      // entering has nothing to change.
      return tag != 1;
    case TBCell::exploreButton:
    case TBCell::hoverButton:
    case TBCell::menuHoverButton:
      return true;
    case TBCell::transparent:
    case TBCell::saveDialogButton:
      return false;
  }
  return false;
}

namespace {

struct KindName {
  CellKind kind;
  const char* name;
};

// Order matters where a kind has two names: cellClassName returns the first match, so lpTextField
// reads back as "LPTextField" and lpBox as "LPBox", while cellKindOf accepts either.
constexpr KindName kKindNames[] = {
    {CellKind::lpButton, "LPButtonCell"},
    {CellKind::lpStepperUp, "LPStepperUpCell"},
    {CellKind::lpStepperDown, "LPStepperDownCell"},
    {CellKind::lpTextField, "LPTextField"},
    {CellKind::lpTextField, "LPTextFieldCell"},
    {CellKind::lpPopUp, "LPPopUpButtonCell"},
    {CellKind::lpSlider, "LPSliderCell"},
    {CellKind::lpRadio, "LPRadioCell"},
    {CellKind::lpPresetButton, "LPPresetButtonCell"},
    {CellKind::lpBox, "LPBox"},
    {CellKind::lpBox, "LPSection"},
    {CellKind::lpBackground, "LPBackground"},
    {CellKind::bPanel, "BPanel"},
    {CellKind::cvBackground, "CVBackground"},
    {CellKind::cvBox, "CVBox"},
    {CellKind::tbButton, "TBButtonCell"},
    {CellKind::tbExploreButton, "TBExploreButtonCell"},
    {CellKind::tbHoverButton, "TBHoverButtonCell"},
    {CellKind::tbTransparentButton, "TBTransparentButtonCell"},
    {CellKind::tbMenuHoverButton, "TBMenuHoverButtonCell"},
    {CellKind::tbUndo, "TBUndoCell"},
    {CellKind::tbRedo, "TBRedoCell"},
    {CellKind::tbBackground, "TBBackground"},
    {CellKind::tbMenuBackground, "TBMenuBackground"},
    {CellKind::saveDialogButton, "SaveDialogButtonCell"},
    {CellKind::saveDialogRadio, "SaveDialogRadioCell"},
};

}  // namespace

CellKind cellKindOf(std::string_view className) {
  for (const KindName& k : kKindNames)
    if (className == k.name) return k.kind;
  return CellKind::none;
}

// CellKind::none has no row and gives an empty string, never null.
const char* cellClassName(CellKind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "";
}

std::string cellSkinImageName(CellKind kind, const CellFlags& f) {
  switch (kind) {
    case CellKind::lpButton: {
      if (!f.enabled) return skinImageName(SkinControl::button, SkinState::ghosted);
      // A toggle place outside 0 to 3 is drawn as a plain button. Place 2, on and hovered, gives
      // "ToggleMiddleActive.png", since being on counts as active and goes before hover.
      const SkinControl family = buttonSkinForTogglePlace(f.togglePlace).value_or(SkinControl::button);
      return skinImageName(family, skinStateOf(true, f.on || f.pressed, f.hovered));
    }
    case CellKind::lpStepperUp:
      return skinImageName(SkinControl::stepperUp, skinStateOf(f.enabled, f.pressed, f.hovered));
    case CellKind::lpStepperDown:
      return skinImageName(SkinControl::stepperDown, skinStateOf(f.enabled, f.pressed, f.hovered));
    case CellKind::lpTextField:
      // No ghosted look: a disabled field shows its normal skin.
      return skinImageName(SkinControl::textField, skinStateOf(true, f.focused, f.hovered));
    case CellKind::lpPopUp:
      return skinImageName(SkinControl::popUp, skinStateOf(f.enabled, f.pressed, f.hovered));
    case CellKind::lpRadio:
      // Neither enabling nor pressing changes a radio cell's look.
      return skinImageName(f.on ? SkinControl::radioOn : SkinControl::radioOff,
                           f.hovered ? SkinState::hover : SkinState::normal);
    case CellKind::lpBox:
      return skinImageName(SkinControl::section, f.on ? SkinState::active : SkinState::normal);
    case CellKind::lpSlider:
      return skinImageName(f.tag == 100 ? SkinControl::sliderTrackStartEnd : SkinControl::sliderTrackMinMax,
                           f.enabled ? SkinState::normal : SkinState::ghosted);
    case CellKind::tbUndo:
    case CellKind::tbRedo:
      // Pressed and hovered share the hover image, and enabled is not read. The resting image is
      // the one called "undo-active.png" or "redo-active.png", as the table holds it in the normal
      // column.
      return skinImageName(kind == CellKind::tbUndo ? SkinControl::undo : SkinControl::redo,
                           f.pressed || f.hovered ? SkinState::hover : SkinState::normal);
    case CellKind::saveDialogRadio:
      return skinImageName(f.on ? SkinControl::saveDialogBoxOn : SkinControl::saveDialogBoxOff, SkinState::normal);
    default:
      return {};
  }
}

std::optional<bool> hoverAfter(CellKind kind, bool entered, bool enabled, bool keyWindow, int tag) {
  const bool takesPointer = enabled && keyWindow;
  switch (kind) {
    case CellKind::lpButton:
    case CellKind::lpStepperUp:
    case CellKind::lpStepperDown:
    case CellKind::lpPopUp:
    case CellKind::tbUndo:
    case CellKind::tbRedo:
      // Only entering is refused. Leaving always clears the flag, so a cell disabled while the
      // pointer was over it does not stay lit.
      if (entered && !takesPointer) return std::nullopt;
      return entered;
    case CellKind::lpTextField:
      // A text field refuses both directions: while it is disabled or its window is not key,
      // leaving keeps the flag as it was.
      if (!takesPointer) return std::nullopt;
      return entered;
    case CellKind::lpRadio:
    case CellKind::lpPresetButton:
      return entered;
    case CellKind::tbButton:
    case CellKind::tbExploreButton:
    case CellKind::tbHoverButton:
    case CellKind::tbMenuHoverButton:
      // The four kinds of this group all have an entry in tbCellOf, which makes the dereference
      // valid; a kind added here needs one there too. Enabled and key window play no part, and
      // leaving skips the test so that the flag still drops for tag 1.
      if (entered && !tbCellTracksHover(*tbCellOf(kind), tag)) return std::nullopt;
      return entered;
    default:
      return std::nullopt;
  }
}

// Undo and redo are absent because they paint skin images, not bezels.
std::optional<TBCell> tbCellOf(CellKind kind) {
  switch (kind) {
    case CellKind::tbButton:
      return TBCell::button;
    case CellKind::tbExploreButton:
      return TBCell::exploreButton;
    case CellKind::tbHoverButton:
      return TBCell::hoverButton;
    case CellKind::tbTransparentButton:
      return TBCell::transparent;
    case CellKind::tbMenuHoverButton:
      return TBCell::menuHoverButton;
    case CellKind::saveDialogButton:
      return TBCell::saveDialogButton;
    default:
      return std::nullopt;
  }
}

}  // namespace zuzara
