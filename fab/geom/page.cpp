/*
 * Collects coloured polylines on a page and writes them as PostScript, EPS or DXF text, with PDF
 * made by converting a finished EPS. Drawing calls append to two parallel lists, one of polylines
 * and one of colours, which must keep equal length because printing pairs them by index. Fitting
 * or resizing rewrites the stored points in place, so it belongs after drawing and before
 * printing. Printing leaves the page unchanged: it opens the file, writes a header, the polylines
 * and a footer, then closes with a check. Lengths stay in page units until the unit_conversion
 * property scales them on output.
 */
#include "fab/geom/page.h"

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/plotter.h"
#include "fab/geom/print.h"
#include "vorn/debug.h"

namespace plyvex {
namespace {

// The margin counts on both sides and is scaled with the drawing: size 100 x 50, margin 10 x 10
// and scale 2 give 240 x 140.
void sheet_extent(const Vec2& size, const Vec2& margin, double scale, double& w, double& h) {
  w = scale * size.x + 2 * scale * margin.x;
  h = scale * size.y + 2 * scale * margin.y;
}

// The part both PostScript headers end with: clip, line width, saved state
// and the origin at the margin corner.
void write_ps_header_tail(FILE* file, const Vec2& margin, double scale, double line_width, bool clip, double w,
                          double h) {
  // The clip is set before the translate below, so its rectangle covers the whole sheet from the
  // corner, margins included.
  if (clip) {
    std::fprintf(file, "0 0 %g %g setbbox\n", w, h);
    std::fprintf(file, "0 0 %g %g rectclip\n", w, h);
  }
  std::fprintf(file, "%f setlinewidth\n", line_width);
  // Paired with the grestore in write_ps_footer; a header written without that footer leaves the
  // graphics state saved.
  std::fprintf(file, "gsave\n");
  std::fprintf(file, "%f %f translate\n", scale * margin.x, scale * margin.y);
}

// A page file open for writing (created or truncated); closing checks that
// everything reached the disk. Errors name the path and the system's reason.
class page_file {
 public:
  // When opening fails the constructor throws, so the destructor does not run and no null stream
  // is closed.
  explicit page_file(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
    if (!file_) fail("cannot open page file");
  }
  // Reached with an open file only when close() was not called, as when an exception leaves print.
  // It closes without checking, since throwing during unwinding would end the program.
  ~page_file() {
    if (file_) std::fclose(file_);
  }
  page_file(const page_file&) = delete;
  page_file& operator=(const page_file&) = delete;
  FILE* get() const { return file_; }
  // A page that did not reach the disk whole is removed.
  void close() {
    // Read before fclose, after which the stream may not be touched. Both results matter: buffered
    // text may reach the disk only in fclose, so a full disk can first show there.
    const bool write_failed = std::ferror(file_) != 0;
    const bool close_failed = std::fclose(file_) != 0;
    // fclose gives up the stream even when it fails; clearing the pointer keeps the destructor
    // from closing it a second time.
    file_ = nullptr;
    if (write_failed || close_failed) {
      // std::remove may overwrite errno, so the value is kept aside and put back for the message
      // fail() builds.
      const int reason = errno;
      std::remove(path_.c_str());
      errno = reason;
      fail("cannot write page file");
    }
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw output_error(std::string(what) + " \"" + path_ + "\": " + std::strerror(errno));
  }
  std::string path_;
  FILE* file_;
};

// DXF entities for one polyline: a LINE per segment, filed on the layer a
// cutting program maps to an operation (blue cuts on "boundary", everything
// else on "annotation"), as the DXF plotter files its lines.
void write_dxf_polyline(FILE* file, const std::vector<Vec2>& polyline, const Vec3& color, double scale,
                        const Vec2& offset) {
  // The comparison is exact: (0, 0, 1) is a cut, while (0, 0, 0.99) already goes to the annotation
  // layer.
  const bool cut = color == Vec3(0, 0, 1);
  const char* const head = cut ? "0\nLINE\n8\nboundary\n62\n5\n" : "0\nLINE\n8\nannotation\n62\n1\n";
  const size_t head_length = std::strlen(head);
  // Room for four fields, each a three-character code, the number and a newline, plus 64 for the
  // head, whose longer form takes 25. A longer layer name must still fit there.
  char entity[4 * (fixed_text_room + 4) + 64];
  // Starts at the second point, so a polyline with fewer than two points writes nothing.
  for (size_t i = 1; i < polyline.size(); i++) {
    // Only the offset is applied; unlike the PostScript output, no margin shifts the drawing.
    const Vec2 a = (polyline[i - 1] - offset) * scale, b = (polyline[i] - offset) * scale;
    char* p = entity;
    std::memcpy(p, head, head_length);
    p += head_length;
    const std::pair<const char*, double> fields[] = {{"10\n", a.x}, {"20\n", a.y}, {"11\n", b.x}, {"21\n", b.y}};
    for (const auto& [code, value] : fields) {
      std::memcpy(p, code, 3);
      p = put_fixed(p + 3, value);
      *p++ = '\n';
    }
    std::fwrite(entity, 1, size_t(p - entity), file);
  }
}

// Box of every point, and its extent (0, 0 when there is no point).
void drawing_box(const polylines_t& polylines, Vec2& min, Vec2& max, double& w, double& h) {
  // The box starts inside out so that the first point replaces both corners. With no points it
  // stays that way, and the extent is set to 0 because the subtraction would overflow.
  min = Vec2(DBL_MAX, DBL_MAX);
  max = Vec2(-DBL_MAX, -DBL_MAX);
  for (const auto& line : polylines)
    for (const Vec2& p : line) {
      min = vorn::cwise_min(min, p);
      max = vorn::cwise_max(max, p);
    }
  const bool empty = min.x > max.x || min.y > max.y;
  w = empty ? 0 : max.x - min.x;
  h = empty ? 0 : max.y - min.y;
}

void transform_points(polylines_t& polylines, const Vec2& min, double k) {
  for (auto& line : polylines)
    for (Vec2& p : line) p = (p - min) * k;
}

}  // namespace

page_t::page_t(boost::shared_ptr<prop_manager> props) : props(std::move(props)) {}

// For a page without points the corners come back inverted, min at DBL_MAX and max at -DBL_MAX, so
// callers must test for that before subtracting.
std::pair<Vec2, Vec2> page_t::bbox() const {
  Vec2 min, max;
  double w, h;
  drawing_box(polylines, min, max, w, h);
  return {min, max};
}

void page_t::fit_on_page() {
  Vec2 min, max;
  double w, h;
  drawing_box(polylines, min, max, w, h);
  if (w == 0 && h == 0) {
    // Nothing to scale: a lone point would otherwise be multiplied by infinity.
    transform_points(polylines, min, 1.0);
    return;
  }
  // The smaller ratio wins, keeping the proportions: a 50 x 40 drawing on a 200 x 100 page gets
  // min(100 / 40, 200 / 50) = 2.5 and becomes 125 x 100. A flat drawing has one zero extent, whose
  // DBL_MAX leaves the choice to the other.
  const double k = std::min(h > 0 ? size.y / h : DBL_MAX, w > 0 ? size.x / w : DBL_MAX);
  transform_points(polylines, min, k);
}

void page_t::resize_page() {
  Vec2 min, max;
  double w, h;
  drawing_box(polylines, min, max, w, h);
  // Margins are not part of size; sheet_extent adds them when the page is written.
  size = Vec2(w, h);
  transform_points(polylines, min, 1.0);  // no point to move when the box is empty
}

void page_t::write_poly(const std::vector<Vec2>& polyline, const Vec3& color) {
  polylines.push_back(polyline);
  colors.push_back(color);
}

boost::shared_ptr<polylines_t> page_t::write_string(const std::string& text, const Vec3& color, const Vec2& position,
                                                    double height, const Vec2& direction, Alignment alignment) {
  auto strokes = boost::shared_ptr<polylines_t>(new polylines_t);
  place_text(text, position, height, direction, alignment, strokes.get());
  // The page takes copies, so a later fit_on_page moves the page's strokes but not the returned
  // ones.
  polylines.insert(polylines.end(), strokes->begin(), strokes->end());
  // Gives every newly added stroke the text's colour. This relies on both lists having had equal
  // length before the call; otherwise earlier polylines without a colour would receive it too.
  colors.resize(polylines.size(), color);
  return strokes;
}

void page_t::print(const std::string& base, const std::string& format, Vec2 offset, bool clip) const {
  // The format, the property manager and the scale are all settled before the file is opened,
  // because opening truncates an existing page.
  if (format != "ps" && format != "eps" && format != "dxf")
    throw invalid_input_error("page_t::print: unknown page format \"" + format + "\" (use ps, eps or dxf)");
  if (!props) throw invalid_input_error("page_t::print: the page has no property manager");
  VORN_ASSERT(colors.size() == polylines.size());
  const double s = props->get_value_of<double>("unit_conversion");
  page_file out(base + "." + format);
  FILE* file = out.get();
  if (format == "ps") write_ps_header(file, size, margins, s, 0, clip);
  else if (format == "eps") write_eps_header(file, size, margins, s, 0, clip);
  else write_dxf_header(file, size, margins, s, 0, clip);
  for (size_t i = 0; i < polylines.size(); i++) {
    if (format == "dxf") {
      write_dxf_polyline(file, polylines[i], colors[i], s, offset);
    } else {
      plyvex::write_color(file, colors[i]);
      plyvex::write_poly(file, polylines[i], s, offset);
    }
  }
  if (format == "dxf") write_dxf_footer(file);
  else write_ps_footer(file);
  // Must be called explicitly, as only close() reports a failed write.
  out.close();
}

void print_page(const page_t& page, const std::string& base, const std::string& format, Vec2 offset, bool clip) {
  if (format != "pdf") {
    page.print(base, format, offset, clip);
    return;
  }
  // The EPS stays beside the PDF as base.eps. Since print throws when the page has no property
  // manager, props can be dereferenced below.
  page.print(base, "eps", offset, clip);
  const double scale = page.props->get_value_of<double>("unit_conversion");
  // The sheet size is passed unscaled, with the scale beside it; together they match the extent
  // sheet_extent computes for the EPS header.
  convert_eps(base + ".eps", "pdf", page.size + 2 * page.margins, scale, true);
}

void print_pages(const std::string& base, const std::vector<page_p>& pages, const std::string& format) {
  // All pages are checked before the first is written, so a null entry does not leave part of the
  // set on disk. Files are numbered from 0: base-0.ps, base-1.ps.
  for (const page_p& page : pages)
    if (!page) throw invalid_input_error("print_pages: a page is missing");
  for (size_t i = 0; i < pages.size(); i++) pages[i]->print(base + "-" + std::to_string(i), format, Vec2(0, 0), false);
}

void write_ps_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip) {
  double w, h;
  sheet_extent(size, margin, scale, w, h);
  std::fprintf(file, "%%!PS-Adobe-2.0\n");
  std::fprintf(file, "%%BoundingBox: 0 0 %g %g\n", w, h);
  std::fprintf(file, "%%PageSize: %g %g\n", w, h);
  std::fprintf(file, "%%Creator: plyvex\n");
  std::fprintf(file, "%%%%EndComments\n");
  std::fprintf(file, "%%BeginProlog\n");
  std::fprintf(file, "%%EndProlog\n");
  write_ps_header_tail(file, margin, scale, line_width, clip, w, h);
}

