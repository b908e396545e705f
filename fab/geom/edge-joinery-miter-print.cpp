// The miter joinery's incidence report and board sheets.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fab/base/exceptions.h"
#include "fab/base/font.h"
#include "fab/base/props.h"
#include "fab/base/random.h"
#include "fab/geom/abb-tree.h"
#include "fab/geom/board-solids.h"
#include "fab/geom/box.h"
#include "fab/geom/edge-joinery-miter.h"
#include "fab/geom/lines-to-polygons.h"
#include "fab/geom/page.h"
#include "fab/geom/print.h"
#include "fab/geom/repair.h"
#include "fab/geom/text.h"
#include "fab/geom/zuzara.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

using OpenMesh::HalfedgeHandle;
using vorn::Vec2;
using vorn::Vec3;

namespace {

// Creases: neighbouring faces of a board's solid whose unit normals differ
// by more than this (squared distance) meet in an edge that is drawn.
constexpr double crease_tolerance = 1e-8;
// Side edges are pulled in by this much at both ends, so that an edge
// ending on the top outline does not count that end as a crossing.
constexpr double pull_in = 1e-5;
// Seed of the jitter of hidden edges (it keeps their crossings with the top
// outline away from the outline's corners).
constexpr unsigned jitter_seed = 81293;
// Largest shift of a coordinate either way. It is a hundredth of pull_in, so the jitter cannot
// undo the shortening of the ends.
constexpr double jitter = 1e-7;

// L marks the end where the board's own halfedge starts, R the other end, so a board shows up once
// with each letter in the whole report.
const char* const incidence_header =
    "For each vertex, we give the list of incident edges in order.\nEach edge is also marked with left (L) or right "
    "(R)\n\n";

FILE* open_for_writing(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "w");
  if (!file) throw output_error(vorn::format_helper("can't open '%s' for writing", name.c_str()));
  return file;
}

// The error flag is read before fclose because the stream is gone afterwards. fclose stands first
// in the condition so that it runs even after a failed write; it also flushes the buffer, so a
// full disk may only show up there.
void close_written(FILE* file, const std::string& name) {
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed)
    throw output_error(vorn::format_helper("can't write '%s': %s", name.c_str(), std::strerror(errno)));
}

// Everything one board figure needs, worked out before any page is opened
// so that a board that cannot be drawn stops print before a sheet exists.
struct figure_t {
  int number = 0;
  std::string label;
  // Right-handed frame: along the board, across it and up, with W = U x D. For D = (1, 0, 0) and U
  // = (0, 0, 1), W is (0, 1, 0), so the sheet shows the board from above.
  Vec3 D, W, U;
  // The ranges start inverted so that the first vertex sets both bounds.
  double dmin = DBL_MAX, dmax = -DBL_MAX, wmin = DBL_MAX, wmax = -DBL_MAX, umax = -DBL_MAX;
  double axis_w = 0;                   // W . center
  std::vector<segment_t<2>> top, side;  // creases in (d, w)
  std::vector<std::vector<Vec2>> loops;  // the top outline
  box_t<2> B;                            // box of the top outline in (d, w)
  // Mitre text first, bevel text second, named by the corner of the drawn board.
  std::pair<std::string, std::string> top_left, bottom_left, bottom_right, top_right;
};

