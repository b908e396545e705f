/*
 * Registers the settings for printed pages, labels, reports and connector stock, each with a
 * default, a unit and a help text. One helper creates them all, so they share a category and the
 * method itself is a plain table of defaults. The names are lookup keys: the spider joinery reads
 * several of them back by name and type when it writes its reports and sheets, so a rename or type
 * change here must be matched there.
 */
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fab/base/props.h"
#include "fab/geom/edge-joinery.h"
#include "vorn/format.h"

namespace plyvex {
namespace edge_joinery {

namespace {

template <class T>
void add(prop_manager& props, const char* name, const T& value, const char* units, bool advanced, const char* help) {
  auto p = props.add_prop<T>(name, value, true);
  p->category = 4;
  p->units = units;
  p->advanced = advanced;
  p->help = help;
}

}  // namespace

void joinery_t::add_printing_props(prop_manager& props) {
  add<double>(props, "page_width", 8.5, "in", false, "width of a single eps page");
  add<double>(props, "page_height", 11.0, "in", false, "height of a single eps page");
  add<double>(props, "page_margins", 1.0, "in", false, "margins around the border of an eps page");
  // The floating-point literals matter: 22.0 / 72.0 gives about 0.306, while the same integers
  // would divide to 0.
  add<double>(props, "label_font_size", 22.0 / 72.0, "in", false, "font size for board labels");
  add<double>(props, "small_font_size", 11.0 / 72.0, "in", false, "font size for small text");
  add<double>(props, "max_board_print_width", 0.5, "in", false, "maximum width of a board figure in eps output");
  add<double>(props, "print_gap", 0.25, "in", false, "gap between board figures in eps output");
  // Registered as int because the spider's board report reads it as int; that report rejects
  // values outside 0..15.
  add<int>(props, "length_digits", 2, "", false, "number of digits of precision to use for length numbers");
  add<double>(props, "length_indicator_height", 1.0 / 12.0, "in", false,
              "height of tick marks on length indicators in eps output");
  add<double>(props, "stock_width", 32.0, "in", false, "width of stock out of which spiders/helpers will be cut");
  add<double>(props, "stock_height", 24.0, "in", false, "height of stock out of which spiders/helpers will be cut");
  add<double>(props, "stock_depth", 0.1, "in", false, "depth of stock out of which spiders/helpers will be cut");
  add<double>(props, "part_offset", 0.0625, "in", false, "gap between separate parts in the stock layout");
  // Relative to the arm width, not to the end disk: at width 0.5 the default gives a hole 0.25
  // across. Zero leaves the hole out.
  add<double>(props, "spider_hole_diameter_over_width", 0.5, "", false,
              "spider joinery: diameter of hole in the center of each spider arm circle as a fraction of the spider "
              "width");
  // The rest is split evenly between the two ends: a hinge 1.5 long gets a 0.5 slot between two
  // 0.5 bridges.
  add<double>(props, "flexure_fraction", 1.0 / 3.0, "", false,
              "spider joinery: how much of the hinge axis should be cut out to make each flexure");
  add<double>(props, "flexure_width_over_depth", 1.0, "", true,
              "spider joinery: width of each flexure as a fraction of stock depth");
  add<double>(props, "page_offset", 0.5, "in", true, "space to leave around the margins of each sheet of stock");
  add<double>(props, "ball_helper_diameter_over_ball_diameter", 0.2, "", true,
              "ball joinery: diameter of the center of each helper as a fraction of ball diameter");
  add<double>(props, "ball_helper_tip_hole_diameter_fraction", 1.0 / 3.0, "", true,
              "ball joinery: diameter of the hole at each helper tip as a fraction of the helper diameter");
}

}  // namespace edge_joinery
}  // namespace plyvex
