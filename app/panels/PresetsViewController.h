// The joinery preset editor: the sheet in which the user manages the joinery
// presets the framework keeps ("getJoineryPresets" and its companions), with
// the fields of each joint kind.
#pragma once

#include "app/panels/PresetSheet.h"

class PresetsViewController : public zuzara::PresetSheet {
  Q_OBJECT

 public:
  explicit PresetsViewController(QWidget* parent = nullptr) : PresetSheet(zuzara::joineryPresets(), parent) {}
};
