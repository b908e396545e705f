/*
 * Builds the record of one planar section and keeps its parts' names in step with the slice's
 * name. Section polygons become parts first, and the constructor then checks the frame and names
 * them. The names are not updated by themselves: after changing base_name, index or parts, call
 * rename_parts again.
 */
#include "fab/geom/slice.h"

#include "fab/base/props.h"
#include "vorn/debug.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// Frames come from unit vectors and cross products, so they are
// orthonormal to rounding; anything farther off is a broken caller.
constexpr double frame_tolerance = 1e-10;

}  // namespace

slice_t::slice_t(std::string base_name, mat_t<3> frame, int index, double depth, const std::vector<part_p>& parts)
    : base_name(std::move(base_name)), frame(frame), index(index), depth(depth), parts(parts) {
  // Written as a negated "less than" so that a NaN in the frame fails too. A column of length
  // 1.001 is off by about 0.002 and is rejected.
  if (!((frame.transpose() * frame - mat_t<3>::id()).norm() < frame_tolerance))
    vorn::debug::assertion_failed(__PRETTY_FUNCTION__, "fab/geom/slice", __LINE__,
                                  "(frame.transpose()*frame-mat_t<3>::id()).norm() < 1e-10", nullptr);
  rename_parts();
}

// Slice "Z-3" names a lone part "Z-3" and two parts "Z-3-1" and "Z-3-2". Parts are shared, so
// other holders see the new names.
void slice_t::rename_parts() {
  std::string slice_name = name();
  if (parts.size() == 1) {
    parts[0]->name = slice_name;
    return;
  }
  for (size_t i = 0; i < parts.size(); i++) parts[i]->name = vorn::format_helper("%s-%d", slice_name.c_str(), int(i + 1));
}

Vec3 slice_t::normal() const { return frame.col(2); }

std::string slice_t::name() const {
  return vorn::format_helper("%s%s%d", base_name.c_str(), base_name.empty() ? "" : "-", index);
}

namespace slicer {

slice_p make_slice(std::string base_name, mat_t<3> frame, int index, double depth,
                   const std::vector<std::vector<Vec2>>& polygons, const prop_manager& props) {
  double gap_spacing = props.get_value_of<double>("gap_spacing");
  double gap_size = props.get_value_of<double>("gap_size");
  double min_point_spacing = props.get_value_of<double>("min_point_spacing");
  std::vector<part_p> parts = make_parts(polygons, gap_spacing, gap_size, min_point_spacing);
  return slice_p(new slice_t(std::move(base_name), frame, index, depth, parts));
}

}  // namespace slicer
}  // namespace plyvex
