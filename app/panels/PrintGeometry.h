// Page geometry of a printed cut plan, without any toolkit: the print info
// the print command fills, the page rectangles of the print view (a tall
// view with one strip per sheet, page 1 the top strip, y growing upwards),
// the stroke of each plan path and the request for the plan paths of a
// rotated layout.
#pragma once

#include "moravi/moravi.h"

#include <memory>
#include <string>

namespace zuzara::print {

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Pages first .. first + count - 1 (counted from 1).
struct PageRange {
  int first = 1, count = 0;
  bool operator==(const PageRange&) const = default;
};

// What one print job knows of its paper, all lengths in points.
struct PrintInfo {
  Size paper;                                      // the stock sheet's size
  double leftMargin = 0, rightMargin = 0;          // the printer's margins (0 for a plan)
  double topMargin = 0, bottomMargin = 0;
  float horizontalMargin = 0, verticalMargin = 0;  // the sheet's own margins: clip of every page
  bool selectionOnly = true;                       // print only the selected sheet
  double scalingFactor = 1;                        // the print panel's scale
};

// Points per inch: plan paths and stock sizes come in inches.
constexpr double kPointsPerInch = 72.0;

// The print info of the print command for a stock sheet given in stock
// units: paper and sheet margins are the lengths times the unit factor of
// the engine ("internalStockUnitConversion") times 72, margins of the printer
// zero, only the selection printed. Throws std::invalid_argument for a paper
// that is not positive and finite or a negative margin.
PrintInfo printInfoForStock(double stockWidth, double stockHeight, double horizontalMargin,
                            double verticalMargin, double unitFactor);

// The paper without the printer's margins.
Size documentSize(const PrintInfo& info);
// The clip rectangle of every page: the paper inset by the sheet margins.
Rect documentRect(const PrintInfo& info);
// The height of one page strip of the view: the paper height without the
// printer's margins, divided by the scale (single precision).
float calculatePrintHeight(const PrintInfo& info);

// Sheets of a path list: two paths per sheet (an odd last path is unused).
int sheetCount(std::size_t pathCount);
// The view's frame for that many sheets: one document height per sheet.
Rect viewFrame(const PrintInfo& info, int sheets);
// The pages to print: the selected sheet alone when only the selection is
// printed, else every sheet. A selection outside 1..sheets gives no page.
PageRange pageRange(const PrintInfo& info, int sheets, unsigned selection);
// The strip of the view printed as page `page` (from 1): page 1 is the top
// strip of `bounds`.
Rect rectForPage(const Rect& bounds, int page, const PrintInfo& info);
// The vertical offset at which sheet `sheet` (from 0) of `sheets` is drawn in
// the view: the last sheet at the bottom.
double sheetOffset(const PrintInfo& info, int sheet, int sheets);

// How each sheet goes onto the printer's pages. At true size (scale 1) a
// sheet larger than the printable area is cut into tiles of that area,
// `cols` across and `rows` down, one page each, read left to right from the
// top row; the tiles together cover the whole sheet, so no part is left off.
// With `fit` (which the user must ask for) a sheet larger than the printable
// area is scaled down to one page instead; it is never scaled up.
struct PagePlan {
  double scale = 1;
  int cols = 1, rows = 1;
  Size tile;  // the part of the sheet a page shows, sheet points
  int pagesPerSheet() const { return cols * rows; }
  bool trueSize() const { return scale == 1; }
};
// Throws std::invalid_argument for a sheet or printable area that is not
// positive and finite.
PagePlan planPages(const Size& sheet, const Size& printable, bool fit);
// The part of the sheet page `tile` (from 0) of a sheet shows, in sheet
// points with y up from the sheet's lower left corner.
Rect tileRect(const PagePlan& plan, const Size& sheet, int tile);
// What the print dialog tells the user about the plan ("prints at true
// size on 6 pages ...", "scaled to 42 % ...").
std::string pagePlanNotice(const PagePlan& plan, const Size& sheet);

// The title of the print job for the main window's file name: "untitled"
// for an untitled (or empty) name, else the name's last path component.
std::string jobTitle(const std::string& filename);

// The stroke of a plan path: the first path of a sheet blue and thin (the
// cut), the second red and wider.
struct Stroke {
  int red = 0, green = 0, blue = 0;
  double width = 0;  // points
  bool operator==(const Stroke&) const = default;
};
Stroke strokeForPath(std::size_t pathIndex);

// The arguments of "drawPreview" for a layout turned by `angle` degrees:
// integer 0, then a list of 21 reals, all 0 except element 19 = angle.
moravi::args_t drawPreviewArguments(float angle);
// Asks the engine for the plan paths of the layout turned by `angle`; null
// when the engine answers no plans.
std::shared_ptr<const moravi::plan_paths_t> planPathsForRotation(float angle);

}  // namespace zuzara::print