void write_eps_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip) {
  double w, h;
  sheet_extent(size, margin, scale, w, h);
  std::fprintf(file, "%%!PS-Adobe-2.0 EPSF-1.2\n");
  std::fprintf(file, "%%%%Pages: 1\n");
  std::fprintf(file, "%%%%BoundingBox: 0 0 %g %g\n", w, h);
  std::fprintf(file, "%%%%HiResBoundingBox: 0 0 %g %g\n", w, h);
  std::fprintf(file, "%%%%EndComments\n\n");
  std::fprintf(file, "%%%%BeginProlog\n");
  // Turns showpage into a no-op and makes setpagedevice merely drop its argument, so the footer's
  // showpage ejects no page when the EPS is embedded. Written with fputs, so percent signs would
  // need no doubling here.
  std::fputs("save countdictstack mark newpath /showpage {} def /setpagedevice /pop load def\n", file);
  std::fprintf(file, "%%%%EndProlog\n");
  std::fprintf(file, "%%%%Page 1 1\n");
  std::fprintf(file, "%%BoundingBox: 0 0 %g %g\n", w, h);
  std::fprintf(file, "%%PageSize: %g %g\n", w, h);
  std::fprintf(file, "%%Creator: slicer by quarnhollow\n");
  std::fprintf(file, "%%BeginProlog\n");
  std::fprintf(file, "%%EndProlog\n");
  write_ps_header_tail(file, margin, scale, line_width, clip, w, h);
}

