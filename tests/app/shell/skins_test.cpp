// The skin rules: image names per control and state, icon names, the
// top-bar cells' looks, the hover rules, and the resources behind them.
#include <gtest/gtest.h>

#include <QImage>

#include "app/shell/NineScale.h"
#include "app/shell/Skin.h"

namespace zuzara {
namespace {

using S = SkinState;
using C = SkinControl;

// Checks the image name of each control in its four states. The fallback to the normal image has
// exceptions: the three toggles share the plain button's ghosted image, both slider tracks share
// one ghosted image, and undo and redo show their hover image while active.
TEST(SkinNames, EveryStateOfEveryControl) {
  struct Row {
    C control;
    const char* normal;
    const char* hover;
    const char* active;
    const char* ghosted;
  };
  // A state without an image of its own shows the normal image.
  const Row rows[] = {
      {C::button, "Button.png", "ButtonHover.png", "ButtonActive.png", "ButtonGhosted.png"},
      {C::toggleLeft, "ToggleLeftInactive.png", "ToggleLeftHover.png", "ToggleLeftActive.png", "ButtonGhosted.png"},
      {C::toggleMiddle, "ToggleMiddleInactive.png", "ToggleMiddleHover.png", "ToggleMiddleActive.png",
       "ButtonGhosted.png"},
      {C::toggleRight, "ToggleRightInactive.png", "ToggleRightHover.png", "ToggleRightActive.png", "ButtonGhosted.png"},
      {C::stepperUp, "ValueUp.png", "ValueUpHover.png", "ValueUpActive.png", "ValueUpGhosted.png"},
      {C::stepperDown, "ValueDown.png", "ValueDownHover.png", "ValueDownActive.png", "ValueDownGhosted.png"},
      {C::textField, "EntryCell.png", "EntryCellHover.png", "EntryCellActive.png", "EntryCell.png"},
      {C::popUp, "DropDown.png", "DropDownHover.png", "DropDownActive.png", "DropDownGhosted.png"},
      {C::radioOff, "ToggleOff.png", "ToggleOffHover.png", "ToggleOff.png", "ToggleOff.png"},
      {C::radioOn, "ToggleOn.png", "ToggleOnHover.png", "ToggleOn.png", "ToggleOn.png"},
      {C::section, "SectionBackground.png", "SectionBackground.png", "SectionBackgroundActive.png",
       "SectionBackground.png"},
      {C::sliderTrackStartEnd, "SliderBackgroundStartEnd.png", "SliderBackgroundStartEnd.png",
       "SliderBackgroundStartEnd.png", "SliderBackgroundGhosted.png"},
      {C::sliderTrackMinMax, "SliderBackgroundMinMax.png", "SliderBackgroundMinMax.png", "SliderBackgroundMinMax.png",
       "SliderBackgroundGhosted.png"},
      {C::sliderFill, "SliderActiveBlue.png", "SliderActiveBlue.png", "SliderActiveBlue.png",
       "SliderActiveBlueGhosted.png"},
      {C::sliderKnob, "SliderHandle.png", "SliderHandle.png", "SliderHandle.png", "SliderHandleGhosted.png"},
      {C::undo, "undo-active.png", "undo-hover.png", "undo-hover.png", "undo-active.png"},
      {C::redo, "redo-active.png", "redo-hover.png", "redo-hover.png", "redo-active.png"},
      {C::saveDialogBoxOff, "box_empty.png", "box_empty.png", "box_empty.png", "box_empty.png"},
      {C::saveDialogBoxOn, "box_clicked.png", "box_clicked.png", "box_clicked.png", "box_clicked.png"},
  };
  // Ties the table to the number of controls, so raising kSkinControlCount for a new control fails
  // here until a row is added.
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kSkinControlCount));
  for (const Row& r : rows) {
    // The checks sit on the same lines for all rows, so the trace is what tells which control
    // failed.
    SCOPED_TRACE(r.normal);
    EXPECT_EQ(skinImageName(r.control, S::normal), r.normal);
    EXPECT_EQ(skinImageName(r.control, S::hover), r.hover);
    EXPECT_EQ(skinImageName(r.control, S::active), r.active);
    EXPECT_EQ(skinImageName(r.control, S::ghosted), r.ghosted);
  }
}

