/*
 * Draws the application's widgets from skin images and gradients, chosen by the cell kind that a
 * widget names in its cellClassName property. applySkins gives such widgets one shared style;
 * polish prepares each of them and makes the style its event filter. From then on eventFilter
 * keeps the hover state in dynamic properties and paints backgrounds, while the draw functions
 * combine those properties with the style option into CellFlags, which select the image or look.
 * Widgets without a kind are left to the Fusion base style. Calls out to the main window go
 * through skinHooks, whose entries may be unset.
 */
#include "app/shell/LPStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "app/shell/NineScale.h"

namespace zuzara {

namespace {

// Colours and fonts of the skins. The panel fonts are "Helvetica" and
// "Arial", taken from the metric-compatible Liberation Sans.
const QColor kTitleGrey = QColor::fromRgbF(0.314f, 0.314f, 0.314f);
const QColor kTitleOn = QColor::fromRgbF(0.01f, 0.01f, 0.01f);
const QColor kBarBlue = QColor::fromRgbF(0.0549f, 0.2078f, 0.4078f);
constexpr const char* kFontFamily = "Liberation Sans";

// The size is in pixels, not points, so titles keep their proportion to the skin images whatever
// the screen's DPI setting.
QFont skinFont(int pixelSize, bool bold) {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// The property names the style reads and writes on the widgets.
constexpr const char* kHoverFlag = "hoverFlag";
constexpr const char* kFlag = "flag";
constexpr const char* kTogglePlace = "togglePlace";
constexpr const char* kTag = "tag";
constexpr const char* kStage = "stage";
constexpr const char* kIconName = "iconName";
constexpr const char* kImageName = "imageName";
constexpr const char* kHighlightFlag = "highlightFlag";

// The kinds that drawControl and drawComplexControl hand to paintButtonCell. A button kind left
// out here would be drawn by Fusion instead.
bool isButtonKind(CellKind k) {
  switch (k) {
    case CellKind::lpButton:
    case CellKind::lpStepperUp:
    case CellKind::lpStepperDown:
    case CellKind::lpRadio:
    case CellKind::lpPresetButton:
    case CellKind::tbButton:
    case CellKind::tbExploreButton:
    case CellKind::tbHoverButton:
    case CellKind::tbTransparentButton:
    case CellKind::tbMenuHoverButton:
    case CellKind::tbUndo:
    case CellKind::tbRedo:
    case CellKind::saveDialogButton:
    case CellKind::saveDialogRadio:
      return true;
    default:
      return false;
  }
}

// Top bar cells keep their hover state as the integer "flag", which LPMenu also writes to mark its
// current item; the other kinds use the boolean "hoverFlag". Reading and writing must both go
// through this choice.
bool usesTopBarFlag(CellKind k) { return tbCellOf(k).has_value(); }

// A property that was never set reads as 0 or false, so a fresh widget counts as not hovered.
bool hovered(const QWidget* w, CellKind k) {
  if (usesTopBarFlag(k)) return w->property(kFlag).toInt() == 1;
  return w->property(kHoverFlag).toBool();
}

// The cell's flags from the widget, refined by the painting option.
CellFlags flagsOf(const QWidget* w, CellKind kind, const QStyleOption* option) {
  CellFlags f;
  f.enabled = w->isEnabled();
  f.hovered = hovered(w, kind);
  f.togglePlace = w->property(kTogglePlace).toInt();
  f.tag = w->property(kTag).toInt();
  f.focused = w->hasFocus();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
    f.on = button->isChecked();
    f.pressed = button->isDown();
  }
  // A pop-up counts as pressed for as long as its list is open, not just while the mouse button is
  // down.
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) f.pressed = combo->view() && combo->view()->isVisible();
  // A section box has no checked state of its own; "on" stands for the highlight that
  // highlightSection sets.
  if (kind == CellKind::lpBox) f.on = w->property(kHighlightFlag).toBool();
  // The option's enabled state replaces the widget's, but its sunken and focus states can only add
  // to what was found above. The option is null when currentSkinImageName asks outside of
  // painting.
  if (option) {
    f.enabled = option->state & QStyle::State_Enabled;
    if (option->state & QStyle::State_Sunken) f.pressed = true;
    if (option->state & QStyle::State_HasFocus) f.focused = true;
  }
  return f;
}

QString buttonText(const QWidget* w) {
  const auto* button = qobject_cast<const QAbstractButton*>(w);
  return button ? button->text() : QString();
}

void drawSkin(QPainter* p, const std::string& name, const QRect& target, const SkinInsets& insets) {
  NineScale::drawButton(*p, skinImage(name), target, target, insets.top, insets.left, insets.bottom, insets.right);
}

// Runs from top to bottom; equal colours give a flat fill.
void fillGradient(QPainter* p, const QRect& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p->fillRect(r, g);
}

void fillTopBar(QPainter* p, const QRect& r, TBFill fill) {
  switch (fill) {
    case TBFill::none:
    case TBFill::clear:
      return;  // nothing, or white at alpha 0: the same on screen
    case TBFill::pressedGradient:
      fillGradient(p, r, QColor::fromRgbF(0.541f, 0.772f, 0.878f), QColor::fromRgbF(0.007f, 0.454f, 0.674f));
      return;
    case TBFill::hoverGradient: {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setColorAt(0, QColor::fromRgbF(0.431f, 0.501f, 0.572f));
      g.setColorAt(0.5, QColor::fromRgbF(0.474f, 0.588f, 0.686f));
      g.setColorAt(1, QColor::fromRgbF(0.349f, 0.462f, 0.549f));
      p->fillRect(r, g);
      return;
    }
    case TBFill::normalGradient:
      fillGradient(p, r, QColor::fromRgbF(0.043f, 0.286f, 0.466f), QColor::fromRgbF(0.29f, 0.411f, 0.549f));
      return;
    case TBFill::barBlue:
      p->fillRect(r, kBarBlue);
      return;
    case TBFill::white:
      p->fillRect(r, Qt::white);
      return;
    case TBFill::grey:
      p->fillRect(r, Qt::gray);
      return;
  }
}

void paintTopBarCell(QPainter* p, const QWidget* w, CellKind kind, const CellFlags& f) {
  // The kind must be a top bar one, or there is no value to dereference; paintButtonCell checks
  // this with usesTopBarFlag before calling.
  const TBCell cell = *tbCellOf(kind);
  const TBLook look = tbCellLook(cell, f.tag, f.hovered, f.pressed, f.enabled);
  const QRect clip = w->rect().adjusted(look.clipInset, look.clipInset, -look.clipInset, -look.clipInset);
  // The clip holds for the fill alone. Restoring it before the title is drawn lets the text use
  // the whole widget even when the look has an inset.
  p->save();
  p->setClipRect(clip);
  fillTopBar(p, clip, look.fill);
  p->restore();
  const bool menuItem = cell == TBCell::menuHoverButton;
  // Three fonts: 12 pixels regular for the transparent cell, 15 regular for menu items and 15 bold
  // for the other top bar cells.
  p->setFont(cell == TBCell::transparent ? skinFont(12, false) : skinFont(15, !menuItem));
  p->setPen(look.title == TBTitleColour::barBlue ? kBarBlue : QColor(Qt::white));
  // Menu items are set left with a margin of 12, except one with tag 1, which is centred like the
  // other cells.
  const bool left = menuItem && f.tag != 1;
  const QRect textRect = left ? w->rect().adjusted(12, 0, 0, 0) : w->rect();
  p->drawText(textRect, Qt::AlignVCenter | (left ? Qt::AlignLeft : Qt::AlignHCenter), buttonText(w));
}

// An image drawn at its own size in the middle of the rectangle, scaled
// down to fit when larger.
void drawCentred(QPainter* p, const QImage& image, const QRect& r) {
  if (image.isNull() || r.isEmpty()) return;
  QSize size = image.size();
  // The smaller of the two ratios is used, so both sides fit and the proportions hold: a 40 by 20
  // image in a 20 by 20 rectangle gets factor 0.5 and becomes 20 by 10. The lower bound of 1 keeps
  // a very thin image from vanishing.
  if (size.width() > r.width() || size.height() > r.height()) {
    const double factor = std::min(double(r.width()) / size.width(), double(r.height()) / size.height());
    size = QSize(qMax(1, qRound(size.width() * factor)), qMax(1, qRound(size.height() * factor)));
  }
  QRect target(QPoint(0, 0), size);
  target.moveCenter(r.center());
  p->drawImage(target, image);
}

// Draws a whole button cell, skin and title, for push, radio, check and tool buttons alike: the
// cell kind decides the look, not the widget's class.
void paintButtonCell(QPainter* p, const QWidget* w, CellKind kind, const QStyleOption* option) {
  const CellFlags f = flagsOf(w, kind, option);
  if (usesTopBarFlag(kind)) {
    paintTopBarCell(p, w, kind, f);
    return;
  }
  const QString text = buttonText(w);
  switch (kind) {
    case CellKind::lpButton: {
      drawSkin(p, cellSkinImageName(kind, f), w->rect(), kCellInsets);
      const QString icon = w->property(kIconName).toString();
      if (!icon.isEmpty()) {
        // The icon follows the button: "Active" while on, "Ghosted" while
        // disabled, the plain image while off.
        const std::string name = buttonIconName(icon.toStdString(), f.enabled, f.on);
        drawCentred(p, skinImage(name), w->rect().adjusted(2, 2, -2, -2));
        // The name just drawn is stored back without its last four characters, so the next paint
        // starts from it and buttonIconName has to accept names it produced itself. The cast is
        // needed because styles receive a const widget; setting a dynamic property does not cause
        // another paint.
        const_cast<QWidget*>(w)->setProperty(kIconName, QString::fromStdString(name).chopped(4));
      }
      p->setFont(skinFont(12, false));
      // The near-black title needs both flags; a button that is on but disabled keeps the grey
      // one.
      p->setPen(f.enabled && f.on ? kTitleOn : kTitleGrey);
      p->drawText(w->rect(), Qt::AlignCenter, text);
      return;
    }
    case CellKind::lpRadio:
    case CellKind::saveDialogRadio: {
      const QImage& image = skinImage(cellSkinImageName(kind, f));
      // A titled radio cell shows its skin beside the title; an untitled one
      // is all skin.
      QRect skin = w->rect();
      // The skin keeps the image's proportions at the cell's height: a 30 by 15 image in a cell 20
      // high gets 30 * 20 / 15 = 40, limited to the cell's width. With a null image the skin
      // rectangle stays the whole cell.
      if (!text.isEmpty() && !image.isNull())
        skin.setWidth(std::min(w->width(), image.width() * w->height() / std::max(1, image.height())));
      drawSkin(p, cellSkinImageName(kind, f), skin, kCellInsets);
      if (!text.isEmpty()) {
        p->setFont(skinFont(12, false));
        p->setPen(kTitleGrey);
        p->drawText(w->rect().adjusted(skin.width() + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
      }
      return;
    }
    case CellKind::lpPresetButton: {
      const std::string name = w->property(kImageName).toString().toStdString();
      // Without an image name the cell shows only its hover border.
      if (!name.empty()) drawCentred(p, skinImage(presetButtonImageName(name, f.enabled, f.on)), w->rect());
      if (f.hovered) {  // the border shows only while the pointer is inside
        p->setPen(kTitleGrey);
        p->setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle given,
        // so it is made one smaller to stay inside the widget.
        p->drawRect(w->rect().adjusted(0, 0, -1, -1));
      }
      return;
    }
    default:  // steppers and the undo and redo cells: the skin alone
      drawSkin(p, cellSkinImageName(kind, f), w->rect(), kCellInsets);
      return;
  }
}

// Kinds that break out of the switch get a white one-pixel frame on top of their gradient; those
// that return have none. A kind added here must also be listed in paintsBackground, or it is never
// painted.
void paintBackground(QPainter& p, const QWidget* w, CellKind kind) {
  const QRect r = w->rect();
  auto grey = [](float g) { return QColor::fromRgbF(g, g, g); };
  switch (kind) {
    case CellKind::lpBackground:
      fillGradient(&p, r, grey(0.97f), grey(0.8f));
      break;
    case CellKind::bPanel:
      fillGradient(&p, r, grey(0.88f), grey(0.73f));
      break;
    case CellKind::cvBackground:
      fillGradient(&p, r, grey(0.8f), grey(0.8f));
      break;
    case CellKind::cvBox:
      fillGradient(&p, r, QColor::fromRgbF(0.94f, 0.96f, 0.97f), QColor::fromRgbF(0.7f, 0.76f, 0.81f));
      break;
    case CellKind::tbBackground:
    case CellKind::tbMenuBackground:
      p.fillRect(r, kBarBlue);
      return;  // no frame
    case CellKind::lpBox: {
      // Only the highlight matters for a section's image, so the other flags keep their defaults.
      CellFlags f;
      f.on = w->property(kHighlightFlag).toBool();
      NineScale::drawSection(p, skinImage(cellSkinImageName(kind, f)), r, kSectionInsets.top, kSectionInsets.left,
                             kSectionInsets.bottom, kSectionInsets.right);
      return;
    }
    default:
      return;
  }
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

// Asked before a painter is opened, so that widgets of other kinds are not painted on needlessly.
bool paintsBackground(CellKind k) {
  switch (k) {
    case CellKind::lpBackground:
    case CellKind::bPanel:
    case CellKind::cvBackground:
    case CellKind::cvBox:
    case CellKind::tbBackground:
    case CellKind::tbMenuBackground:
    case CellKind::lpBox:
      return true;
    default:
      return false;
  }
}

// Does nothing while the hook is unset or when it returns no view.
void focusOpenGLView() {
  if (!skinHooks().openGLView) return;
  if (QWidget* view = skinHooks().openGLView()) view->setFocus(Qt::OtherFocusReason);
}

// The pointer entered or left a cell: its hover flag or hover image.
void trackHover(QWidget* w, CellKind kind, bool entered) {
  // Whether the window is active goes into the decision, so a cell can respond differently in a
  // background window.
  const bool keyWindow = w->window() && w->window()->isActiveWindow();
  const std::optional<bool> hover = hoverAfter(kind, entered, w->isEnabled(), keyWindow, w->property(kTag).toInt());
  // No value means that this crossing leaves the hover state as it was, and then nothing is
  // repainted either.
  if (!hover) return;
  if (usesTopBarFlag(kind)) {
    w->setProperty(kFlag, *hover ? 1 : 0);
  } else {
    w->setProperty(kHoverFlag, *hover);
    if (kind == CellKind::lpPresetButton) {
      const std::string name = w->property(kImageName).toString().toStdString();
      if (!name.empty()) {
        // A preset button shows hover through its image name as well as its border. The name in
        // the property is swapped for the hover or exit one, again without its last four
        // characters, the form in which paintButtonCell reads it.
        const std::string next = *hover ? presetButtonHoverName(name) : presetButtonExitName(name);
        w->setProperty(kImageName, QString::fromStdString(next).chopped(4));
      }
    }
  }
  // Dynamic properties do not repaint a widget by themselves.
  w->update();
}

}  // namespace

// One set of hooks for the whole program, returned by reference so that the owner of the main
// window can fill it in. The code here tests each hook before calling it, so widgets can be
// skinned before that happens.
SkinHooks& skinHooks() {
  static SkinHooks hooks;
  return hooks;
}

// Gives none for a null widget or one without the property, and callers rely on that to pass any
// widget in. The property has to be set before the style is applied, since polish reads it only
// once.
CellKind cellKindOf(const QWidget* widget) {
  if (!widget) return CellKind::none;
  const QVariant name = widget->property("cellClassName");
  if (!name.isValid()) return CellKind::none;
  return cellKindOf(name.toString().toStdString());
}

// The proxy takes ownership of the Fusion style and falls back on it for whatever is not drawn
// here.
LPStyle::LPStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void LPStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  const CellKind kind = cellKindOf(widget);
  if (kind == CellKind::none) return;
  widget->installEventFilter(this);
  // Makes Qt repaint the widget when the pointer enters or leaves it.
  widget->setAttribute(Qt::WA_Hover);
  switch (kind) {
    case CellKind::lpButton:
      // A button that is already disabled at this point sends no EnabledChange, so eventFilter
      // would never turn it off. Signals are blocked so that no slot takes this for a user's
      // action.
      if (auto* button = qobject_cast<QAbstractButton*>(widget);
          button && !button->isEnabled() && button->isChecked()) {
        const QSignalBlocker quiet(button);
        button->setChecked(false);
      }
      break;
    case CellKind::lpTextField:
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, kTitleGrey);
        edit->setPalette(palette);
        // The end of editing by Return or Enter gives the keyboard back to the
        // 3D view of the main window; leaving the field for another widget
        // keeps the focus where the user put it.
        connect(edit, &QLineEdit::editingFinished, this, [edit] {
          // After Return or Enter the field still has the focus when the signal arrives, while
          // after leaving it the focus is already gone; hasFocus tells the two apart. The window
          // test keeps fields in dialogs from sending the keyboard to the main window.
          if (!edit->hasFocus() || !skinHooks().mainWindow) return;
          if (edit->window() == skinHooks().mainWindow()) focusOpenGLView();
        });
      }
      break;
    case CellKind::lpPopUp:
      widget->setFixedHeight(20);
      widget->setFont(skinFont(12, false));
      if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->view()) {
        // The list is a window of its own: it takes the font and colour
        // itself. Long titles are cut at the tail.
        QAbstractItemView* list = combo->view();
        list->setFont(skinFont(12, false));
        QPalette palette = list->palette();
        palette.setColor(QPalette::Text, kTitleGrey);
        list->setPalette(palette);
        list->setTextElideMode(Qt::ElideRight);
      }
      break;
    case CellKind::tbTransparentButton:
      widget->setCursor(Qt::PointingHandCursor);
      break;
    case CellKind::lpStepperUp:
    case CellKind::lpStepperDown:
      // The stepper's skin fills the whole widget, so the widget takes the fixed stepper size and
      // no layout can stretch it.
      widget->setFixedSize(kStepperWidth, kStepperHeight);
      break;
    default:
      break;
  }
}

