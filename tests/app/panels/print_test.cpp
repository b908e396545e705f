/*
 * Checks printing of plan sheets at three levels: the pure page geometry, the PDF that PrintView
 * writes, and the print dialog with its rotate buttons. The geometry tests compare numbers in
 * points. The PDF tests print into a temporary folder, read the file back with the pdfinfo and
 * pdftoppm programs, and probe pixels for blue or red ink. The dialog tests register a fake
 * "drawPreview" engine function, click buttons and look at the recorded arguments and the redrawn
 * page. Plans hold two paths per sheet, blue then red, so the order in which paths are pushed
 * decides both their colour and their sheet.
 */
#include "app/panels/PrintAccessoryController.h"
#include "app/panels/PrintDialog.h"
#include "app/panels/PrintGeometry.h"
#include "app/panels/PrintView.h"
#include "moravi/moravi.h"
#include "support/fake-dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zuzara;
using moravi::plan_path_t;
using moravi::plan_paths_t;
using moravi::value_t;

namespace {

// ---------------------------------------------------------------- geometry

print::PrintInfo paper(double w, double h, float hm = 0, float vm = 0) {
  // Sizes and margins are in points. The printer's own margins and the scaling factor keep their
  // defaults, and the tests below count on these being 0 and 1.
  print::PrintInfo info;
  info.paper = {w, h};
  info.horizontalMargin = hm;
  info.verticalMargin = vm;
  return info;
}

// Each margin is taken off both sides: 1728 - 2 * 18 = 1692 and 1296 - 2 * 18 = 1260. The case
// with margins 18 and 9 would show the two being swapped, since it expects 1728 - 36 = 1692 but
// 864 - 18 = 846.
TEST(PrintGeometry, ClipRectangleIsThePaperInsetByTheSheetMargins) {
  struct Case {
    const char* name;
    print::PrintInfo info;
    print::Rect clip;
  } cases[] = {
      {"large sheet, 18 pt margins", paper(1728, 1296, 18, 18), {18, 18, 1692, 1260}},
      {"no margins", paper(612, 792), {0, 0, 612, 792}},
      {"different margins", paper(1728, 864, 18, 9), {18, 9, 1692, 846}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print::documentRect(c.info), c.clip);
    // The printer's own margins are zero for a plan: the document is the paper.
    EXPECT_EQ(print::documentSize(c.info), c.info.paper);
  }
}

// The four margins differ so that a mix-up changes the result: the width is 600 - 10 - 20 = 570
// and the height 800 - 30 - 40 = 730.
TEST(PrintGeometry, DocumentSizeAndStripHeightLeaveOutThePrinterMargins) {
  print::PrintInfo info = paper(600, 800);
  info.leftMargin = 10, info.rightMargin = 20, info.topMargin = 30, info.bottomMargin = 40;
  EXPECT_EQ(print::documentSize(info), (print::Size{570, 730}));
  EXPECT_FLOAT_EQ(print::calculatePrintHeight(info), 730.0f);
  // The scale divides the strip height: at double size a page has room for half as much of the
  // document, 730 / 2 = 365.
  info.scalingFactor = 2;
  EXPECT_FLOAT_EQ(print::calculatePrintHeight(info), 365.0f);
}

// The last argument turns stock units into inches, and 72 points make an inch: 24 * 1 * 72 = 1728
// and 0.25 * 72 = 18. The result selects a single sheet and has no printer margins, which the
// tests that print whole plans rely on or override.
TEST(PrintGeometry, PrintInfoForStockTurnsStockUnitsIntoPoints) {
  const print::PrintInfo inches = print::printInfoForStock(24, 12, 0.25, 0.25, 1);
  EXPECT_EQ(inches.paper, (print::Size{1728, 864}));
  EXPECT_FLOAT_EQ(inches.horizontalMargin, 18);
  EXPECT_FLOAT_EQ(inches.verticalMargin, 18);
  EXPECT_TRUE(inches.selectionOnly);
  EXPECT_EQ(inches.leftMargin + inches.rightMargin + inches.topMargin + inches.bottomMargin, 0);

  // Centimetres with the engine's factor to inches give the same paper.
  const print::PrintInfo cm = print::printInfoForStock(60.96, 30.48, 0.635, 1.27, 1 / 2.54);
  // 60.96 / 2.54 is 24 inches, but 1 / 2.54 has no exact binary value, so the sizes are compared
  // with a tolerance. The vertical margin of 1.27 cm is half an inch, or 36 points.
  EXPECT_NEAR(cm.paper.width, 1728, 1e-9);
  EXPECT_NEAR(cm.paper.height, 864, 1e-9);
  EXPECT_FLOAT_EQ(cm.verticalMargin, 36);

  // Each row breaks one rule and is otherwise valid. The NaN rows matter because every ordered
  // comparison with NaN is false, so a plain test such as "width <= 0" would let them through.
  struct Bad {
    const char* name;
    double w, h, hm, vm, f;
  } bad[] = {{"zero width", 0, 12, 0, 0, 1},   {"negative height", 24, -1, 0, 0, 1},
             {"no factor", 24, 12, 0, 0, 0},   {"negative margin", 24, 12, -0.1, 0, 1},
             {"NaN size", NAN, 12, 0, 0, 1},    {"NaN margin", 24, 12, 0, NAN, 1}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_THROW(print::printInfoForStock(b.w, b.h, b.hm, b.vm, b.f), std::invalid_argument);
  }
}

// A range is the first page, counted from 1, and the number of pages. The third of five sheets is
// {3, 1}; with selectionOnly off the selection is ignored and the range is {1, 5}. No sheets still
// start at 1 but with a count of 0.
TEST(PrintGeometry, PageRangeIsTheSelectionOrEverySheet) {
  struct Case {
    const char* name;
    bool selectionOnly;
    int sheets;
    unsigned selection;
    print::PageRange range;
  } cases[] = {
      {"five sheets, the third chosen", true, 5, 3, {3, 1}},
      {"one sheet", true, 1, 1, {1, 1}},
      {"every sheet", false, 5, 3, {1, 5}},
      {"every sheet of none", false, 0, 1, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    print::PrintInfo info = paper(1728, 1296);
    info.selectionOnly = c.selectionOnly;
    EXPECT_EQ(print::pageRange(info, c.sheets, c.selection), c.range);
  }
  // The argument counts paths, two to a sheet. A path without a partner makes no sheet, so 5 paths
  // give 2 sheets and 1 path gives none.
  EXPECT_EQ(print::sheetCount(4), 2);
  EXPECT_EQ(print::sheetCount(5), 2);
  EXPECT_EQ(print::sheetCount(1), 0);
}

// The sheets are stacked in one tall frame with y counted upwards and page 1 at the top. For two
// sheets at scale 1 the frame is 2592 high, page 1 starts at y = 1296 and page 2 at y = 0.
TEST(PrintGeometry, PageStripsMatchWhereTheSheetsAreDrawn) {
  for (int sheets : {1, 2, 5}) {
    for (double scale : {1.0, 0.5}) {
      SCOPED_TRACE(::testing::Message() << sheets << " sheets at scale " << scale);
      print::PrintInfo info = paper(1728, 1296, 18, 18);
      info.scalingFactor = scale;
      const print::Rect frame = print::viewFrame(info, sheets);
      EXPECT_EQ(frame, (print::Rect{0, 0, 1728, 1296.0 * sheets}));
      // At scale 0.5 a strip is 2592 high, twice a sheet. With one sheet, page 1 then starts at
      // 1296 - 2592 = -1296, so a strip may reach below the frame and is not cut to it.
      const double h = 1296 / scale;
      for (int page = 1; page <= sheets; ++page) {
        const print::Rect strip = print::rectForPage(frame, page, info);
        EXPECT_EQ(strip, (print::Rect{0, frame.height - page * h, 1728, h}));
        // At a scale of 1, page p shows sheet p - 1 exactly.
        if (scale == 1) {
          EXPECT_EQ(strip.y, print::sheetOffset(info, page - 1, sheets));
        }
      }
    }
  }
  // Five sheets, the third chosen: the third strip from the top.
  const print::PrintInfo info = paper(1728, 1296);
  // The frame is 5 * 1296 = 6480 high, and 6480 - 3 * 1296 = 2592, which leaves two sheets below
  // the strip.
  EXPECT_EQ(print::rectForPage(print::viewFrame(info, 5), 3, info).y, 2 * 1296);
}

// The title is what follows the last slash. A path that ends in a slash leaves nothing there, so
// the fallback title is used instead of a blank one.
TEST(PrintGeometry, JobTitleIsTheFilesLastComponent) {
  struct Case {
    const char* filename;
    const char* title;
  } cases[] = {{"untitled", "untitled"},
               {"/a/b/Chair.kvrd", "Chair.kvrd"},
               {"Chair.kvrd", "Chair.kvrd"},
               {"", "untitled"},
               {"/a/b/", "untitled"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(print::jobTitle(c.filename), c.title);
  }
}

// The stroke repeats with the parity of the path's index: 0 and 6 are blue, 1 and 7 are red. This
// gives every sheet's pair of paths the same two strokes.
TEST(PrintGeometry, StrokesAndPreviewArguments) {
  EXPECT_EQ(print::strokeForPath(0), (print::Stroke{0, 0, 255, 0.4}));
  EXPECT_EQ(print::strokeForPath(1), (print::Stroke{255, 0, 0, 0.8}));
  EXPECT_EQ(print::strokeForPath(6), print::strokeForPath(0));
  EXPECT_EQ(print::strokeForPath(7), print::strokeForPath(1));

  const moravi::args_t args = print::drawPreviewArguments(90);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].kind(), value_t::kind_t::integer);
  EXPECT_EQ(args[0].int_value(), 0);
  // The engine takes its numbers by position, so the length of 21 and the place of the angle,
  // index 19, are both fixed here. The values must also be of the real kind, even the zeros. The
  // fake engine further down reads the angle from the same index.
  const value_t::list_t& reals = args[1].list();
  ASSERT_EQ(reals.size(), 21u);
  for (std::size_t i = 0; i < reals.size(); ++i) {
    EXPECT_EQ(reals[i].kind(), value_t::kind_t::real) << i;
    EXPECT_EQ(reals[i].double_value(), i == 19 ? 90.0 : 0.0) << i;
  }
}

// ---------------------------------------------------------------- plans

// A sheet of 4 x 3 inches (288 x 216 points) with 0.25 inch (18 point)
// margins. Every plan line is given in points and placed on pixel centres
// of a 72 dpi rendering (y counted up from the bottom of the page).
constexpr double kSheetW = 288, kSheetH = 216, kMargin = 18;

// Plans are in inches, so the points are divided by 72: x = 288 becomes 4.
plan_path_t line(double x0, double y0, double x1, double y1) {
  plan_path_t p;
  p.polylines.push_back({{x0 / 72, y0 / 72}, {x1 / 72, y1 / 72}});
  return p;
}

// Sheet k has a blue horizontal line across the whole sheet (the parts
// outside the margins are clipped) at height 40.5 + 100 k, and a red
// vertical line at x = 60.5 + 150 k.
std::shared_ptr<const plan_paths_t> twoSheets() {
  // Path 2k is sheet k's blue line and path 2k + 1 its red one. The blue lines lie at heights 40.5
  // and 140.5 and the red ones at x = 60.5 and 210.5, far enough apart that a probe on one line
  // can't touch another.
  auto plans = std::make_shared<plan_paths_t>();
  plans->sheet_width = kSheetW / 72;
  plans->sheet_height = kSheetH / 72;
  for (int k = 0; k < 2; ++k) {
    plans->paths.push_back(line(0, 40.5 + 100 * k, kSheetW, 40.5 + 100 * k));
    plans->paths.push_back(line(60.5 + 150 * k, 30, 60.5 + 150 * k, 190));
  }
  return plans;
}

// printInfoForStock selects a single sheet by itself, so the flag is set after the call to let a
// test print all of them.
print::PrintInfo sheetInfo(bool selectionOnly) {
  print::PrintInfo info = print::printInfoForStock(4, 3, 0.25, 0.25, 1);
  info.selectionOnly = selectionOnly;
  return info;
}

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // -1 waits without a time limit. A program that is not installed makes waitForFinished return
  // false, and the exit code has a meaning only after a normal exit, so it is looked at last.
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

struct PdfPages {
  QString title;
  int pages = 0;
  std::vector<std::pair<double, double>> sizes;  // points, per page
};

// The -f and -l options make pdfinfo write one size line per page, which the last pattern needs.
// If the program fails the text is empty and the page count stays 0, so the callers' checks on the
// count fail instead of passing by accident.
PdfPages pdfPages(const QString& file) {
  PdfPages out;
  const QString info = run("pdfinfo", {"-f", "1", "-l", "1000", file}).value_or(QString());
  const auto pages = QRegularExpression(R"(^Pages:\s+(\d+))", QRegularExpression::MultilineOption).match(info);
  if (pages.hasMatch()) out.pages = pages.captured(1).toInt();
  const auto title = QRegularExpression(R"(^Title:\s+(.*)$)", QRegularExpression::MultilineOption).match(info);
  if (title.hasMatch()) out.title = title.captured(1).trimmed();
  auto it = QRegularExpression(R"(^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)", QRegularExpression::MultilineOption)
                .globalMatch(info);
  while (it.hasNext()) {
    const auto m = it.next();
    out.sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
  }
  return out;
}

// The pages of a PDF rendered at 72 dpi: one pixel per point.
std::vector<QImage> renderPages(const QString& file, const QString& dir) {
  std::vector<QImage> images;
  // pdftoppm writes page-1.png, page-2.png and so on, and the loop stops at the first number that
  // is not there. It pads the numbers with zeros from ten pages on, so this reading suits
  // documents of up to nine pages. Pages left in the folder by an earlier run would be read too,
  // so a folder should serve one document.
  if (!run("pdftoppm", {"-png", "-r", "72", file, dir + "/page"})) return images;
  for (int i = 1;; ++i) {
    QImage image(QString("%1/page-%2.png").arg(dir).arg(i));
    if (image.isNull()) break;
    images.push_back(image.convertToFormat(QImage::Format_RGB32));
  }
  return images;
}

// "other" is a dark pixel without a clear blue or red, such as black.
enum class Ink { white, blue, red, other };

// The strongest ink in the 3 x 3 pixels around a point given in page points
// (y up).
Ink inkNear(const QImage& image, double x, double yUp) {
  // Image rows count downwards. In a page 216 high, a line at yUp = 40.5 falls at 175.5 from the
  // top and so in row 175, whose centre it is.
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(image.height() - yUp));
  Ink found = Ink::white;
  int strongest = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!image.valid(px + dx, py + dy)) continue;
      const QColor c = image.pixelColor(px + dx, py + dy);
      // A colour's strength is how far it exceeds the larger of the other two channels. White,
      // grey and black give 0, pure blue gives 255, so neutral pixels can't pass for ink.
      const int blue = c.blue() - std::max(c.red(), c.green());
      const int red = c.red() - std::max(c.blue(), c.green());
      if (blue > strongest) strongest = blue, found = Ink::blue;
      if (red > strongest) strongest = red, found = Ink::red;
      if (blue <= 20 && red <= 20 && c.lightness() < 200 && strongest == 0) found = Ink::other;
    }
  // A tint of 20 or less counts as paper, which keeps faint traces from being taken for a line.
  return strongest > 20 ? found : (found == Ink::other ? Ink::other : Ink::white);
}

