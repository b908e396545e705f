#include "app/panels/PrintAccessoryController.h"

#include "app/panels/PrintGeometry.h"
#include "app/panels/PrintView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuzara {

namespace {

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
    button->setChecked(angle == 0);
    connect(button, &QPushButton::clicked, this, [this, button] { rotateBy(button); });
    row->addWidget(button);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);
}

void PrintAccessoryController::rotateBy(QAbstractButton* sender) {
  for (int angle : kAngles)
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("rotate%1").arg(angle))) b->setChecked(false);
  if (sender) sender->setChecked(true);
  const float angle = sender ? static_cast<float>(sender->property("tag").toInt()) : 0.0f;
  auto paths = print::planPathsForRotation(angle);
  if (printView_) {
    printView_->setPaths(std::move(paths));
    printView_->update();
  }
  emit printInfoDidChange();
}

}  // namespace zuzara
