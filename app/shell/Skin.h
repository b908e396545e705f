// The skin rules of the panel and top-bar controls, free of any toolkit:
// which image a control paints in which state, how icon names follow a
// button's state, how a nine-part image is cut, and which fill the top-bar
// cells use. Every skinned control asks these functions; the Qt painting in
// LPStyle and NineScale only carries out the answers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuzara {

// The four looks of a skinned control. Precedence when several apply:
// ghosted (disabled) over active (pressed, on or focused) over hover.
enum class SkinState { normal, hover, active, ghosted };

// The skinned image families: one row each of the skin table.
enum class SkinControl {
  button,               // LPButtonCell, toggle place 0
  toggleLeft,           // LPButtonCell, toggle place 1
  toggleMiddle,         // LPButtonCell, toggle place 2
  toggleRight,          // LPButtonCell, toggle place 3
  stepperUp,            // LPStepperUpCell
  stepperDown,          // LPStepperDownCell
  textField,            // LPTextField (its cell)
  popUp,                // LPPopUpButtonCell
  radioOff,             // LPRadioCell, off
  radioOn,              // LPRadioCell, on
  section,              // LPBox section background (active: highlighted)
  sliderTrackStartEnd,  // LPSliderCell track, tag 100
  sliderTrackMinMax,    // LPSliderCell track, any other tag
  sliderFill,           // LPSliderCell filled part of the track
  sliderKnob,           // LPSliderCell knob
  undo,                 // TBUndoCell (hover: highlighted or hovered)
  redo,                 // TBRedoCell
  saveDialogBoxOff,     // SaveDialogRadioCell, off
  saveDialogBoxOn,      // SaveDialogRadioCell, on
  count
};

inline constexpr int kSkinControlCount = static_cast<int>(SkinControl::count);

// The image name ("ButtonHover.png") a control paints in a state. A state
// the control has no image of falls back to its normal image (a text
// field has no ghosted look, a radio cell no pressed one).
std::string skinImageName(SkinControl control, SkinState state);

// True when the control has an image of its own for the state.
bool hasSkinImage(SkinControl control, SkinState state);

// Every image name the skins use, each once: what the resources must hold.
std::vector<std::string> allSkinImageNames();

// The state of a control from its flags, by the precedence above.
SkinState skinStateOf(bool enabled, bool active, bool hovered);

// LPButtonCell toggle places: 0 plain, 1 left, 2 middle, 3 right third.
// A place outside 0 to 3 has no family of its own.
std::optional<SkinControl> buttonSkinForTogglePlace(int place);

// --- Icon names --------------------------------------------------------

// The base name of an image named `name` (without ".png"): name + ".png"
// with one trailing "Active.png", "Ghosted.png" or "Hover.png" removed,
// else with ".png" removed again. "SaveActive" -> "Save", "Save" -> "Save".
std::string iconBaseName(std::string_view name);

// The icon of an LPButtonCell's foreground icon view whose current image is
// `name`: disabled gives base + "Ghosted.png"; on gives name + "Active.png"
// unless name + ".png" already contains "Active.png" (then name + ".png");
// off gives base + ".png".
std::string buttonIconName(std::string_view name, bool enabled, bool on);

// The image an LPPresetButtonCell draws for its current image `name`:
// disabled base + "Ghosted.png" (over on), on base + "Active.png", else
// name + ".png".
std::string presetButtonImageName(std::string_view name, bool enabled, bool on);
// The preset button's image name after the pointer entered / left it.
std::string presetButtonHoverName(std::string_view name);  // name + "Hover.png"
std::string presetButtonExitName(std::string_view name);   // base + ".png"

// --- Nine-part cutting -------------------------------------------------

struct SkinRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SkinRect&) const = default;
};

struct NinePiece {
  SkinRect source;  // in the image, origin top left
  SkinRect target;  // in the view, origin top left
};

// The nine pieces, in the order top left, top edge, top right, left edge,
// centre, right edge, bottom left, bottom edge, bottom right, of an image
// W x H stretched over a view FW x FH with insets top, left, bottom, right.
// Corners keep their size, the edges stretch along one axis, the centre
// along both. Sizes in single precision; a piece that would get a negative
// size (a view or image smaller than its insets) gets size 0.
std::array<NinePiece, 9> ninePieces(float imageWidth, float imageHeight, float viewWidth, float viewHeight, float top,
                                    float left, float bottom, float right);