// Turns a computed board into plain 2D data in its own (d, w) frame, still in model units; draw
// applies the scale later. It needs two cutting planes at each end, as compute leaves them, since
// at() throws when one is absent.
figure_t make_figure(const board_t& b, int number, const std::string& label, double board_width, bool verbose) {
  figure_t f;
  f.number = number;
  f.label = label;
  f.D = b.dir;
  f.U = b.up;
  f.W = cross(b.up, b.dir);
  // One tolerance serves both for welding and for deciding what lies on the top face. A board 3.5
  // wide gets 0.00035.
  const double tol = board_width * 1e-4;
  // 3. The welded solid and its extent in the board's frame.
  const vorn::Ref<vorn::TriMesh> solid = weld_boundaries(*fab_to_om(b.triangles), tol, 0, verbose);
  auto d = [&](const Vec3& p) { return dot(f.D, p); };
  auto w = [&](const Vec3& p) { return dot(f.W, p); };
  auto u = [&](const Vec3& p) { return dot(f.U, p); };
  // umax has to be final before the creases are sorted, because an edge counts as top only when
  // both its ends are within tol of it.
  for (auto v : solid->vertices()) {
    const Vec3 p = solid->point(v);
    f.dmin = std::min(f.dmin, d(p));
    f.dmax = std::max(f.dmax, d(p));
    f.wmin = std::min(f.wmin, w(p));
    f.wmax = std::max(f.wmax, w(p));
    f.umax = std::max(f.umax, u(p));
  }
  // 4. Creases, on the top face or not.
  for (auto e : solid->edges()) {
    const auto faces = solid->face_handles(e);
    if (!faces[0].is_valid() || !faces[1].is_valid())
      throw geometry_error(
          vorn::format_helper("board %d has an invalid mesh, probably due to extremely degenerate cuts", number));
    // The limit is on the squared difference, so normals may differ by 1e-4, about 0.006 degrees.
    // This drops the diagonals that merely split a flat face into triangles.
    if ((solid->normal_of(faces[0]) - solid->normal_of(faces[1])).sqr_magnitude() <= crease_tolerance) continue;
    const auto ends = solid->vertex_handles(solid->halfedge_handle(e, 0));
    const Vec3 p = solid->point(ends[0]), q = solid->point(ends[1]);
    const segment_t<2> s(Vec2(d(p), w(p)), Vec2(d(q), w(q)));
    const bool on_top = std::fabs(u(p) - f.umax) <= tol && std::fabs(u(q) - f.umax) <= tol;
    (on_top ? f.top : f.side).push_back(s);
  }
  // 5. The top outline.
  f.loops = lines_to_polygons(f.top);
  for (const auto& loop : f.loops)
    for (const Vec2& p : loop) f.B = f.B.add(p);
  // Without a top outline the whole extent stands in for it, so the axis still has a length and
  // draw finds no overhang at either end.
  if (f.B.empty()) f.B = box_t<2>(Vec2(f.dmin, f.wmin), Vec2(f.dmax, f.wmax));
  f.axis_w = w(b.center);
  // 9. The angle texts of the four corner cuts.
  f.top_left = miter_and_bevel_text(b.ends[0].at(0), -f.D, f.W, f.U);
  f.bottom_left = miter_and_bevel_text(b.ends[0].at(1), -f.D, -f.W, f.U);
  f.bottom_right = miter_and_bevel_text(b.ends[1].at(0), f.D, -f.W, f.U);
  f.top_right = miter_and_bevel_text(b.ends[1].at(1), f.D, f.W, f.U);
  return f;
}

// The settings of the sheets, read once per print.
struct sheet_settings_t {
  double page_width, page_height, margins, lf, sf, max_width, gap;
  int digits;
  double h, uc;
  double pw, ph;  // printable size
  double step;    // 10^-digits
};

sheet_settings_t read_settings(const prop_manager& props) {
  sheet_settings_t s;
  const Vec2 sheet = slicer::sheet_size(props);  // page_width x page_height, or the stock under the host
  s.page_width = sheet.x;
  s.page_height = sheet.y;
  s.margins = props.get_value_of<double>("page_margins");
  s.lf = props.get_value_of<double>("label_font_size");
  s.sf = props.get_value_of<double>("small_font_size");
  s.max_width = props.get_value_of<double>("max_board_print_width");
  s.gap = props.get_value_of<double>("print_gap");
  s.digits = props.get_value_of<int>("length_digits");
  s.h = props.get_value_of<double>("length_indicator_height");
  s.uc = props.get_value_of<double>("unit_conversion");
  // A page 8.5 wide with margins of 0.5 leaves 7.5. The check below is written as !(x > 0) so that
  // NaN is refused too.
  s.pw = s.page_width - 2 * s.margins;
  s.ph = s.page_height - 2 * s.margins;
  if (!(s.pw > 0) || !(s.ph > 0) || !std::isfinite(s.pw) || !std::isfinite(s.ph))
    throw invalid_input_error(vorn::format_helper(
        "miter board sheets: a page of %g by %g with margins %g leaves no printable area", s.page_width, s.page_height,
        s.margins));
  if (s.digits < 0 || s.digits > 15)
    throw invalid_input_error(vorn::format_helper("length_digits must lie in 0..15, not %d", s.digits));
  s.step = std::pow(10.0, -s.digits);
  return s;
}