// The first four checks fix the precedence: disabled beats active, active beats hover, and normal
// is what remains. The table then checks how each kind of cell turns its own flags into a control
// and a state before the image is looked up.
TEST(SkinNames, StateFromFlagsAndCells) {
  EXPECT_EQ(skinStateOf(false, true, true), S::ghosted);
  EXPECT_EQ(skinStateOf(true, true, true), S::active);
  EXPECT_EQ(skinStateOf(true, false, true), S::hover);
  EXPECT_EQ(skinStateOf(true, false, false), S::normal);

  struct Case {
    const char* name;
    CellKind kind;
    CellFlags flags;
    const char* image;
  };
  // The braces fill CellFlags by position, so the parameter order here has to follow its members.
  // Place and tag default to 0, as only toggles and sliders in the table set them.
  auto f = [](bool enabled, bool on, bool pressed, bool focused, bool hovered, int place = 0, int tag = 0) {
    return CellFlags{enabled, on, pressed, focused, hovered, place, tag};
  };
  // The flag "on" works differently by kind: it gives toggles and sections their active state, but
  // for radios and save-dialog boxes it picks another control. So the radio that is on and hovered
  // gets ToggleOnHover.png, even though it is disabled. For lpButton the place picks the toggle: 2
  // is the middle one, 3 the right one, and 7 is treated like 0. Being disabled is decided before
  // the place, which is why a disabled toggle at place 2 shows ButtonGhosted.png.
  const Case cases[] = {
      {"disabled toggle is ghosted button", CellKind::lpButton, f(false, true, false, false, true, 2),
       "ButtonGhosted.png"},
      {"on middle toggle", CellKind::lpButton, f(true, true, false, false, false, 2), "ToggleMiddleActive.png"},
      {"hovered right toggle", CellKind::lpButton, f(true, false, false, false, true, 3), "ToggleRightHover.png"},
      {"pressed plain button", CellKind::lpButton, f(true, false, true, false, true), "ButtonActive.png"},
      {"unknown toggle place falls back to the plain button", CellKind::lpButton,
       f(true, false, false, false, false, 7), "Button.png"},
      {"pressed stepper", CellKind::lpStepperUp, f(true, false, true, false, true), "ValueUpActive.png"},
      {"disabled stepper", CellKind::lpStepperDown, f(false, false, true, false, true), "ValueDownGhosted.png"},
      {"field being edited", CellKind::lpTextField, f(true, false, false, true, true), "EntryCellActive.png"},
      {"disabled field keeps its normal skin", CellKind::lpTextField, f(false, false, false, false, false),
       "EntryCell.png"},
      {"disabled pop-up", CellKind::lpPopUp, f(false, false, true, false, true), "DropDownGhosted.png"},
      {"hovered radio on, disabled", CellKind::lpRadio, f(false, true, false, false, true), "ToggleOnHover.png"},
      {"highlighted section", CellKind::lpBox, f(true, true, false, false, false), "SectionBackgroundActive.png"},
      {"slider tag 100", CellKind::lpSlider, f(true, false, false, false, false, 0, 100),
       "SliderBackgroundStartEnd.png"},
      {"slider other tag, disabled", CellKind::lpSlider, f(false, false, false, false, false, 0, 3),
       "SliderBackgroundGhosted.png"},
      {"pressed undo", CellKind::tbUndo, f(true, false, true, false, false), "undo-hover.png"},
      {"checked save-dialog box", CellKind::saveDialogRadio, f(true, true, false, false, false), "box_clicked.png"},
      {"gradient views draw no skin image", CellKind::lpBackground, f(true, false, false, false, false), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellSkinImageName(c.kind, c.flags), c.image);
  }
}

TEST(SkinNames, EveryImageIsAResource) {
  const auto names = allSkinImageNames();
  // The table in EveryStateOfEveryControl has 19 x 4 = 76 entries, but shared and fallback images
  // leave 47 different names. A control or state that gains an image of its own changes this
  // number.
  EXPECT_EQ(names.size(), 47u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const QImage& image = skinImage(name);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
  }
  // One name, one shared image.
  EXPECT_EQ(&skinImage("Button.png"), &skinImage("Button.png"));
  // skinImage hands out a reference even for an unknown name, so callers have to test for a null
  // image rather than expect a failure.
  EXPECT_TRUE(skinImage("NoSuchSkin.png").isNull());
}