// Insets (top, left, bottom, right) of the skin callers.
struct SkinInsets {
  float top, left, bottom, right;
};
inline constexpr SkinInsets kSectionInsets{22, 5, 5, 5};
inline constexpr SkinInsets kCellInsets{5, 5, 5, 5};
// A stepper half is drawn at its skin's own size ("ValueUp.png" is 20 x 14):
// squeezed below that, the insets leave no room for its arrow and both
// halves showed a bare line.
inline constexpr int kStepperWidth = 20, kStepperHeight = 14;
inline constexpr SkinInsets kPopUpInsets{5, 5, 5, 20};
inline constexpr SkinInsets kSliderTrackInsets{5, 30, 5, 30};

// --- Control geometry --------------------------------------------------

// A pop-up button is 20 high; wider than 12 it is drawn 12 narrower than its
// view, else it keeps its width.
struct PopUpFrame {
  float width, height;
};
PopUpFrame popUpCellFrame(float viewWidth);

// The slider's filled part runs from the track start to the knob centre
// (knob x + half the handle image's width). Empty when that width is 10
// or less.
std::optional<float> sliderFillWidth(float knobX, float handleImageWidth);

// --- Top-bar cells -----------------------------------------------------

enum class TBCell {
  button,           // TBButtonCell
  exploreButton,    // TBExploreButtonCell
  hoverButton,      // TBHoverButtonCell
  transparent,      // TBTransparentButtonCell
  menuHoverButton,  // TBMenuHoverButtonCell
  saveDialogButton  // SaveDialogButtonCell
};

enum class TBFill { none, clear, pressedGradient, hoverGradient, normalGradient, barBlue, white, grey };
enum class TBTitleColour { white, barBlue };

struct TBLook {
  TBFill fill;
  TBTitleColour title;
  int clipInset;  // the bezel is clipped to the frame inset by this much
};

// The bezel of a top-bar cell from its tag, hover flag, highlight (pressed)
// and enabled state.
TBLook tbCellLook(TBCell cell, int tag, bool hoverFlag, bool highlighted, bool enabled);

// Whether the pointer entering / leaving changes a cell's hover flag: a
// TBButtonCell of tag 1 keeps its look (its flag still drops on leaving);
// transparent cells change the cursor instead.
bool tbCellTracksHover(TBCell cell, int tag);

// --- Cells of the panels, the top bar and the dialogs ------------------

// The skinned kinds, named by the class names the panels give their plain
// widgets (the "cellClassName" property).
enum class CellKind {
  none,
  lpButton,
  lpStepperUp,
  lpStepperDown,
  lpTextField,
  lpPopUp,
  lpSlider,
  lpRadio,
  lpPresetButton,
  lpBox,
  lpBackground,
  bPanel,
  cvBackground,
  cvBox,
  tbButton,
  tbExploreButton,
  tbHoverButton,
  tbTransparentButton,
  tbMenuHoverButton,
  tbUndo,
  tbRedo,
  tbBackground,
  tbMenuBackground,
  saveDialogButton,
  saveDialogRadio
};

// "LPButtonCell" -> lpButton, ...; an unknown name gives none. The text
// field answers to "LPTextField" and "LPTextFieldCell", the box to "LPBox"
// and "LPSection".
CellKind cellKindOf(std::string_view className);
const char* cellClassName(CellKind kind);

// What a cell shows, read at every drawing.
struct CellFlags {
  bool enabled = true;
  bool on = false;       // checked; for a section box: highlighted
  bool pressed = false;  // held down (highlighted)
  bool focused = false;  // being edited (text fields)
  bool hovered = false;  // the hover flag or hover image is set
  int togglePlace = 0;   // LPButtonCell
  int tag = 0;           // LPSliderCell: 100 picks the start-end track
};

// The skin image a cell draws over its whole control; empty for the kinds
// that paint no skin image (gradients, top-bar bezels, preset buttons).
std::string cellSkinImageName(CellKind kind, const CellFlags& flags);

// The cell's hover flag after the pointer entered (true) or left (false)
// it; nullopt leaves it as it was. Most cells take the pointer only while
// enabled in the key window; some drop the hover on leaving always.
std::optional<bool> hoverAfter(CellKind kind, bool entered, bool enabled, bool keyWindow, int tag);

// The top-bar cell a kind draws as; nullopt for the others.
std::optional<TBCell> tbCellOf(CellKind kind);

}  // namespace zuzara
