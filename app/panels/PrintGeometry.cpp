/*
 * Plain arithmetic between inches, points and pages, with no state of its own. A stock sheet
 * becomes a PrintInfo, and from it come the strips, the frame and the offsets by which a tall view
 * stacks its sheets. Separately, planPages and tileRect take one sheet and the printer's area and
 * cut the sheet into pages. The functions at the end build the engine's request for a turned
 * layout and send it.
 */
#include "app/panels/PrintGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace zuzara::print {

namespace {

// "drawPreview" takes 21 reals; element 19 is the layout's rotation.
constexpr std::size_t kPreviewArgumentCount = 21;
constexpr std::size_t kRotationArgument = 19;

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

// A sheet this much (relative) larger than the printable area still fits:
// lengths come from inches through floating point.
constexpr double kFitSlack = 1e-6;

}  // namespace

PrintInfo printInfoForStock(double stockWidth, double stockHeight, double horizontalMargin,
                            double verticalMargin, double unitFactor) {
  // With a unit factor of 1, a stock sheet of 48 x 96 gives a paper of 3456 x 6912 points.
  const double scale = unitFactor * kPointsPerInch;
  PrintInfo info;
  info.paper = {stockWidth * scale, stockHeight * scale};
  if (!positiveFinite(info.paper.width) || !positiveFinite(info.paper.height))
    throw std::invalid_argument("the stock sheet has no printable size");
  // Written as a negated >= so that a margin that is not a number is refused as well; a plain < 0
  // would let it through.
  if (!(horizontalMargin >= 0) || !(verticalMargin >= 0) || !std::isfinite(horizontalMargin * scale) ||
      !std::isfinite(verticalMargin * scale))
    throw std::invalid_argument("the sheet margins must be zero or more");
  info.horizontalMargin = static_cast<float>(horizontalMargin * scale);
  info.verticalMargin = static_cast<float>(verticalMargin * scale);
  info.selectionOnly = true;
  return info;
}

Size documentSize(const PrintInfo& info) {
  return {info.paper.width - (info.rightMargin + info.leftMargin),
          info.paper.height - (info.bottomMargin + info.topMargin)};
}

Rect documentRect(const PrintInfo& info) {
  const double hm = info.horizontalMargin, vm = info.verticalMargin;
  return {hm, vm, info.paper.width - 2 * hm, info.paper.height - 2 * vm};
}

// The strip shrinks as the scale grows, and PrintView::drawPage enlarges it by the same factor: at
// scale 2 a paper 6912 points high shows a strip of 3456, which fills the page again.
float calculatePrintHeight(const PrintInfo& info) {
  return static_cast<float>(info.paper.height - info.topMargin - info.bottomMargin) /
         static_cast<float>(info.scalingFactor);
}

int sheetCount(std::size_t pathCount) { return static_cast<int>(pathCount / 2); }

Rect viewFrame(const PrintInfo& info, int sheets) {
  const Size doc = documentSize(info);
  return {0, 0, doc.width, sheets * doc.height};
}

// A count of 0 is the mark for nothing to print, whatever the first page says: selection 4 of 3
// sheets gives {4, 0}.
PageRange pageRange(const PrintInfo& info, int sheets, unsigned selection) {
  if (!info.selectionOnly) return {1, sheets};
  if (selection < 1 || selection > static_cast<unsigned>(sheets)) return {static_cast<int>(selection), 0};
  return {static_cast<int>(selection), 1};
}

// Since y grows upwards, page 1 has the largest y: with bounds 300 high and strips of 100, page 1
// starts at 200 and page 3 at 0.
Rect rectForPage(const Rect& bounds, int page, const PrintInfo& info) {
  const double h = calculatePrintHeight(info);
  return {bounds.x, bounds.y + bounds.height - page * h, bounds.width, h};
}

// Must agree with rectForPage: of 3 sheets 100 high, sheet 0 lies at 200, which at scale 1 is the
// strip of page 1.
double sheetOffset(const PrintInfo& info, int sheet, int sheets) {
  return (sheets - 1 - sheet) * documentSize(info).height;
}

