// The About window's decisions, without any toolkit: where the credits
// start, the usage-data check box's state, and what ticking it does.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace zuzara {

// What the About window needs of the application delegate and the usage
// recorder; the lead wires them, tests set fakes. Unset hooks do nothing
// (isAnalyticsOn answers false).
struct AboutHooks {
  // The delegate's `isAnalyticsOn`.
  std::function<bool()> isAnalyticsOn;
  std::function<void(bool on)> setAnalyticsOn;
  // Records a usage event and posts it at once, whatever isAnalyticsOn says
  // (the opt-in choice itself is always reported). fields: "command", "data".
  std::function<void(const std::string& name, const std::map<std::string, std::string>& fields)>
      recordEvent;
};

class AboutPresenter {
 public:
  AboutPresenter(AboutHooks hooks, bool scrollToEnd) : hooks_(std::move(hooks)), scrollToEnd_(scrollToEnd) {}

  // Opened from the consent alert's "Learn More": the credits show their end
  // (the usage-data section); from the menu they start at the top.
  bool scrollToEnd() const { return scrollToEnd_; }
  // The check box's state when the window loads.
  bool usageDataState() const;
  // The check box was ticked or cleared: the user default "collectUsageData"
  // (QSettings of the application), the delegate's flag, then the event
  // "app.command" / "AnalyticsOptIn" / "ON" or "OFF".
  void usageDataChecked(bool on);

 private:
  AboutHooks hooks_;
  bool scrollToEnd_;
};

}  // namespace zuzara