// Sheet k's ink where its lines are, and white on the other sheet's lines
// and in the margins.
void expectSheet(const QImage& page, int k) {
  SCOPED_TRACE(::testing::Message() << "sheet " << k);
  // With one pixel per point the image must have the sheet's size, or the probes below would land
  // in the wrong places. A failed ASSERT leaves just this function; the calling test goes on.
  ASSERT_EQ(page.width(), static_cast<int>(kSheetW));
  ASSERT_EQ(page.height(), static_cast<int>(kSheetH));
  const double blueY = 40.5 + 100 * k, redX = 60.5 + 150 * k;
  // The blue probe at x = 120.5 lies away from the red lines at 60.5 and 210.5, and the red probe
  // at height 120.5 away from the blue lines at 40.5 and 140.5.
  EXPECT_EQ(inkNear(page, 120.5, blueY), Ink::blue);
  EXPECT_EQ(inkNear(page, redX, 120.5), Ink::red);
  // The other sheet's lines are not on this page.
  const int other = 1 - k;
  EXPECT_EQ(inkNear(page, 120.5, 40.5 + 100 * other), Ink::white);
  EXPECT_EQ(inkNear(page, 60.5 + 150 * other, 120.5), Ink::white);
  // The blue line runs across the whole sheet and is printed whole, into
  // the sheet's margins: a part near the edge is never cut off (the print
  // used to clip at the margins what the exported PDF shows).
  EXPECT_EQ(inkNear(page, kMargin / 2, blueY), Ink::blue);
  EXPECT_EQ(inkNear(page, kSheetW - kMargin / 2, blueY), Ink::blue);
  EXPECT_EQ(inkNear(page, kMargin + 4, blueY), Ink::blue);
}