TEST(IconNames, BaseNamesAndStates) {
  struct Case {
    const char* name;
    const char* base;
  };
  // One state suffix at most is removed, and only from the end: "SaveActiveHover" loses Hover and
  // keeps Active. A name that is nothing but a suffix becomes empty, and a dot before the suffix
  // stays.
  const Case bases[] = {{"Save", "Save"},         {"SaveActive", "Save"},
                        {"SaveGhosted", "Save"},  {"SaveHover", "Save"},
                        {"Active", ""},           {"SaveActiveHover", "SaveActive"},
                        {"Save.Active", "Save."}, {"", ""}};
  for (const Case& c : bases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iconBaseName(c.name), c.base);
  }
  // The icon follows its button: on, off, disabled.
  EXPECT_EQ(buttonIconName("Slice", true, true), "SliceActive.png");
  // The old state is stripped before the new one is added, so "SliceActive" goes through "Slice"
  // back to "SliceActive" and suffixes do not pile up when a button is updated repeatedly. The
  // flags are enabled, then on.
  EXPECT_EQ(buttonIconName("SliceActive", true, true), "SliceActive.png");
  EXPECT_EQ(buttonIconName("SliceActive", true, false), "Slice.png");
  EXPECT_EQ(buttonIconName("SliceActive", false, true), "SliceGhosted.png");
  // Preset buttons: disabled wins over on; hover comes and goes.
  EXPECT_EQ(presetButtonImageName("Wood", false, true), "WoodGhosted.png");
  // Turning on replaces the Hover suffix, but an enabled button that is off keeps it, so
  // refreshing the image does not end the hover look while the pointer is still over the button.
  EXPECT_EQ(presetButtonImageName("WoodHover", true, true), "WoodActive.png");
  EXPECT_EQ(presetButtonImageName("WoodHover", true, false), "WoodHover.png");
  EXPECT_EQ(presetButtonHoverName("Wood"), "WoodHover.png");
  EXPECT_EQ(presetButtonExitName("WoodHover"), "Wood.png");
  // Leaving without a hover name in place is harmless: there is no suffix to remove and the name
  // stays as it was.
  EXPECT_EQ(presetButtonExitName("Wood"), "Wood.png");
}

TEST(ControlGeometry, PopUpFrameAndSliderFill) {
  EXPECT_EQ(popUpCellFrame(10).width, 10);
  EXPECT_EQ(popUpCellFrame(12).width, 12);
  // Widths up to 12 are kept and larger ones lose 12, so the result drops at the limit: 12 stays
  // 12, 13 becomes 1 and 150 becomes 138.
  EXPECT_EQ(popUpCellFrame(13).width, 1);
  EXPECT_EQ(popUpCellFrame(150).width, 138);
  EXPECT_EQ(popUpCellFrame(150).height, 20);
  // The filled part reaches the knob centre and needs more than 10 points.
  EXPECT_FALSE(sliderFillWidth(4.5f, 11).has_value());
  EXPECT_FALSE(sliderFillWidth(-3, 11).has_value());
  // The fill ends at the knob's left edge plus half its width of 11. An edge of 5 gives 5 + 5.5 =
  // 10.5, just over the limit, while 4.5 gives exactly 10 and -3 gives 2.5, so both of those have
  // no fill. The assertion guards the dereference below, since an empty optional must not be read.
  ASSERT_TRUE(sliderFillWidth(5, 11).has_value());
  EXPECT_FLOAT_EQ(*sliderFillWidth(5, 11), 10.5f);
}

