// Draws the skin images of the panel and top-bar controls and the resource
// file that lists them. Run: zuzara_make_skins <app folder>; it writes
// <app folder>/skins/*.png and <app folder>/skins.qrc.
//
// Every image is cut by the nine-part rule with its caller's insets, so its
// corners and edges hold the border and its centre one flat colour.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

// The colours of one control state. The drawing functions pass it to box, which reads only fill
// and border, so a Look made with an empty QColor() for mark is fine as long as its function draws
// no glyph from it.
struct Look {
  QColor fill;    // the centre
  QColor border;  // the outline
  QColor mark;    // glyphs (arrows, knobs)
};

// entry compares fills with these constants to pick its tint, so the fills of kNormal, kHover and
// kActive must stay distinct.
const Look kNormal{QColor(238, 238, 238), QColor(170, 170, 170), QColor(80, 80, 80)};
const Look kHover{QColor(250, 252, 255), QColor(110, 160, 210), QColor(60, 60, 60)};
const Look kActive{QColor(92, 156, 214), QColor(40, 100, 170), QColor(255, 255, 255)};
const Look kGhosted{QColor(246, 246, 246), QColor(215, 215, 215), QColor(200, 200, 200)};

// A new QImage holds undefined pixels, so the fill is needed to keep everything outside the drawn
// shape transparent.
QImage blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A rounded box: border 1, corner radius r, flat fill.
void box(QPainter& p, QRectF r, const Look& look, qreal radius) {
  // The hint, pen and brush stay set on the painter after the return, so whatever a caller draws
  // next is antialiased too and starts with this border pen and fill.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(look.border, 1));
  p.setBrush(look.fill);
  // A 1-wide pen is centred on its path. Pulling the box in by half a pixel puts the stroke on
  // whole pixels: a width of 30 gives a path from 0.5 to 29.5, with strokes covering 0 to 1 and 29
  // to 30.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QImage button(const Look& look) {
  QImage image = blank(30, 24);
  QPainter p(&image);
  box(p, image.rect(), look, 4);
  return image;
}

// A third of a three-part toggle: rounded only on its outer side.
QImage toggle(const Look& look, int place) {
  // place runs from 1 (left) to 3 (right). The box is made 10 pixels longer on each inner side, so
  // the rounded corners there fall outside the image and are cut off. For place 1 it ends at 40,
  // and its right corners start near 35, past the width of 30.
  QImage image = blank(30, 24);
  QPainter p(&image);
  QRectF r(0, 0, 30, 24);
  if (place == 1) r.setRight(40);
  if (place == 3) r.setLeft(-10);
  if (place == 2) r.adjust(-10, 0, 10, 0);
  p.setClipRect(image.rect());
  box(p, r, look, 4);
  p.setPen(look.border);
  // Places 1 and 2 have lost their right border outside the image, so this line divides them from
  // the next part. Place 3 keeps its own border, and no part draws a left divider, which would
  // double the line.
  if (place != 3) p.drawLine(29, 0, 29, 23);
  return image;
}

QImage stepper(const Look& look, bool up) {
  QImage image = blank(20, 14);
  QPainter p(&image);
  box(p, image.rect(), look, 3);
  QPainterPath arrow;
  // The down arrow is the up arrow with y replaced by 14 - y, so the base at 9 goes to 5 and the
  // tip at 5 goes to 9. fillPath closes the open outline itself.
  if (up) {
    arrow.moveTo(6, 9);
    arrow.lineTo(14, 9);
    arrow.lineTo(10, 5);
  } else {
    arrow.moveTo(6, 5);
    arrow.lineTo(14, 5);
    arrow.lineTo(10, 9);
  }
  p.fillPath(arrow, look.mark);
  return image;
}

QImage entry(const Look& look) {
  QImage image = blank(30, 22);
  QPainter p(&image);
  Look white = look;
  white.fill = look.fill == kActive.fill ? QColor(255, 255, 255) : look.fill;
  // The tests read look.fill and not the changed copy, so one replacement cannot trigger the next.
  // Only the centre changes, for example from grey 238 to 252; the border stays that of the state.
  if (look.fill == kNormal.fill) white.fill = QColor(252, 252, 252);
  if (look.fill == kHover.fill) white.fill = QColor(246, 250, 255);
  if (look.fill == kActive.fill) white.fill = QColor(236, 244, 252);
  box(p, image.rect(), white, 3);
  return image;
}

