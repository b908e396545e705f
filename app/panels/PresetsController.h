// The stock preset editor: the sheet in which the user manages the stock
// presets the framework keeps ("getMfgPresets" and its companions).
#pragma once

#include "app/panels/PresetSheet.h"

class PresetsController : public zuzara::PresetSheet {
  Q_OBJECT

 public:
  explicit PresetsController(QWidget* parent = nullptr) : PresetSheet(zuzara::stockPresets(), parent) {}
};