// Checks fill, title colour and clip inset of the top-bar cells. Tag 1 fixes a bar button in its
// pressed look even under the pointer, pressed beats hover for the explore button, and disabled
// beats hover for a menu item. The fills none and clear are separate results: a transparent cell
// gives none until it is pressed and clear after that.
TEST(TopBarCells, LookTable) {
  using F = TBFill;
  struct Case {
    const char* name;
    TBCell cell;
    int tag;
    bool hover, pressed, enabled;
    F fill;
    TBTitleColour title;
    int inset;
  };
  const TBTitleColour W = TBTitleColour::white, B = TBTitleColour::barBlue;
  // The three flags are hover, pressed and enabled, in that order. A hovered menu item swaps its
  // colours, with a bar-blue title on white, so fill and title have to change together to stay
  // readable.
  const Case cases[] = {
      {"bar button tag 1 stays pressed", TBCell::button, 1, true, false, true, F::pressedGradient, W, 2},
      {"bar button hovered", TBCell::button, 0, true, false, true, F::hoverGradient, W, 2},
      {"bar button", TBCell::button, 0, false, false, true, F::normalGradient, W, 2},
      {"explore pressed", TBCell::exploreButton, 0, true, true, true, F::pressedGradient, W, 2},
      {"explore hovered", TBCell::exploreButton, 0, true, false, true, F::hoverGradient, W, 2},
      {"explore", TBCell::exploreButton, 0, false, false, true, F::clear, W, 2},
      {"hover button pressed only", TBCell::hoverButton, 0, false, true, true, F::clear, W, 2},
      {"transparent pressed", TBCell::transparent, 0, false, true, true, F::clear, W, 2},
      {"transparent", TBCell::transparent, 0, true, false, true, F::none, W, 2},
      {"menu item hovered", TBCell::menuHoverButton, 0, true, false, true, F::white, B, 0},
      {"menu item", TBCell::menuHoverButton, 0, false, false, true, F::barBlue, W, 0},
      {"disabled menu item stays grey under the pointer", TBCell::menuHoverButton, 0, true, false, false, F::grey, W,
       0},
      {"save dialog button", TBCell::saveDialogButton, 0, true, true, true, F::barBlue, W, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBLook look = tbCellLook(c.cell, c.tag, c.hover, c.pressed, c.enabled);
    EXPECT_EQ(look.fill, c.fill);
    EXPECT_EQ(look.title, c.title);
    EXPECT_EQ(look.clipInset, c.inset);
  }
}

// Checks what the pointer entering or leaving does to a cell's hover flag. Entering is usually the
// stricter side: an lpButton needs to be enabled and in the key window to light up, yet it goes
// dark without the key window, so it cannot stay lit after the window loses focus. The text field
// differs and ignores the leave there.
TEST(HoverRules, EnterAndLeaveByKind) {
  struct Case {
    const char* name;
    CellKind kind;
    bool entered, enabled, key;
    int tag;
    // An empty value means that the hover flag stays as it is, which is not the same as false, the
    // order to clear it.
    std::optional<bool> after;
  };
  // A disabled menu item still takes the hover flag; it is tbCellLook that keeps such an item
  // grey, as LookTable checks. A bar button of tag 1 ignores the pointer here and has a fixed
  // pressed look there, so the two functions have to agree on that tag.
  const Case cases[] = {
      {"button enters in the key window", CellKind::lpButton, true, true, true, 0, true},
      {"button ignores the pointer outside the key window", CellKind::lpButton, true, true, false, 0, std::nullopt},
      {"disabled button ignores the pointer", CellKind::lpButton, true, false, true, 0, std::nullopt},
      {"button leaves even outside the key window", CellKind::lpButton, false, true, false, 0, false},
      {"stepper leaves while disabled", CellKind::lpStepperUp, false, false, false, 0, false},
      {"field leaves only in the key window", CellKind::lpTextField, false, true, false, 0, std::nullopt},
      {"field enters", CellKind::lpTextField, true, true, true, 0, true},
      {"pop-up enters outside the key window", CellKind::lpPopUp, true, true, false, 0, std::nullopt},
      {"radio ignores enabling", CellKind::lpRadio, true, false, false, 0, true},
      {"undo enters while disabled", CellKind::tbUndo, true, false, true, 0, std::nullopt},
      {"undo leaves while disabled", CellKind::tbUndo, false, false, true, 0, false},
      {"bar button of tag 1 keeps its look", CellKind::tbButton, true, true, true, 1, std::nullopt},
      {"bar button", CellKind::tbButton, true, true, false, 0, true},
      {"disabled menu item still tracks", CellKind::tbMenuHoverButton, true, false, false, 0, true},
      {"transparent button changes only the cursor", CellKind::tbTransparentButton, true, true, true, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hoverAfter(c.kind, c.entered, c.enabled, c.key, c.tag), c.after);
  }
  // The lookup wants the whole class name: without the ending "Cell" the same stepper is not
  // recognised and the result is none, not an error.
  EXPECT_EQ(cellKindOf(std::string_view("LPStepperUpCell")), CellKind::lpStepperUp);
  EXPECT_EQ(cellKindOf(std::string_view("LPStepperUp")), CellKind::none);
  // Compares the characters, as cellClassName returns a C string and comparing with EXPECT_EQ
  // would test the pointers.
  EXPECT_STREQ(cellClassName(CellKind::tbMenuHoverButton), "TBMenuHoverButtonCell");
}

}  // namespace
}  // namespace zuzara