void LPStyle::unpolish(QWidget* widget) {
  widget->removeEventFilter(this);
  // The slot connected in polish is a lambda and cannot be named, so all connections from this
  // signal to the style are dropped. Without this, polishing the field again would run the slot
  // twice for one edit.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
  QProxyStyle::unpolish(widget);
}

// Adds the cells' behaviour to the events without consuming them: after the switch each event goes
// on to the base class, so the widget still handles it.
bool LPStyle::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  const CellKind kind = cellKindOf(w);
  if (kind == CellKind::none) return QProxyStyle::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      trackHover(w, kind, event->type() == QEvent::Enter);
      break;
    case QEvent::EnabledChange:
      // A button that is disabled is turned off, without an action.
      if (auto* button = qobject_cast<QAbstractButton*>(w);
          kind == CellKind::lpButton && button && !button->isEnabled() && button->isChecked()) {
        const QSignalBlocker quiet(button);
        button->setChecked(false);
      }
      break;
    case QEvent::Paint:
      if (paintsBackground(kind)) {
        // The filter runs before the widget's own paint handler, so the background lies under its
        // contents. The painter must end with this block, because a widget cannot have two active
        // painters.
        QPainter p(w);
        paintBackground(p, w, kind);
      }
      break;
    case QEvent::MouseButtonPress:
      if (kind == CellKind::lpTextField) {
        // A click in a field of another stage's section switches the left
        // panel to that stage before editing starts.
        const int stage = w->property(kStage).toInt();
        // A field whose stage is unset or 0 belongs to no particular stage and causes no switch.
        if (stage > 0 && skinHooks().switchToStage) skinHooks().switchToStage(stage);
      } else if (kind == CellKind::lpBackground) {
        focusOpenGLView();
      }
      break;
    default:
      break;
  }
  return QProxyStyle::eventFilter(watched, event);
}

void LPStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  const CellKind kind = cellKindOf(widget);
  // The field's panel is replaced by its skin; the text and cursor are still drawn by the line
  // edit itself.
  if (kind == CellKind::lpTextField && element == PE_PanelLineEdit) {
    const CellFlags f = flagsOf(widget, kind, option);
    NineScale::drawTextField(*painter, skinImage(cellSkinImageName(kind, f)), option->rect, widget->rect(),
                             kCellInsets.top, kCellInsets.left, kCellInsets.bottom, kCellInsets.right);
    return;
  }
  // Fusion's own frames and focus rectangle would show on top of the skins, so they are left out
  // for widgets with a cell kind.
  if (kind != CellKind::none &&
      (element == PE_FrameLineEdit || element == PE_FrameGroupBox || element == PE_FrameFocusRect))
    return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void LPStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
  const CellKind kind = cellKindOf(widget);
  if (isButtonKind(kind) && (element == CE_PushButton || element == CE_RadioButton || element == CE_CheckBox)) {
    paintButtonCell(painter, widget, kind, option);
    return;
  }
  // The section image was already painted in eventFilter, and a frame here would be drawn over it.
  if (kind == CellKind::lpBox && element == CE_ShapedFrame) return;
  if (kind == CellKind::lpPopUp && element == CE_ComboBoxLabel) {
    // The cast gives null for an option of another type, and then no title is drawn.
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (!combo) return;
    const CellFlags f = flagsOf(widget, kind, option);
    const QRect r = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
    painter->save();
    painter->setFont(skinFont(12, false));
    painter->setPen(f.pressed || !f.enabled ? QColor(Qt::black) : kTitleGrey);
    // The title is cut to the width that subControlRect leaves beside the arrow, with an ellipsis
    // at its end.
    painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(combo->currentText, Qt::ElideRight, r.width()));
    painter->restore();
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void LPStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                 const QWidget* widget) const {
  const CellKind kind = cellKindOf(widget);
  if (isButtonKind(kind) && control == CC_ToolButton) {
    paintButtonCell(painter, widget, kind, option);
    return;
  }
  // Draws only the box with its arrow; the combo box asks for the title separately, through
  // CE_ComboBoxLabel in drawControl.
  if (kind == CellKind::lpPopUp && control == CC_ComboBox) {
    const CellFlags f = flagsOf(widget, kind, option);
    NineScale::drawTextField(*painter, skinImage(cellSkinImageName(kind, f)), option->rect, widget->rect(),
                             kPopUpInsets.top, kPopUpInsets.left, kPopUpInsets.bottom, kPopUpInsets.right);
    return;
  }
  // Null when the option is not a slider's. Vertical sliders are also left to Fusion, as the skin
  // is laid out for horizontal ones.
  const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (kind == CellKind::lpSlider && control == CC_Slider && slider && slider->orientation == Qt::Horizontal) {
    const CellFlags f = flagsOf(widget, kind, option);
    const QRect whole = widget->rect();
    // Its length comes from pixelMetric, so the drawn knob matches the area that reacts to the
    // mouse.
    const QRect knob = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    const QImage& handle =
        skinImage(skinImageName(SkinControl::sliderKnob, f.enabled ? SkinState::normal : SkinState::ghosted));
    // The track, then the filled part from the start to the knob centre,
    // then the knob.
    const SkinInsets track = f.enabled ? kSliderTrackInsets : kCellInsets;
    NineScale::drawSliderBackground(*painter, skinImage(cellSkinImageName(kind, f)), whole, whole, track.top,
                                    track.left, track.bottom, track.right, false);
    // Without a value there is no filled part to draw, and the bare track shows up to the knob.
    if (const auto fill = sliderFillWidth(static_cast<float>(knob.x()), static_cast<float>(handle.width()))) {
      const QRect filled(0, 0, static_cast<int>(*fill), whole.height());
      NineScale::drawSliderBackground(
          *painter,
          skinImage(skinImageName(SkinControl::sliderFill, f.enabled ? SkinState::normal : SkinState::ghosted)), filled,
          filled, kCellInsets.top, kCellInsets.left, kCellInsets.bottom, kCellInsets.right, false);
    }
    painter->save();
    // The handle is drawn two pixels lower than the knob's rectangle, and the clip cuts off the
    // two rows that would stick out below.
    painter->setClipRect(knob);
    painter->drawImage(QRect(knob.topLeft() + QPoint(0, 2), knob.size()), handle);
    painter->restore();
    return;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect LPStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                              const QWidget* widget) const {
  if (control == CC_ComboBox && sub == SC_ComboBoxEditField && cellKindOf(widget) == CellKind::lpPopUp) {
    // The title runs in the cell frame (12 narrower than the control),
    // short of the arrow in the skin's right 20 points.
    const PopUpFrame frame = popUpCellFrame(static_cast<float>(option->rect.width()));
    // For a control 100 wide the frame gives 88 and the arrow's inset 80, so the title ends at 80
    // and, starting at 6, has 74. The lower bound of 0 below keeps a very narrow control from
    // getting a negative width.
    const int right =
        std::min(static_cast<int>(frame.width), option->rect.width() - static_cast<int>(kPopUpInsets.right));
    return QRect(option->rect.x() + 6, option->rect.y(), std::max(0, right - 6), static_cast<int>(frame.height));
  }
  return QProxyStyle::subControlRect(control, option, sub, widget);
}

int LPStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  // Used by the base style to place and size the handle, and so by both painting and dragging.
  if (metric == PM_SliderLength && cellKindOf(widget) == CellKind::lpSlider) return 11;  // the knob's thickness
  return QProxyStyle::pixelMetric(metric, option, widget);
}

