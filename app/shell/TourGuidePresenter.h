// The tour guide's paging, without any toolkit: five pictures by name, the
// shown one, and which of "next" and "previous" is enabled.
#pragma once

#include <string>
#include <vector>

namespace zuzara {

class TourGuidePresenter {
 public:
  // Shows the first picture; "next" and "previous" as windowDidLoad sets them.
  TourGuidePresenter();

  const std::vector<std::string>& pages() const { return pages_; }
  // The name of the picture in the page cell.
  const std::string& shownImage() const { return shown_; }
  bool nextEnabled() const { return nextEnabled_; }
  bool previousEnabled() const { return previousEnabled_; }

  // "next" on, "previous" off.
  void windowDidLoad();
  // The following picture; nothing on the last one. True when the picture
  // changed.
  bool nextButtonPressed();
  // The preceding picture; nothing on the first one.
  bool previousButtonPressed();

 private:
  // The index of the shown picture in the list; -1 when it is not there.
  int currentIndex() const;

  std::vector<std::string> pages_;
  std::string shown_;
  bool nextEnabled_ = true, previousEnabled_ = false;
};

}  // namespace zuzara