// Writes the pages of board figures one after another.
class sheet_writer_t {
 public:
  // The settings are held by reference and must outlive the writer. The fixed seed gives the same
  // jitter, and so the same drawing, on every print.
  sheet_writer_t(const std::string& base, const std::string& format, const sheet_settings_t& s)
      : base_(base), format_(format), s_(s), gen_(jitter_seed) {}
  ~sheet_writer_t() {
    if (file_) {  // an error ended the call: the half-written page goes
      std::fclose(file_);
      std::remove(name_.c_str());
    }
  }

  void draw(const figure_t& f, double scale, double board_width);
  void finish_page();

 private:
  void open_page();
  // X puts the board's left end at 0, and Y puts its highest point just under the headroom. Both
  // use scale_, dmin_ and y0_, which draw must set for the current figure first.
  double X(double d) const { return scale_ * (d - dmin_); }
  double Y(double w) const { return scale_ * w + y0_; }
  void line(Vec2 a, Vec2 b) {
    // Positions are kept in page units and multiplied by uc only when written out.
    std::fprintf(file_, "newpath %g %g moveto %g %g lineto stroke\n", a.x * s_.uc, a.y * s_.uc, b.x * s_.uc,
                 b.y * s_.uc);
  }
  void bracket(double x1, double x2, double ya) {
    const double h = s_.h, uc = s_.uc;
    std::fprintf(file_, "newpath %g %g moveto %g %g lineto %g %g lineto %g %g lineto stroke\n", x1 * uc,
                 (ya + h) * uc, x1 * uc, ya * uc, x2 * uc, ya * uc, x2 * uc, (ya + h) * uc);
  }
  void text(const std::string& t, Vec2 at, double height, Alignment a) {
    write_string(file_, t, at, height, Vec2(1, 0), s_.uc, a);
  }
  // Rounds to a multiple of step before formatting: with two digits, 12.346 becomes 1235 steps and
  // prints as 12.35 with an inch mark.
  std::string length_text(double L) const {
    return vorn::format_helper("%.*f\"", s_.digits, std::round(L / s_.step) * s_.step);
  }
  void hidden_edges(const figure_t& f);
  void outline(const figure_t& f);
  void angle_texts(const figure_t& f, double top, double bottom, double xR);

  std::string base_, format_;
  const sheet_settings_t& s_;
  rng_t gen_;
  // Non-null only while a page is open; draw, finish_page and the destructor all decide by it.
  FILE* file_ = nullptr;
  std::string name_;
  int page_ = 0;
  // R_ is the height at which the next figure starts and Lp_ the bottom of the last one. Both fall
  // as the page fills from the top.
  double R_ = 0, Lp_ = 0;
  bool holds_figure_ = false;
  double scale_ = 0, dmin_ = 0, y0_ = 0;
};

void sheet_writer_t::open_page() {
  name_ = vorn::format_helper("%s-boards-%d.eps", base_.c_str(), page_);
  file_ = open_for_writing(name_);
  write_eps_header(file_, Vec2(s_.pw, s_.ph), Vec2(s_.margins, s_.margins), s_.uc, 0, false);
  page_++;
  std::fprintf(file_, "1 setlinecap 1 setlinejoin\n");
  R_ = s_.ph;
  holds_figure_ = false;
}

// Does nothing when no page is open, so draw can call it before the very first page.
void sheet_writer_t::finish_page() {
  if (!file_) return;
  write_eps_footer(file_);
  FILE* file = file_;
  // Cleared before closing, because close_written closes the stream even when it throws and the
  // destructor must not close it again.
  file_ = nullptr;
  try {
    close_written(file, name_);
  } catch (...) {
    std::remove(name_.c_str());
    throw;
  }
  // Conversion reads the page by name, so it has to wait until the file is closed and flushed.
  convert_eps(name_, format_, Vec2(s_.page_width, s_.page_height), s_.uc, true);
}