// The test framework builds a new fixture for each test, so every test starts with its own empty
// folder, removed again when the fixture is destroyed.
class PrintToPdf : public ::testing::Test {
 protected:
  // Prints the two-sheet plan and returns the path of the PDF. The selection counts from 1 and has
  // an effect only with selectionOnly. The job number keeps the file names of one test apart.
  QString printJob(bool selectionOnly, unsigned selection) {
    PrintView view;
    view.setPaths(twoSheets());
    view.setSelection(selection);
    view.setPrintInfo(sheetInfo(selectionOnly));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = dir.filePath(QString("plan-%1.pdf").arg(++jobs));
    printer.setOutputFileName(file);
    // The printer is set up from the view's own print info and page range, so the view must have
    // its paths, selection and info before this call, and printing must follow it.
    configurePrinter(printer, view.printInfo(), view.knowsPageRange(), "Chair");
    // ASSERT can't be used in a function that returns a value. If printing fails, the file's page
    // count will not match and the caller stops there.
    EXPECT_TRUE(view.print(&printer));
    return file;
  }

  QTemporaryDir dir;
  int jobs = 0;
};

TEST_F(PrintToPdf, OnePageASheetAtTheSheetSizeBlueThenRed) {
  ASSERT_TRUE(dir.isValid());
  const QString file = printJob(false, 1);
  const PdfPages pdf = pdfPages(file);
  ASSERT_EQ(pdf.pages, 2);
  EXPECT_EQ(pdf.title, "Chair");
  ASSERT_EQ(pdf.sizes.size(), 2u);
  for (const auto& [w, h] : pdf.sizes) {
    EXPECT_NEAR(w, kSheetW, 0.01);
    EXPECT_NEAR(h, kSheetH, 0.01);
  }
  const std::vector<QImage> pages = renderPages(file, dir.path());
  ASSERT_EQ(pages.size(), 2u);
  expectSheet(pages[0], 0);
  expectSheet(pages[1], 1);
}

