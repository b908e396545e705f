// Marks that show where each stock sheet lies on a printed page: a frame, four
// corner marks, or a frame with three V notches for registration. All drawn in
// magenta, stroke kind 0, around the sheet grown by half the gap on each side.
#pragma once

#include <vector>

#include "fab/geom/plotter.h"

namespace plyvex {

void write_frame(plotter_t& plotter, Vec2 origin, Vec2 size, Vec2 gap, double scale);
void write_corners(plotter_t& plotter, const Vec2& origin, const Vec2& size, const Vec2& gap, double scale);
void write_kinematic_frame(plotter_t& plotter, const Vec2& origin, const Vec2& size, const Vec2& gap,
                           double scale);

// The plotter's colour call.
void write_color(plotter_t& plotter, const Vec3& c);
// One stroke through ((p - offset) * scale).
void write_poly(plotter_t& plotter, const std::vector<Vec2>& polyline, double scale, const Vec2& offset, int kind);

}  // namespace plyvex