void sheet_writer_t::hidden_edges(const figure_t& f) {
  // With no closed outline there is nothing to hide behind: the tree stays empty and all side
  // edges are drawn solid.
  const abb_tree_t<2, 1> tree(f.loops.empty() ? std::vector<segment_t<2>>() : f.top);
  for (segment_t<2> seg : f.side) {
    Vec2 a = seg.p0, b = seg.p1;
    for (double* c : {&a.x, &a.y, &b.x, &b.y}) *c += random_real(gen_, -jitter, jitter);
    const double l = (b - a).magnitude();
    // A zero-length edge gets an arbitrary direction, which avoids dividing by zero.
    const Vec2 dir = l > 0 ? (b - a) / l : Vec2(1, 0);
    a = a + dir * pull_in;
    b = b - dir * pull_in;
    // Cut positions along a to b, from 0 to 1. Hits at 0.7 and 0.2 give 0, 0.2, 0.7, 1 and so
    // three pieces; the sort skips the leading 0, which is already smallest.
    std::vector<double> at = {0};
    if (!tree.empty()) {
      std::vector<ray_intersection_result_t<2>> hits;
      tree.ray_intersection(a, b, hits);
      for (const auto& hit : hits)
        if (hit.t >= 0 && hit.t <= 1) at.push_back(hit.t);
    }
    std::sort(at.begin() + 1, at.end());
    at.push_back(1);
    // Only the start is tested against the outline; each crossing then flips the state. An edge
    // that starts under the top face and leaves it once is dashed up to the crossing and solid
    // after it.
    bool dashed = !tree.empty() && tree.inside(a);
    for (size_t i = 0; i + 1 < at.size(); i++, dashed = !dashed) {
      std::fprintf(file_, dashed ? "[3 3] 0 setdash\n" : "[] 0 setdash\n");
      const Vec2 p = a + (b - a) * at[i], q = a + (b - a) * at[i + 1];
      line(Vec2(X(p.x), Y(p.y)), Vec2(X(q.x), Y(q.y)));
    }
  }
}

void sheet_writer_t::outline(const figure_t& f) {
  std::fprintf(file_, "gsave 1 setlinewidth 0 setgray\n");
  for (const auto& loop : f.loops) {
    if (loop.empty()) continue;
    // Starting at the last point closes the loop without a closepath: for points 0, 1, 2 the pen
    // goes 2, 0, 1, 2. back() needs a point, hence the skip of empty loops.
    std::fprintf(file_, "newpath\n%g %g moveto\n", X(loop.back().x) * s_.uc, Y(loop.back().y) * s_.uc);
    for (const Vec2& p : loop) std::fprintf(file_, "%g %g lineto\n", X(p.x) * s_.uc, Y(p.y) * s_.uc);
    std::fprintf(file_, "stroke\n");
  }
  std::fprintf(file_, "grestore\n");
}

void sheet_writer_t::angle_texts(const figure_t& f, double top, double bottom, double xR) {
  const double sf = s_.sf;
  // Both right-hand lines start at the same x, set by the wider of the two, so mitre and bevel
  // stay aligned on their left.
  auto inset = [&](const std::pair<std::string, std::string>& t) {
    return 0.8 * sf * std::max(get_width_of(t.first, 0.3), get_width_of(t.second, 0.3));
  };
  text(f.top_left.first, Vec2(0, top + 1.5 * sf), sf, align_left);
  text(f.top_left.second, Vec2(0, top + 0.5 * sf), sf, align_left);
  const double tr = xR - inset(f.top_right);
  text(f.top_right.first, Vec2(tr, top + 1.5 * sf), sf, align_left);
  text(f.top_right.second, Vec2(tr, top + 0.5 * sf), sf, align_left);
  text(f.bottom_left.first, Vec2(0, bottom - 0.5 * sf), sf, align_left);
  text(f.bottom_left.second, Vec2(0, bottom - 1.5 * sf), sf, align_left);
  const double br = xR - inset(f.bottom_right);
  text(f.bottom_right.first, Vec2(br, bottom - 0.5 * sf), sf, align_left);
  text(f.bottom_right.second, Vec2(br, bottom - 1.5 * sf), sf, align_left);
}

