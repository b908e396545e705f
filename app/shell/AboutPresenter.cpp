/*
 * Saves the usage-data choice to the settings before passing it to the hooks.
 */
#include "app/shell/AboutPresenter.h"

#include <QSettings>

namespace zuzara {

bool AboutPresenter::usageDataState() const { return hooks_.isAnalyticsOn && hooks_.isAnalyticsOn(); }

void AboutPresenter::usageDataChecked(bool on) {
  {
    QSettings settings(QStringLiteral("Zuzara"), QStringLiteral("ZuzaraApp"));
    settings.setValue(QStringLiteral("collectUsageData"), on);
    settings.sync();
  }
  if (hooks_.setAnalyticsOn) hooks_.setAnalyticsOn(on);
  // Read back through the hook, so the event tells the flag's actual state; with isAnalyticsOn
  // unset it says OFF.
  const bool nowOn = usageDataState();
  if (hooks_.recordEvent)
    hooks_.recordEvent("app.command", {{"command", "AnalyticsOptIn"}, {"data", nowOn ? "ON" : "OFF"}});
}

}  // namespace zuzara
