/*
 * Pages through a fixed list by remembering the shown picture's name and finding its index again
 * on each press, while keeping both button flags in step with the ends.
 */
#include "app/shell/TourGuidePresenter.h"

#include <algorithm>

namespace zuzara {

// pages_ must stay declared before shown_, since members are initialized in declaration order and
// shown_ copies its first entry.
TourGuidePresenter::TourGuidePresenter()
    : pages_{"KivraTourguide_01", "KivraTourguide_02", "KivraTourguide_03", "KivraTourguide_04",
             "KivraTourguide_05"},
      shown_(pages_.front()) {}

void TourGuidePresenter::windowDidLoad() {
  nextEnabled_ = true;
  previousEnabled_ = false;
}

int TourGuidePresenter::currentIndex() const {
  const auto it = std::find(pages_.begin(), pages_.end(), shown_);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

bool TourGuidePresenter::nextButtonPressed() {
  const int i = currentIndex();
  const int last = static_cast<int>(pages_.size()) - 1;
  // An unlisted picture (-1) or the last one changes nothing.
  if (i < 0 || i == last) return false;
  shown_ = pages_[i + 1];
  previousEnabled_ = true;
  if (i + 1 == last) nextEnabled_ = false;
  return true;
}

bool TourGuidePresenter::previousButtonPressed() {
  const int i = currentIndex();
  if (i <= 0) return false;
  shown_ = pages_[i - 1];
  nextEnabled_ = true;
  if (i - 1 == 0) previousEnabled_ = false;
  return true;
}

}  // namespace zuzara