void sheet_writer_t::draw(const figure_t& f, double s, double board_width) {
  // Headroom holds the two lines of angle text or the label, whichever is taller. Below the board,
  // H reserves 3 sf + 2.2 h for both brackets and their texts. A drawn width of 1 with sf and h of
  // 0.1 and lf of 0.2 needs 1 + 0.2 + 0.3 + 0.22 = 1.72.
  const double sf = s_.sf, lf = s_.lf, h = s_.h, uc = s_.uc, headroom = std::max(2 * sf, lf);
  // 1. Height of the figure.
  double H = s * board_width + headroom + 3 * sf + 2.2 * h;
  // 2. A new page when this one is full; else a separator in the gap.
  if (!file_ || R_ - H < 0) {
    finish_page();
    open_page();
  } else if (holds_figure_) {
    // Runs midway through the gap: a figure ending at 5 with a gap of 0.5 leaves R_ at 4.5, so the
    // line is at 4.75.
    std::fprintf(file_, "0 1 0 setrgbcolor newpath 0 %g moveto %g %g lineto stroke\n", (Lp_ + R_) / 2 * uc,
                 s_.pw * uc, (Lp_ + R_) / 2 * uc);
  }
  holds_figure_ = true;
  scale_ = s;
  dmin_ = f.dmin;
  // Chosen so that Y(wmax) equals top. With R_ = 10, s = 0.5, wmax = 2 and headroom 0.2, y0_ is
  // 8.8 and the upper side lands at 9.8.
  y0_ = R_ - s * f.wmax - headroom;
  const double top = R_ - headroom, bottom = y0_ + s * f.wmin, xR = s * (f.dmax - f.dmin);
  // 6. Hidden edges, 7. the axis, 8. the outline.
  std::fprintf(file_, "gsave\n1 setlinewidth .5 setgray\n");
  hidden_edges(f);
  std::fprintf(file_, ".5 setlinewidth 0 setgray [6 6] 0 setdash\n");
  line(Vec2(X(f.B.min.x), s * f.axis_w + y0_), Vec2(X(f.B.max.x), s * f.axis_w + y0_));
  std::fprintf(file_, "grestore\n");
  // Drawn after the grey edges so that the black outline covers them where they touch.
  outline(f);
  // 10. The label, 11. the angle texts.
  std::fprintf(file_, "%% label %s\n", f.label.c_str());
  write_color(file_, Vec3(1, 0, 0));
  text(f.label, Vec2(xR / 2, top + lf / 2), lf, align_center);
  write_color(file_, Vec3(0, 0, 1));
  angle_texts(f, top, bottom, xR);
  // 12. Lengths: the whole board, then the overhangs beyond the top face.
  const double ya = bottom - 2 * sf - h;
  bracket(0, xR, ya);
  text(length_text(f.dmax - f.dmin), Vec2(xR / 2, ya - sf / 2), sf, align_center);
  // The second bracket sits 1.2 h below the first, which leaves 0.2 h between its raised ends and
  // the first bracket's line.
  const double ya2 = bottom - 2 * sf - 2.2 * h, tol = board_width * 1e-4;
  const bool start_overhang = f.B.min.x > f.dmin + tol, end_overhang = f.dmax > f.B.max.x + tol;
  if (start_overhang) {
    bracket(0, X(f.B.min.x), ya2);
    text(length_text(f.B.min.x - f.dmin), Vec2(s * ((f.dmin + f.B.min.x) / 2 - f.dmin), ya2 - sf / 2), sf,
         align_left);
  }
  if (end_overhang) {
    bracket(X(f.B.max.x), xR, ya2);
    text(length_text(f.dmax - f.B.max.x), Vec2(s * ((f.dmax + f.B.max.x) / 2 - f.dmin), ya2 - sf / 2), sf,
         align_right);
  }
  // With no overhang the second bracket's row is unused, so its 1.2 h goes back to the next
  // figure.
  if (!start_overhang && !end_overhang) H -= 1.2 * h;
  // 13. The space left below.
  Lp_ = R_ - H;
  R_ = Lp_ - s_.gap;
}

}  // namespace

std::pair<std::string, std::string> miter_and_bevel_text(const plane_t& plane, Vec3 x, Vec3 y, Vec3 z) {
  const Vec3 n = plane.n;
  // + 0.0 turns a rounded -0 into 0: a cut reads "B 0", never "B -0".
  auto tenths = [](double radians) { return std::round(radians * 1800 / M_PI) / 10 + 0.0; };
  // The mitre is measured from y towards x: a normal halfway between them gives 45.
  const double mitre = tenths(std::atan2(dot(n, x), dot(n, y)));
  // Rounding can push the product of two unit vectors just past 1, where asin would return NaN.
  const double bevel = tenths(std::asin(std::clamp(dot(n, z), -1.0, 1.0)));
  const std::string degree(1, char(0xA7));
  return {vorn::format_helper("M %g", mitre) + degree, vorn::format_helper("B %g", bevel) + degree};
}

