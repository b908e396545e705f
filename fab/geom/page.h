// Pages held in memory as coloured polylines, and the writers of the
// PostScript, EPS and DXF page files (headers, footers, colour and path
// commands) that every sheet writer of the library shares.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vorn/vector.h"

namespace plyvex {

using vorn::Vec2;
using vorn::Vec3;

// Page headers. The sheet extent is scale * (size + 2 margin); the PostScript
// forms end by saving the state and moving the origin to the margin corner.
// write_dxf_header writes a fixed release-12 header and reads only the file.
void write_ps_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip);
void write_eps_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip);
void write_dxf_header(FILE* file, const Vec2& size, const Vec2& margin, double scale, double line_width, bool clip);
void write_ps_footer(FILE* file);
void write_eps_footer(FILE* file);
void write_dxf_footer(FILE* file);

// "r g b setrgbcolor".
void write_color(FILE* file, const Vec3& c);
// One PostScript path through ((p - offset) * scale).
void write_poly(FILE* file, const std::vector<Vec2>& polyline, double scale, const Vec2& offset);

}  // namespace plyvex