// Selection 2 is sheet index 1 in expectSheet, which counts from 0.
TEST_F(PrintToPdf, TheSelectionAlonePrintsTheChosenSheet) {
  const QString file = printJob(true, 2);
  const PdfPages pdf = pdfPages(file);
  ASSERT_EQ(pdf.pages, 1);
  const std::vector<QImage> pages = renderPages(file, dir.path());
  ASSERT_EQ(pages.size(), 1u);
  expectSheet(pages[0], 1);
}

// ---------------------------------------------------------------- tiles

// A sheet larger than the printable area prints at true size on tiles that
// cover it all; fitting it to one page is the user's choice.
TEST(PrintGeometry, TilesCoverTheSheetAtTrueSizeAndFitIsAsked) {
  // Tiles are counted per direction and rounded up: 1728 / 576 = 3 across and 1296 / 756 = 1.7, so
  // 2 down, make 6. One point too wide already costs a second page. Fitting takes the smaller
  // ratio: for 500 x 1512 that is 756 / 1512 = 0.5, not 576 / 500. It stops at 1, so a small sheet
  // is not enlarged.
  struct Case {
    const char* name;
    print::Size sheet, printable;
    bool fit;
    int pages;
    double scale;
  } cases[] = {
      {"fits", {576, 720}, {576, 756}, false, 1, 1},
      {"24 x 18 in on letter", {1728, 1296}, {576, 756}, false, 6, 1},
      {"just wider", {577, 700}, {576, 756}, false, 2, 1},
      {"fitted", {1728, 1296}, {576, 756}, true, 1, 576.0 / 1728},
      {"fitted by height", {500, 1512}, {576, 756}, true, 1, 0.5},
      {"small, fit asked", {100, 100}, {576, 756}, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const print::PagePlan plan = print::planPages(c.sheet, c.printable, c.fit);
    EXPECT_EQ(plan.pagesPerSheet(), c.pages);
    EXPECT_NEAR(plan.scale, c.scale, 1e-12);
    std::vector<print::Rect> tiles;
    for (int t = 0; t < plan.pagesPerSheet(); ++t) {
      tiles.push_back(print::tileRect(plan, c.sheet, t));
      // A tile fits the printable area at the plan's scale.
      EXPECT_LE(tiles.back().width * plan.scale, c.printable.width + 1e-9);
      EXPECT_LE(tiles.back().height * plan.scale, c.printable.height + 1e-9);
    }
    // Every point of the sheet is on a tile.
    for (double x = 0; x <= c.sheet.width; x += c.sheet.width / 37)
      for (double y = 0; y <= c.sheet.height; y += c.sheet.height / 29) {
        // The loops sample the sheet on a grid. The edges count as part of a tile, so a point on
        // the border between two tiles is covered.
        bool on = false;
        for (const auto& r : tiles) on = on || (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height);
        EXPECT_TRUE(on) << x << " " << y;
      }
  }
  EXPECT_THROW(print::planPages({0, 10}, {10, 10}, false), std::invalid_argument);
  EXPECT_THROW(print::planPages({10, 10}, {10, -1}, false), std::invalid_argument);
  // The same sheet gets a different notice for each choice: the number of pages when tiled, and a
  // warning about the size when fitted, since its scale is then 1/3.
  EXPECT_NE(print::pagePlanNotice(print::planPages({1728, 1296}, {576, 756}, false), {1728, 1296}).find("6 pages"),
            std::string::npos);
  EXPECT_NE(print::pagePlanNotice(print::planPages({1728, 1296}, {576, 756}, true), {1728, 1296}).find("not at true size"),
            std::string::npos);
}

// A square part box near each corner of a 24 x 18 in sheet.
constexpr double kBigW = 1728, kBigH = 1296, kBox = 36;
// The outer boxes stay 10 points from the sheet's edges, nearer than the 18 point margin, so
// clipping at the margins would cut their sides. The fifth covers the sheet's centre at 864, 648.
const std::pair<double, double> kBoxCorners[] = {{10, 10}, {kBigW - 10 - kBox, 10}, {10, kBigH - 10 - kBox},
                                                  {kBigW - 10 - kBox, kBigH - 10 - kBox}, {860, 640}};

std::shared_ptr<const plan_paths_t> bigSheet() {
  auto plans = std::make_shared<plan_paths_t>();
  plans->sheet_width = kBigW / 72;
  plans->sheet_height = kBigH / 72;
  plan_path_t boxes;
  for (const auto& [x, y] : kBoxCorners)
    boxes.polylines.push_back({{x / 72, y / 72}, {(x + kBox) / 72, y / 72}, {(x + kBox) / 72, (y + kBox) / 72},
                               {x / 72, (y + kBox) / 72}, {x / 72, y / 72}});
  plans->paths.push_back(boxes);
  // A sheet needs two paths, so an empty red one completes the pair. With the boxes alone the plan
  // would count as no sheet.
  plans->paths.push_back(plan_path_t());
  return plans;
}

// The print used to cut off parts at the page's edge; each part's box is
// now on a page, at true size, whatever the paper.
TEST_F(PrintToPdf, APrintedPageHoldsEveryPartsBox) {
  for (bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fitted" : "tiles");
    PrintView view;
    view.setPrintInfo(print::printInfoForStock(24, 18, 0.25, 0.25, 1));
    view.setPaths(bigSheet());
    view.setSelection(1);
    view.setFitToPage(fit);
    // A letter printer: its own paper, printed inside its margins.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = dir.filePath(QString("big-%1.pdf").arg(fit));
    printer.setOutputFileName(file);
    // Letter is 612 x 792 points; less 18 on each side, 576 x 756 remain, the printable area used
    // in the tile table above. With full page off, Qt puts the painter's origin at the corner of
    // that area instead of the paper's.
    printer.setFullPage(false);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                      QPageLayout::Point));
    // The area has to be read after the page layout is set. The plan made from it gives the
    // expected page count and the place of each box, so the test follows the same tiling as the
    // print.
    const print::Rect area = PrintView::printableArea(printer);
    const print::PagePlan plan = view.pagePlan({area.width, area.height});
    ASSERT_TRUE(view.print(&printer));
    const PdfPages pdf = pdfPages(file);
    ASSERT_EQ(pdf.pages, plan.pagesPerSheet());
    EXPECT_EQ(pdf.pages, fit ? 1 : 6);
    for (const auto& [w, h] : pdf.sizes) {
      EXPECT_NEAR(w, 612, 0.5);
      EXPECT_NEAR(h, 792, 0.5);
    }
    // The two runs need separate folders: the tiled run leaves six page images, and the fitted
    // run, which has one page, would otherwise pick up the last five of them.
    const QString pageDir = dir.path() + (fit ? "/f" : "/t");
    QDir().mkpath(pageDir);
    const std::vector<QImage> pages = renderPages(file, pageDir);
    ASSERT_EQ(static_cast<int>(pages.size()), pdf.pages);
    for (const auto& [bx, by] : kBoxCorners) {
      SCOPED_TRACE(::testing::Message() << "box at " << bx << " " << by);
      // The page whose tile holds the box, and where the box lands on it.
      int page = -1;
      print::Rect tile;
      for (int t = 0; t < plan.pagesPerSheet(); ++t) {
        const print::Rect r = print::tileRect(plan, view.sheetSize(), t);
        // The box must lie whole on the tile. If overlapping tiles both hold it, the last one is
        // used.
        if (bx >= r.x && bx + kBox <= r.x + r.width && by >= r.y && by + kBox <= r.y + r.height) page = t, tile = r;
      }
      ASSERT_GE(page, 0) << "no page holds the box whole";
      const double s = plan.scale;
      // Plan heights count upwards and page positions downwards, so the top is measured from the
      // tile's upper edge to the box's upper edge. For a fitted tile equal to the whole sheet,
      // scale 1/3, an area starting at 18, 18 and the box at 10, 10: left = 18 + 10 / 3 = 21.3,
      // top = 18 + (1296 - 10 - 36) / 3 = 434.7, side = 12.
      const double left = area.x + (bx - tile.x) * s, top = area.y + (tile.y + tile.height - by - kBox) * s;
      const double side = kBox * s;
      const QImage& image = pages[page];
      // Its four sides are blue; its middle is paper.
      auto inkAt = [&image](double x, double yDown) {
        // inkNear expects y counted up and turns it round itself, so the two subtractions cancel
        // and yDown is the row that is probed.
        return inkNear(image, x, image.height() - yDown);
      };
      EXPECT_EQ(inkAt(left + side / 2, top), Ink::blue);
      EXPECT_EQ(inkAt(left + side / 2, top + side), Ink::blue);
      EXPECT_EQ(inkAt(left, top + side / 2), Ink::blue);
      EXPECT_EQ(inkAt(left + side, top + side / 2), Ink::blue);
      if (!fit) {
        EXPECT_EQ(inkAt(left + side / 2, top + side / 2), Ink::white);
      }
    }
  }
}