QImage dropDown(const Look& look) {
  QImage image = blank(40, 20);
  QPainter p(&image);
  box(p, image.rect(), look, 4);
  p.setPen(look.border);
  // The half-pixel x keeps the 1-wide antialiased line inside column 21 instead of spreading it
  // over two paler ones.
  p.drawLine(QPointF(21.5, 3), QPointF(21.5, 17));  // 19 pixels from the right
  QPainterPath arrow;
  arrow.moveTo(26, 8);
  arrow.lineTo(34, 8);
  arrow.lineTo(30, 13);
  p.fillPath(arrow, look.mark);
  return image;
}

QImage radio(bool on, bool hover) {
  QImage image = blank(36, 20);
  QPainter p(&image);
  Look look = on ? kActive : kNormal;
  // Hover changes the fill alone. lighter(115) raises the brightness by 15 percent, so the blue
  // part of kActive goes from 214 to about 246, still below the limit of 255.
  if (hover) look.fill = on ? look.fill.lighter(115) : QColor(250, 252, 255);
  box(p, image.rect(), look, 9);
  p.setBrush(Qt::white);
  p.setPen(QPen(look.border, 1));
  // The 14-pixel knob keeps 3 pixels free on its own side and above and below: 19 + 14 = 33 of 36
  // when on.
  p.drawEllipse(on ? QRectF(19, 3, 14, 14) : QRectF(3, 3, 14, 14));
  return image;
}

QImage section(bool active) {
  QImage image = blank(40, 40);
  QPainter p(&image);
  Look look{active ? QColor(234, 243, 252) : QColor(248, 248, 248),
            active ? QColor(92, 156, 214) : QColor(200, 200, 200), QColor()};
  box(p, image.rect(), look, 5);
  // Without this the band would get an outline from the border pen that box left behind.
  p.setPen(Qt::NoPen);
  p.setBrush(active ? QColor(200, 224, 246) : QColor(232, 232, 232));
  p.drawRect(QRectF(1, 1, 38, 20));  // the title band above the 22-pixel inset
  return image;
}

QImage sliderTrack(const Look& look, bool marks) {
  QImage image = blank(70, 12);
  QPainter p(&image);
  // The bar fills rows 3 to 8 of 12. sliderFill uses the same rows, so the two line up when laid
  // over each other; the marks use the full height.
  box(p, QRectF(0, 3, 70, 6), look, 3);
  if (marks) {
    p.setPen(look.border);
    p.drawLine(2, 0, 2, 11);
    p.drawLine(67, 0, 67, 11);
  }
  return image;
}

QImage sliderFill(bool ghosted) {
  QImage image = blank(20, 12);
  QPainter p(&image);
  Look look = ghosted ? Look{QColor(190, 210, 228), QColor(170, 190, 210), QColor()} : kActive;
  box(p, QRectF(0, 3, 20, 6), look, 3);
  return image;
}

QImage sliderHandle(bool ghosted) {
  QImage image = blank(11, 16);
  QPainter p(&image);
  Look look = ghosted ? kGhosted : Look{QColor(255, 255, 255), QColor(120, 120, 120), QColor()};
  box(p, image.rect(), look, 4);
  return image;
}

// An undo (or mirrored: redo) arrow on the bar's blue.
QImage undoRedo(bool redo, bool hover) {
  QImage image = blank(32, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (hover) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(0, 0, 32, 32), 5, 5);
  }
  if (redo) {
    // Together these map x to 32 - x, so the tip at 5 lands at 27. Scaling first would move the
    // drawing out of the image.
    p.translate(32, 0);
    p.scale(-1, 1);
  }
  p.setPen(QPen(hover ? QColor(255, 255, 255) : QColor(200, 214, 230), 2.5));
  // drawPath also fills, so the hover brush would otherwise tint the area under the curve.
  p.setBrush(Qt::NoBrush);
  QPainterPath curve;
  // The curve starts inside the arrow head, which hides the joint.
  curve.moveTo(10, 13);
  curve.cubicTo(18, 8, 26, 12, 24, 22);
  p.drawPath(curve);
  QPainterPath head;
  head.moveTo(5, 13);
  head.lineTo(12, 8);
  head.lineTo(12, 18);
  p.fillPath(head, hover ? QColor(255, 255, 255) : QColor(200, 214, 230));
  return image;
}

QImage checkBox(bool on) {
  QImage image = blank(20, 20);
  QPainter p(&image);
  box(p, image.rect(), Look{QColor(255, 255, 255), QColor(14, 53, 104), QColor()}, 3);
  if (on) {
    p.setPen(QPen(QColor(14, 53, 104), 2.5));
    p.drawLine(QPointF(5, 10), QPointF(9, 14));
    p.drawLine(QPointF(9, 14), QPointF(15, 6));
  }
  return image;
}