// The parameters are unused and only match the other headers' signature. The text ends with the
// ENTITIES section open: the LINE entities must follow directly, and write_dxf_footer closes it.
void write_dxf_header(FILE* file, const Vec2&, const Vec2&, double, double, bool) {
  static const char* const header =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n70\n1\n"
      "0\nVPORT\n2\nACTIVE\n70\n0\n"
      "10\n0.0\n20\n0.0\n11\n0.0\n21\n0.0\n12\n0.0\n22\n0.0\n13\n0.0\n23\n0.0\n"
      "14\n0.0\n24\n0.0\n15\n0.0\n25\n0.0\n16\n0.0\n26\n0.0\n36\n0.0\n17\n0.0\n27\n0.0\n37\n0.0\n"
      "40\n0.0\n41\n0.0\n42\n0.0\n43\n0.0\n44\n0.0\n50\n0.0\n51\n0.0\n"
      "71\n0\n72\n1000\n73\n1\n74\n3\n75\n0\n76\n0\n77\n0\n78\n0\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n";
  std::fputs(header, file);
}

void write_ps_footer(FILE* file) { std::fprintf(file, "grestore\nshowpage\n"); }
void write_eps_footer(FILE* file) { write_ps_footer(file); }
void write_dxf_footer(FILE* file) { std::fprintf(file, "0\nENDSEC\n0\nEOF\n"); }