// ---------------------------------------------------------------- rotation

// A fake engine: "drawPreview" records its arguments and answers a one-sheet
// plan whose blue line is horizontal at 0 degrees and vertical otherwise.
class RotateLayout : public ::testing::Test {
 protected:
  // The function captures this fixture, so TearDown must unregister it before the fixture goes
  // away. A call is recorded before the answer is chosen, so calls that get no plans are counted
  // too.
  void SetUp() override {
    moravi::dispatch::register_function("drawPreview", [this](const moravi::args_t& args) -> value_t {
      calls.push_back(args);
      const double angle = args.size() > 1 && args[1].list().size() > 19 ? args[1].list()[19].double_value() : 0;
      if (answerNothing) return {};
      auto plans = std::make_shared<plan_paths_t>();
      // All angles other than 0 give the same vertical line at x = 140.5. The second path, a short
      // red line at x = 20.5, stays put at any angle and completes the sheet's pair.
      plans->paths.push_back(angle == 0 ? line(0, 100.5, kSheetW, 100.5) : line(140.5, 0, 140.5, kSheetH));
      plans->paths.push_back(line(20.5, 30, 20.5, 60));
      return value_t(std::shared_ptr<const plan_paths_t>(plans));
    });
  }
  void TearDown() override { moravi::dispatch::unregister_function("drawPreview"); }