void miter_joinery_t::print(const std::string& base, const std::string& format) const {
  // 1. Board numbers by halfedge.
  std::unordered_map<HalfedgeHandle, int, vorn::Hasher> number;
  // Only the board's own halfedge is a key. Finding g itself therefore means the board starts at
  // this vertex, and finding its opposite means it ends here.
  for (size_t i = 0; i < ordered_boards.size(); i++) number[ordered_boards[i]->halfedge] = int(i);
  // 2. The incidence report.
  {
    const std::string name = base + "-incidence.txt";
    FILE* file = open_for_writing(name);
    try {
      std::fputs(incidence_header, file);
      // Vertices are listed by print number p, while vertex_order[p] gives the mesh's own index. A
      // vertex without edges still gets its line, with nothing after the colon.
      for (size_t p = 0; p < vertex_order.size(); p++) {
        std::fprintf(file, "%d :", int(p));
        const auto around = outgoing_edges.find(OpenMesh::VertexHandle(vertex_order[p]));
        if (around != outgoing_edges.end())
          for (size_t i = 0; i < around->second.size(); i++) {
            const HalfedgeHandle g = around->second[i];
            auto left = number.find(g), right = number.find(mesh->opposite_halfedge_handle(g));
            if (left == number.end() && right == number.end()) throw std::runtime_error("impossible");
            std::fprintf(file, "%s %d%c", i ? "," : "", left != number.end() ? left->second : right->second,
                         left != number.end() ? 'L' : 'R');
          }
        std::fprintf(file, "\n");
      }
    } catch (...) {
      std::fclose(file);
      throw;
    }
    close_written(file, name);
  }
  // The report is written in any case; only the sheets depend on the format and on there being
  // boards.
  if (ordered_boards.empty() || format == "none") return;
  // 3. The settings; an unknown format is refused before any sheet is written.
  if (format != "eps" && format != "pdf" && format != "dxf")
    throw invalid_input_error("miter board sheets: unknown format \"" + format + "\" (use eps, pdf, dxf or none)");
  const sheet_settings_t settings = read_settings(*props);
  // 4. Every figure, then the scale from the longest board.
  std::vector<figure_t> figures;
  double longest = 0;
  // i stays the board's number even when earlier boards are skipped, so labels such as 12:3-7
  // agree with the report.
  for (size_t i = 0; i < ordered_boards.size(); i++) {
    const board_t& b = *ordered_boards[i];
    if (b.triangles.empty()) continue;  // an empty solid (zero-length edge): nothing to draw
    const auto ends = mesh->vertex_handles(b.halfedge);
    const std::string label = vorn::format_helper("%d:%d-%d", int(i), vertex_number.at(size_t(ends[0].idx())),
                                                  vertex_number.at(size_t(ends[1].idx())));
    figures.push_back(make_figure(b, int(i), label, board_width, verbose));
    if (figures.back().loops.empty() && figures.back().side.empty()) {
      figures.pop_back();  // welded away to a point or a sliver: nothing to draw
      continue;
    }
    longest = std::max(longest, figures.back().dmax - figures.back().dmin);
  }
  if (figures.empty()) return;
  // One scale for all figures keeps them comparable. A printable width of 10 and a longest board
  // of 40 allow 0.25; a width limit of 1 for boards 3.5 wide allows about 0.29, so 0.25 is used.
  // If the longest is 0, the width limit alone decides.
  const double s = std::min(longest > 0 ? settings.pw / longest : DBL_MAX, settings.max_width / board_width);
  if (!(s > 0) || !std::isfinite(s))
    throw invalid_input_error(vorn::format_helper(
        "miter board sheets: no drawing scale for boards %g wide (max_board_print_width %g)", board_width,
        settings.max_width));
  // 5.-7. The pages.
  sheet_writer_t writer(base, format, settings);
  for (const figure_t& f : figures) writer.draw(f, s, board_width);
  // The last page must be finished here, since the destructor deletes a page that is still open.
  writer.finish_page();
}

}  // namespace edge_joinery
}  // namespace plyvex