void write_color(FILE* file, const Vec3& c) {
  char line[3 * (fixed_text_room + 1) + 16];
  char* p = line;
  for (double x : {c.x, c.y, c.z}) {
    p = put_fixed(p, x);
    *p++ = ' ';
  }
  // The 12 characters are copied without a terminator, which is why the line goes out by length
  // through fwrite.
  std::memcpy(p, "setrgbcolor\n", 12);
  std::fwrite(line, 1, size_t(p + 12 - line), file);
}

void write_poly(FILE* file, const std::vector<Vec2>& polyline, double scale, const Vec2& offset) {
  std::fputs("newpath\n", file);
  char line[2 * (fixed_text_room + 1) + 16];
  // The first point becomes a moveto and the rest linetos. No closepath is written, so a closed
  // outline must repeat its first point at the end.
  for (size_t i = 0; i < polyline.size(); i++) {
    // The offset is taken off before scaling, and the header's translate adds the scaled margin: x
    // = 5, offset 2, margin 1 and scale 10 land at 30 + 10 = 40.
    char* p = put_fixed(line, (polyline[i].x - offset.x) * scale);
    *p++ = ' ';
    p = put_fixed(p, (polyline[i].y - offset.y) * scale);
    // Both operators are 8 characters long with their space and newline; the fixed count here and
    // in the fwrite depends on it.
    std::memcpy(p, i == 0 ? " moveto\n" : " lineto\n", 8);
    std::fwrite(line, 1, size_t(p + 8 - line), file);
  }
  std::fputs("stroke\n", file);
}

}  // namespace plyvex