  static QImage renderPage(const PrintView& view, int page) {
    QImage image(static_cast<int>(kSheetW), static_cast<int>(kSheetH), QImage::Format_RGB32);
    // Black shows whatever drawPage leaves unpainted, so a page is white only if the view paints
    // its background.
    image.fill(Qt::black);
    QPainter painter(&image);
    view.drawPage(painter, page);
    return image;
  }

  PrintJob job() {
    PrintJob j;
    j.paths = moravi::dispatch::call("drawPreview", print::drawPreviewArguments(0)).plans();
    j.selection = 1;
    j.info = sheetInfo(true);
    j.title = "Chair";
    j.outputFile = dir.filePath("job.pdf");
    // The layout for angle 0 is fetched through the fake engine too. Clearing the record leaves
    // only the calls the dialog makes, which the tests count.
    calls.clear();
    return j;
  }

  std::vector<moravi::args_t> calls;
  bool answerNothing = false;
  QTemporaryDir dir;
};

TEST_F(RotateLayout, ATurnAsksForTheTurnedLayoutAndRedrawsThePreview) {
  PrintDialog dialog(job());
  auto* rotate0 = dialog.findChild<QPushButton*>("rotate0");
  auto* rotate90 = dialog.findChild<QPushButton*>("rotate90");
  ASSERT_TRUE(rotate0 && rotate90 && dialog.findChild<QPushButton*>("rotate180") &&
              dialog.findChild<QPushButton*>("rotate270"));
  EXPECT_EQ(dialog.accessory()->title(), "Rotate Layout");
  EXPECT_TRUE(rotate0->isChecked());
  const QImage before = renderPage(*dialog.printView(), 1);
  EXPECT_EQ(inkNear(before, 60.5, 100.5), Ink::blue);

  // The spies are attached after the dialog is built, so signals from its construction are not
  // counted and one click must give exactly one of each.
  QSignalSpy redrawn(dialog.preview(), &QPrintPreviewWidget::paintRequested);
  QSignalSpy changed(dialog.accessory(), &PrintAccessoryController::printInfoDidChange);
  rotate90->click();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][1].list().at(19).double_value(), 90.0);
  EXPECT_TRUE(rotate90->isChecked());
  EXPECT_FALSE(rotate0->isChecked());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(redrawn.count(), 1);
  const QImage after = renderPage(*dialog.printView(), 1);
  EXPECT_NE(after, before);
  // 140.5, 150.5 lies on the turned line only, and 60.5, 100.5 on the unturned one only, so
  // together they show that the old layout was replaced and not drawn over.
  EXPECT_EQ(inkNear(after, 140.5, 150.5), Ink::blue);
  EXPECT_EQ(inkNear(after, 60.5, 100.5), Ink::white);
  // The paper keeps the size the print command gave it.
  EXPECT_EQ(dialog.printer()->pageLayout().fullRectPoints().size(), QSize(288, 216));

  // Turning back asks the engine again instead of reusing the first layout, and must give the same
  // picture pixel for pixel.
  rotate0->click();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1][1].list().at(19).double_value(), 0.0);
  EXPECT_EQ(renderPage(*dialog.printView(), 1), before);
}

