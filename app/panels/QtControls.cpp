/*
 * Lets the property binding work with plain Qt widgets, reading and writing a line edit as a
 * number and naming the button behind a click. A line edit that has been destroyed reads as 0 and
 * ignores writes.
 */
#include "app/panels/QtControls.h"

#include <QLineEdit>
#include <QVariant>

namespace zuzara {

LineEditField::LineEditField(QLineEdit* edit) : edit_(edit) {}

double LineEditField::doubleValue() const { return edit_ ? numberFromText(edit_->text().toStdString()) : 0.0; }

void LineEditField::setDoubleValue(double value) {
  // Seventeen significant digits let a double survive the trip through text, so 0.1 is shown as
  // 0.10000000000000001.
  if (edit_) edit_->setText(QString::number(value, 'g', 17));
}

void LineEditField::setStringValue(const std::string& text) {
  if (edit_) edit_->setText(QString::fromStdString(text));
}

bool LineEditField::canSendAction() const { return edit_ && edit_->isModified(); }

void LineEditField::setCanSendAction(bool can) {
  if (edit_) edit_->setModified(can);
}

std::string WidgetStepper::cellClassName() const {
  if (!button_) return {};
  const QVariant named = button_->property("cellClassName");
  if (named.isValid()) return named.toString().toStdString();
  // The class's own name, without the namespace it may live in.
  std::string name = button_->metaObject()->className();
  const auto colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

void setCellClassName(QObject* button, const char* className) { button->setProperty("cellClassName", className); }

}  // namespace zuzara