// Maps each file name to the function that draws it; nothing is drawn until main calls it. The map
// sorts by name, so the resource list keeps its order however the entries are arranged here. A new
// image needs only an entry here, since main both saves and lists it.
std::map<std::string, std::function<QImage()>> images() {
  std::map<std::string, std::function<QImage()>> m;
  m["Button.png"] = [] { return button(kNormal); };
  m["ButtonHover.png"] = [] { return button(kHover); };
  m["ButtonActive.png"] = [] { return button(kActive); };
  m["ButtonGhosted.png"] = [] { return button(kGhosted); };
  const char* places[] = {"Left", "Middle", "Right"};
  for (int i = 0; i < 3; ++i) {
    const std::string base = std::string("Toggle") + places[i];
    // i is captured by value because the function runs after the loop has ended. For i = 0 this is
    // ToggleLeftInactive.png with place 1.
    m[base + "Inactive.png"] = [i] { return toggle(kNormal, i + 1); };
    m[base + "Hover.png"] = [i] { return toggle(kHover, i + 1); };
    m[base + "Active.png"] = [i] { return toggle(kActive, i + 1); };
  }
  for (bool up : {true, false}) {
    const std::string base = up ? "ValueUp" : "ValueDown";
    m[base + ".png"] = [up] { return stepper(kNormal, up); };
    m[base + "Hover.png"] = [up] { return stepper(kHover, up); };
    m[base + "Active.png"] = [up] { return stepper(kActive, up); };
    m[base + "Ghosted.png"] = [up] { return stepper(kGhosted, up); };
  }
  m["EntryCell.png"] = [] { return entry(kNormal); };
  m["EntryCellHover.png"] = [] { return entry(kHover); };
  m["EntryCellActive.png"] = [] { return entry(kActive); };
  m["DropDown.png"] = [] { return dropDown(kNormal); };
  m["DropDownHover.png"] = [] { return dropDown(kHover); };
  m["DropDownActive.png"] = [] { return dropDown(kActive); };
  m["DropDownGhosted.png"] = [] { return dropDown(kGhosted); };
  m["ToggleOff.png"] = [] { return radio(false, false); };
  m["ToggleOffHover.png"] = [] { return radio(false, true); };
  m["ToggleOn.png"] = [] { return radio(true, false); };
  m["ToggleOnHover.png"] = [] { return radio(true, true); };
  m["SectionBackground.png"] = [] { return section(false); };
  m["SectionBackgroundActive.png"] = [] { return section(true); };
  m["SliderBackgroundStartEnd.png"] = [] { return sliderTrack(kNormal, true); };
  m["SliderBackgroundMinMax.png"] = [] { return sliderTrack(kNormal, false); };
  m["SliderBackgroundGhosted.png"] = [] { return sliderTrack(kGhosted, false); };
  m["SliderActiveBlue.png"] = [] { return sliderFill(false); };
  m["SliderActiveBlueGhosted.png"] = [] { return sliderFill(true); };
  m["SliderHandle.png"] = [] { return sliderHandle(false); };
  m["SliderHandleGhosted.png"] = [] { return sliderHandle(true); };
  m["undo-active.png"] = [] { return undoRedo(false, false); };
  m["undo-hover.png"] = [] { return undoRedo(false, true); };
  m["redo-active.png"] = [] { return undoRedo(true, false); };
  m["redo-hover.png"] = [] { return undoRedo(true, true); };
  m["box_empty.png"] = [] { return checkBox(false); };
  m["box_clicked.png"] = [] { return checkBox(true); };
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <app folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QDir appDir(QString::fromLocal8Bit(argv[1]));
  // The app folder must already exist, so a mistyped path fails instead of creating a new tree.
  // mkpath also succeeds when skins is already there.
  if (!appDir.exists() || !appDir.mkpath("skins")) {
    std::fprintf(stderr, "cannot create %s/skins\n", argv[1]);
    return 1;
  }
  QFile qrc(appDir.filePath("skins.qrc"));
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(qrc.fileName()));
    return 1;
  }
  // Declared after qrc, so it is destroyed first and flushes its text while the file is still
  // open.
  QTextStream out(&qrc);
  out << "<!-- Written by app/skins/make-skins.cpp. -->\n<RCC>\n  <qresource prefix=\"/skins\">\n";
  for (const auto& [name, draw] : images()) {
    const QString file = QString::fromStdString(name);
    if (!draw().save(appDir.filePath("skins/" + file), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
    // Paths are relative to the folder of skins.qrc. The alias drops the folder from the resource
    // name, giving :/skins/Button.png rather than :/skins/skins/Button.png.
    out << "    <file alias=\"" << file << "\">skins/" << file << "</file>\n";
  }
  out << "  </qresource>\n</RCC>\n";
  return 0;
}