PagePlan planPages(const Size& sheet, const Size& printable, bool fit) {
  if (!positiveFinite(sheet.width) || !positiveFinite(sheet.height))
    throw std::invalid_argument("the sheet has no printable size");
  if (!positiveFinite(printable.width) || !positiveFinite(printable.height))
    throw std::invalid_argument("the paper has no printable area");
  PagePlan plan;
  plan.tile = sheet;
  // A sheet within a hair of the area fits it (points from inches).
  const double wide = sheet.width / printable.width, high = sheet.height / printable.height;
  if (wide <= 1 + kFitSlack && high <= 1 + kFitSlack) return plan;
  if (fit) {
    // The side that overshoots most sets the scale. The tile stays the whole sheet in unscaled
    // points; whoever draws it applies the scale.
    plan.scale = 1 / std::max(wide, high);
    return plan;
  }
  // A sheet of 1000 x 500 on an area of 540 x 720 has ratios of 1.85 and 0.69, hence 2 columns, 1
  // row and a tile of 540 x 500. The slack keeps a ratio that rounding has pushed just above 2
  // from asking for a third page.
  plan.cols = static_cast<int>(std::ceil(wide - kFitSlack));
  plan.rows = static_cast<int>(std::ceil(high - kFitSlack));
  plan.tile = {std::min(sheet.width, printable.width), std::min(sheet.height, printable.height)};
  return plan;
}

// Tiles in the last column and the bottom row are cut to what is left of the sheet. For a sheet of
// 1000 x 1000 with tiles of 540 x 400 in 2 columns and 3 rows, tile 5 is column 1, row 2: its top
// is at 200, so it covers x 540 to 1000 and y 0 to 200.
Rect tileRect(const PagePlan& plan, const Size& sheet, int tile) {
  const int col = tile % std::max(1, plan.cols), row = tile / std::max(1, plan.cols);
  const double x = col * plan.tile.width;
  const double top = sheet.height - row * plan.tile.height;
  const double y = std::max(0.0, top - plan.tile.height);
  return {x, y, std::min(plan.tile.width, sheet.width - x), top - y};
}

std::string pagePlanNotice(const PagePlan& plan, const Size& sheet) {
  char text[320];
  const double w = sheet.width / kPointsPerInch, h = sheet.height / kPointsPerInch;
  // Tested first, because a plan scaled to fit also has one page per sheet and would otherwise be
  // announced as true size.
  if (!plan.trueSize()) {
    std::snprintf(text, sizeof text,
                  "Each sheet (%.2f x %.2f in) is scaled to %.0f %% to fit one page: the print is not at true size.", w,
                  h, plan.scale * 100);
  } else if (plan.pagesPerSheet() == 1) {
    std::snprintf(text, sizeof text, "Each sheet (%.2f x %.2f in) prints at true size on one page.", w, h);
  } else {
    std::snprintf(text, sizeof text,
                  "Each sheet (%.2f x %.2f in) is larger than the paper's printable area: it prints at true size on "
                  "%d pages, %d across and %d down, to join edge to edge.",
                  w, h, plan.pagesPerSheet(), plan.cols, plan.rows);
  }
  return text;
}

std::string jobTitle(const std::string& filename) {
  // Without a slash the search gives npos, and npos + 1 wraps to 0, so the whole name is kept. A
  // name that ends in a slash leaves nothing and becomes "untitled" below.
  const std::string last = filename.substr(filename.find_last_of('/') + 1);
  if (filename == "untitled" || last.empty()) return "untitled";
  return last;
}

Stroke strokeForPath(std::size_t pathIndex) {
  if (pathIndex % 2 == 0) return {0, 0, 255, 0.4};
  return {255, 0, 0, 0.8};
}

moravi::args_t drawPreviewArguments(float angle) {
  // Starts one element short: inserting the angle at index 19 moves the last zero to index 20 and
  // brings the list to 21.
  moravi::value_t::list_t reals(kPreviewArgumentCount - 1, moravi::value_t(0.0));
  reals.insert(reals.begin() + kRotationArgument, moravi::value_t(static_cast<double>(angle)));
  return {moravi::value_t(0), moravi::value_t(std::move(reals))};
}

std::shared_ptr<const moravi::plan_paths_t> planPathsForRotation(float angle) {
  return moravi::dispatch::call("drawPreview", drawPreviewArguments(angle)).plans();
}

}  // namespace zuzara::print
