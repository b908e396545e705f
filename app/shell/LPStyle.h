// The application's own look for the panels, the top bar and the dialogs.
// Panels are built from plain Qt widgets, each naming the control it plays
// in its "cellClassName" property ("LPButtonCell", "LPStepperUpCell",
// "LPTextField", "LPPopUpButtonCell", "LPSliderCell", "LPRadioCell",
// "LPPresetButtonCell", "LPBox", the gradient views "LPBackground",
// "BPanel", "CVBackground", "CVBox", and the top-bar and dialog cells
// "TB...Cell", "TBBackground", "TBMenuBackground", "SaveDialog...Cell").
// One call, applySkins(panel), gives every such widget below the panel the
// skinned style; widgets without the property keep their look.
//
// Further properties the style reads: "togglePlace" (int, LPButtonCell: 0
// plain, 1 left, 2 middle, 3 right third), "tag" (int: the slider's track,
// the top-bar button that stays pressed, the centred menu item), "stage"
// (int, LPTextField: the design stage its section belongs to), "iconName"
// (LPButtonCell: the name of its icon image without ".png", which follows
// the button's state), "imageName" (LPPresetButtonCell and the undo and
// redo cells: the current image name without ".png"). It keeps the hover
// state in "hoverFlag" (bool) and, for the top-bar cells, "flag" (int).
#pragma once

#include <QProxyStyle>
#include <functional>
#include <string>

#include "app/shell/Skin.h"

class QScrollBar;
class QWidget;

namespace zuzara {

// What the controls reach outside the shell; the lead wires these to the
// main window controller and the left panel. Unset hooks do nothing.
struct SkinHooks {
  std::function<void(int stage)> switchToStage;  // the left panel's switchToStage:
  std::function<QWidget*()> mainWindow;          // the main window
  std::function<QWidget*()> openGLView;          // the 3D view
};
SkinHooks& skinHooks();

class LPStyle : public QProxyStyle {
  Q_OBJECT
 public:
  LPStyle();

  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The one shared style (owned by the application object).
LPStyle* lpStyle();

// Gives the skinned style to the root and every widget below it that names
// a cell class. Safe to call again after widgets were added.
void applySkins(QWidget* root);

// The skinned kind a widget plays (none without the property).
CellKind cellKindOf(const QWidget* widget);

// The application's scroll bars: a dark handle in a light groove, so the
// handle shows where the view stands.
void skinScrollBar(QScrollBar* bar);

// LPBox: highlights the section (its background shows
// "SectionBackgroundActive.png") or not, and redraws it.
void highlightSection(QWidget* box, bool highlighted);
bool isSectionHighlighted(const QWidget* box);

// The skin image the widget draws now, by the state it has (empty for the
// kinds without a skin image).
std::string currentSkinImageName(const QWidget* widget);

}  // namespace zuzara
