// The binding's control interfaces over plain Qt widgets: a line edit as a
// numeric field and any button as a stepper half. The skinned controls
// answer the same interfaces.
#pragma once

#include "app/panels/PropertyBinding.h"

#include <QPointer>

class QLineEdit;
class QObject;

namespace zuzara {

// A line edit as a numeric field. "Typed since the last commit" is the
// line edit's modified flag.
class LineEditField : public TextField {
 public:
  explicit LineEditField(QLineEdit* edit);
  double doubleValue() const override;
  void setDoubleValue(double value) override;
  void setStringValue(const std::string& text) override;
  bool canSendAction() const override;
  void setCanSendAction(bool can) override;

 private:
  QPointer<QLineEdit> edit_;
};

// The button that sent a click. Its cell class name is its dynamic property
// "cellClassName" when set, else its own class name without namespace (a
// skinned stepper half is of class "LPStepperUpCell" or "LPStepperDownCell").
class WidgetStepper : public StepperButton {
 public:
  explicit WidgetStepper(const QObject* button) : button_(button) {}
  std::string cellClassName() const override;

 private:
  const QObject* button_;
};

// Marks a plain button as a stepper half by its cell class name.
void setCellClassName(QObject* button, const char* className);

}  // namespace zuzara
