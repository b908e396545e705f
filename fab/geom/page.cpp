#include "fab/geom/page.h"

namespace plyvex {
namespace {

void sheet_extent(const Vec2& size, const Vec2& margin, double scale, double& w, double& h) {
  w = scale * size.x + 2 * scale * margin.x;
  h = scale * size.y + 2 * scale * margin.y;
}

// The part both PostScript headers end with: clip, line width, saved state
// and the origin at the margin corner.
void write_ps_header_tail(FILE* file, const Vec2& margin, double scale, double line_width, bool clip, double w,
                          double h) {
  if (clip) {
    std::fprintf(file, "0 0 %g %g setbbox\n", w, h);
    std::fprintf(file, "0 0 %g %g rectclip\n", w, h);
  }
  std::fprintf(file, "%f setlinewidth\n", line_width);
  std::fprintf(file, "gsave\n");
  std::fprintf(file, "%f %f translate\n", scale * margin.x, scale * margin.y);
}

}  // namespace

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

void write_color(FILE* file, const Vec3& c) { std::fprintf(file, "%f %f %f setrgbcolor\n", c.x, c.y, c.z); }

void write_poly(FILE* file, const std::vector<Vec2>& polyline, double scale, const Vec2& offset) {
  std::fprintf(file, "newpath\n");
  for (size_t i = 0; i < polyline.size(); i++)
    std::fprintf(file, "%f %f %s\n", (polyline[i].x - offset.x) * scale, (polyline[i].y - offset.y) * scale,
                 i == 0 ? "moveto" : "lineto");
  std::fprintf(file, "stroke\n");
}

}  // namespace plyvex