TEST_F(RotateLayout, NoPlansFromTheEngineLeaveABlankPage) {
  PrintDialog dialog(job());
  // Set after job() has fetched its plans, so the dialog opens with a layout and loses it at the
  // click. The view must then drop the old paths, not keep showing them.
  answerNothing = true;
  dialog.findChild<QPushButton*>("rotate180")->click();
  EXPECT_EQ(dialog.printView()->paths(), nullptr);
  const QImage page = renderPage(*dialog.printView(), 1);
  QImage white(page.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(page, white);
}

TEST_F(RotateLayout, ThePrintButtonPrintsTheTurnedLayoutAndCloses) {
  zuzara::testing::FakeDialogs fakeDialogs;
  PrintJob j = job();
  // The panel returns at once with the dialog open. QPointer turns null if the dialog is deleted,
  // which makes the check at the end possible.
  QPointer<PrintDialog> dialog = PrintView::openPrintPanel(j, nullptr);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  dialog->findChild<QPushButton*>("rotate270")->click();
  dialog->findChild<QPushButton*>("printButton")->click();
  EXPECT_TRUE(fakeDialogs.alerts.empty());
  const PdfPages pdf = pdfPages(j.outputFile);
  ASSERT_EQ(pdf.pages, 1);
  const std::vector<QImage> pages = renderPages(j.outputFile, dir.path());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(inkNear(pages[0], 140.5, 150.5), Ink::blue);
  EXPECT_EQ(inkNear(pages[0], 20.5, 45.5), Ink::red);
  // Closed: hidden now and deleted by the event loop.
  if (dialog) {
    EXPECT_FALSE(dialog->isVisible());
    // If the dialog is still there it is deleted by hand; Qt drops a pending deferred delete along
    // with the object, so it is not deleted twice.
    delete dialog.data();
  }
}

TEST_F(RotateLayout, SavingAsPdfAsksForTheFileAndACancelPrintsNothing) {
  zuzara::testing::FakeDialogs fakeDialogs;
  PrintJob j = job();
  // Without an output file the dialog has to ask for one when the PDF entry is chosen.
  j.outputFile.clear();
  PrintDialog dialog(j);
  dialog.show();
  auto* box = dialog.findChild<QComboBox*>("printerBox");
  ASSERT_TRUE(box);
  // The entry is found by its item data, not its label. findData gives -1 when nothing matches,
  // which the next check catches.
  const int pdfEntry = box->findData(QString());
  ASSERT_GE(pdfEntry, 0);
  box->setCurrentIndex(pdfEntry);
  auto* print = dialog.findChild<QPushButton*>("printButton");

  print->click();  // the file chooser is cancelled
  ASSERT_EQ(fakeDialogs.fileRequests.size(), 1u);
  EXPECT_EQ(fakeDialogs.fileRequests[0].fileName, "Chair.pdf");
  EXPECT_EQ(fakeDialogs.fileRequests[0].suffixes, std::vector<std::string>{"pdf"});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  const QString chosen = dir.filePath("chosen.pdf");
  // The fake chooser takes its answer during the click, so the answer must be queued first. The
  // earlier click found none and counted as a cancel.
  fakeDialogs.fileAnswers.push_back(chosen.toStdString());
  print->click();
  EXPECT_EQ(pdfPages(chosen).pages, 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(fakeDialogs.alerts.empty());
}

TEST_F(RotateLayout, APrintThatCannotStartIsShownAndTheDialogStays) {
  zuzara::testing::FakeDialogs fakeDialogs;
  PrintJob j = job();
  // The folder does not exist, so the PDF can't be opened for writing. The failure must reach the
  // user as one alert, and the dialog stays open for another try.
  j.outputFile = dir.filePath("no-such-folder/job.pdf");
  PrintDialog dialog(j);
  dialog.show();
  dialog.findChild<QPushButton*>("printButton")->click();
  ASSERT_EQ(fakeDialogs.alerts.size(), 1u);
  EXPECT_EQ(fakeDialogs.alerts[0].message, "Printing");
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