LPStyle* lpStyle() {
  // The application owns the style and deletes it at its end. The guarded pointer then becomes
  // null instead of dangling, and a later call creates a new style.
  static QPointer<LPStyle> style;
  if (!style) {
    style = new LPStyle;
    style->setParent(qApp);
  }
  return style;
}

// A style set on a widget does not pass to its children, so every descendant is visited. Widgets
// that already have the style are skipped, which makes a second call cheap; widgets created later
// need such a call to be skinned.
void applySkins(QWidget* root) {
  if (!root) return;
  LPStyle* style = lpStyle();
  auto skin = [style](QWidget* w) {
    if (cellKindOf(w) != CellKind::none && w->style() != style) w->setStyle(style);
  };
  skin(root);
  for (QWidget* w : root->findChildren<QWidget*>()) skin(w);
}

void skinScrollBar(QScrollBar* bar) {
  // The style sheet takes over the drawing of the bar. Both sides of the groove stay unpainted and
  // the arrow buttons shrink to nothing, leaving only the groove's background and the handle.
  if (!bar) return;
  // The handle darker than its groove: with the platform's look (a white
  // handle in a grey groove) the grey reads as the handle, at the wrong end.
  bar->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: #eeeeee; width: 12px; margin: 0; }"
      "QScrollBar:horizontal { background: #eeeeee; height: 12px; margin: 0; }"
      "QScrollBar::handle { background: #9c9c9c; border-radius: 4px; margin: 2px; }"
      "QScrollBar::handle:hover { background: #7e7e7e; }"
      "QScrollBar::handle:vertical { min-height: 24px; }"
      "QScrollBar::handle:horizontal { min-width: 24px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
}

// Stores the state on the box itself, where paintBackground looks it up at the next paint.
void highlightSection(QWidget* box, bool highlighted) {
  if (!box) return;
  box->setProperty(kHighlightFlag, highlighted);
  box->update();
}

bool isSectionHighlighted(const QWidget* box) { return box && box->property(kHighlightFlag).toBool(); }

// Tells which image the widget's present state selects, without painting. With no style option the
// flags come from the widget alone. The widget must not be null, because flagsOf reads it
// directly.
std::string currentSkinImageName(const QWidget* widget) {
  const CellKind kind = cellKindOf(widget);
  return cellSkinImageName(kind, flagsOf(widget, kind, nullptr));
}

}  // namespace zuzara
