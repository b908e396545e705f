/*
 * Builds a row of checkable buttons from one table of angles and turns a click into a new layout.
 * The angle travels as the button's "tag" property: rotateBy stores it with the engine, fetches
 * the paths for it and hands them to the print view if one is set. The signal goes out last, so
 * that a listener that reads the view finds the new paths in place.
 */
#include "app/panels/PrintAccessoryController.h"

#include "app/panels/PrintGeometry.h"
#include "app/panels/PrintView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "moravi/moravi.h"

namespace zuzara {

namespace {

// Each angle serves as label, object name and tag of its button; rotateBy finds the buttons again
// by the same names.
constexpr int kAngles[] = {0, 90, 180, 270};

}  // namespace

PrintAccessoryController::PrintAccessoryController(QWidget* parent) : QWidget(parent) {
  setObjectName("PrintAccessoryController");
  auto* box = new QGroupBox(title(), this);
  auto* row = new QHBoxLayout(box);
  for (int angle : kAngles) {
    auto* button = new QPushButton(QStringLiteral("%1°").arg(angle), box);
    button->setObjectName(QStringLiteral("rotate%1").arg(angle));
    button->setProperty("tag", angle);
    button->setCheckable(true);
    // The plan's turn as the user chose it last (the sheet view shows it).
    button->setChecked(angle == static_cast<int>(std::lround(moravi::dispatch::call("planRotation").double_value())));
    connect(button, &QPushButton::clicked, this, [this, button] { rotateBy(button); });
    row->addWidget(button);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);
}

void PrintAccessoryController::rotateBy(QAbstractButton* sender) {
  // A click on a checkable button toggles it first, so the button that was on arrives here
  // switched off. Clearing the four and setting the sender again leaves exactly one on. A null
  // sender leaves none on and turns the layout to 0.
  for (int angle : kAngles)
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("rotate%1").arg(angle))) b->setChecked(false);
  if (sender) sender->setChecked(true);
  const float angle = sender ? static_cast<float>(sender->property("tag").toInt()) : 0.0f;
  // The plan keeps the turn: the output stage's sheet view follows it.
  moravi::dispatch::call("setPlanRotation", {static_cast<double>(angle)});
  auto paths = print::planPathsForRotation(angle);
  if (printView_) {
    printView_->setPaths(std::move(paths));
    printView_->update();
  }
  emit printInfoDidChange();
}

}  // namespace zuzara
