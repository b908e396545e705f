// What each panel joinery kind says of itself in help texts, and the listing
// of the kinds the registry builds.
#include <boost/shared_ptr.hpp>
#include <sstream>

#include "fab/base/props.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/panel-joinery-gender.h"
#include "fab/geom/panel-joinery-laced.h"
#include "fab/geom/panel-joinery-sampled.h"

namespace plyvex {
namespace panel_joinery {

namespace {

using names_t = std::vector<std::string>;

// The per-edge tick search every gendered kind sizes its features by.
names_t with_ticks(names_t more) {
  // The six shared names come first and the kind's own follow in the order given, so
  // with_ticks({}) lists just the six. Nothing ties these strings to the properties a kind reads,
  // so a change there has to be repeated here by hand.
  names_t out = {"is_use_tick_radius", "tick_radius", "max_gap_fac", "min_tick_height", "min_tick_rad", "min_gap_pad"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// The separator goes in front of a name once out holds text, so {"a", "b"} gives "a, b" and an
// empty list gives an empty string.
std::string joined(const names_t& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Words of the text wrapped at width columns, each line after the pad.
std::string wrapped(const std::string& text, const std::string& pad, size_t width) {
  // Extraction splits at whitespace, so runs of blanks or line breaks in the text come out as one
  // space.
  std::istringstream words(text);
  std::string out, line, word;
  while (words >> word) {
    // The 1 is the space before the word. With a pad of 6 and a width of 100, a line of 90
    // characters still takes a word of 3 (6 + 90 + 1 + 3 = 100), while a word of 4 starts a new
    // line. The test for an empty line lets a word wider than the whole width stand alone, without
    // a blank line before it.
    if (!line.empty() && pad.size() + line.size() + 1 + word.size() > width) {
      out += pad + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The loop writes a line only when the next word overflows it, so the last one is still pending
  // here. Text without words gives an empty string; otherwise the result ends in a newline and
  // callers can append to it directly.
  if (!line.empty()) out += pad + line + "\n";
  return out;
}

}  // namespace

const std::vector<std::string>& common_properties() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const names_t names = {"perforate",       "full_perforate",      "perforation_spacing",
                                "perforation_fraction", "min_perforate_angle", "is_label_angles",
                                "angle_label_scale",    "label_scale",         "gap_size",
                                "gap_spacing",          "min_point_spacing",   "is_check_thinness",
                                "stock_depth"};
  return names;
}

// A kind that overrides neither function is listed by its name alone, since describe_kinds leaves
// out an empty text and an empty property list.
std::string joinery_t::about() const { return ""; }
std::vector<std::string> joinery_t::feature_properties() const { return {}; }

std::string trivial_joinery_t::about() const { return "the bare panel outline, no joint"; }
std::vector<std::string> trivial_joinery_t::feature_properties() const { return with_ticks({}); }

std::string seam_joinery_t::about() const {
  return "a seam allowance outside the outline, the outline drawn as a seam line with a V mark on each "
         "shared edge";
}
std::vector<std::string> seam_joinery_t::feature_properties() const { return {"seam_radius", "is_bw"}; }

std::string sampled_joinery_t::about() const {
  return "a seam allowance outside the outline, the outline drawn as a seam line, the neighbour's number "
         "repeated every seam_label_spacing along each shared run";
}
std::vector<std::string> sampled_joinery_t::feature_properties() const {
  return {"seam_radius", "seam_label_spacing", "is_bw"};
}

std::string ticked_joinery_t::about() const {
  return "the sampled seam allowance and numbers, with a tick from the seam line out to the cut line at the "
         "start of each shared run and every seam_tick_spacing along it";
}
std::vector<std::string> ticked_joinery_t::feature_properties() const {
  return {"seam_radius", "seam_label_spacing", "seam_tick_spacing", "is_bw"};
}

std::string gear_joinery_t::about() const {
  return "interlocking teeth: along each shared run the outline steps every seam_tick_spacing between a notch "
         "seam_tooth_radius inside the outline and a tooth seam_outer_tooth_scale times as far outside it, one "
         "panel's teeth facing the other's notches; grown by half the kerf, with the seam line and the "
         "neighbour's numbers";
}
std::vector<std::string> gear_joinery_t::feature_properties() const {
  return {"seam_tooth_radius", "seam_outer_tooth_scale", "seam_tick_spacing", "seam_label_spacing", "seam_radius",
          "kerf", "is_bw"};
}

std::string laced_joinery_t::about() const {
  return "the bare outline with a row of round lace holes just inside each shared edge, joint_spacing apart; "
         "with -perforate the folds are dotted slots, also with -full_perforate";
}
std::vector<std::string> laced_joinery_t::feature_properties() const {
  return with_ticks({"hole_radius", "joint_spacing"});
}

std::string diamond_joinery_t::about() const {
  return "a triangular point out of both panels at the middle of each shared edge";
}
// border() places its point from the tick's ends, middle and height alone, so there is nothing to
// add to the tick names.
std::vector<std::string> diamond_joinery_t::feature_properties() const { return with_ticks({}); }

std::string puzzle_joinery_t::about() const {
  return "a jigsaw knob (grown by half the kerf) on one side of each shared edge, its socket on the other; "
         "with -perforate, bend-gap slots and a dashed knob base, kept on a sheet of their own";
}
// border() grows the knobs by kerf * 0.5. The stock depth and perforation settings that
// boundary_perforate uses are already in common_properties().
std::vector<std::string> puzzle_joinery_t::feature_properties() const { return with_ticks({"kerf"}); }

std::string tab_joinery_t::about() const {
  return "a barbed hook tab on one side of each shared edge, a slot on a flap on the other";
}
std::vector<std::string> tab_joinery_t::feature_properties() const { return with_ticks({}); }

std::string multitab_joinery_t::about() const {
  return "a row of narrow hook tabs on one side of each shared edge (dashed at their base with -perforate), "
         "a slot on the other";
}
std::vector<std::string> multitab_joinery_t::feature_properties() const {
  return with_ticks({"joint_spacing", "multitab_fraction"});
}

std::string tongue_joinery_t::about() const {
  return "a straight tongue on one side of each shared edge, two slits to thread it through on the other";
}
std::vector<std::string> tongue_joinery_t::feature_properties() const { return with_ticks({}); }

std::string rivet_joinery_t::about() const {
  return "a long tab laid over the neighbour, both pierced by a row of rivet holes; with -perforate every "
         "fold is dashed";
}
std::vector<std::string> rivet_joinery_t::feature_properties() const {
  return with_ticks({"hole_radius", "joint_spacing"});
}

// Builds each kind the "joinery" property offers, in the order of its choices, and asks the object
// for its texts. A new choice therefore appears in the help without a change here.
std::string describe_kinds(const prop_manager& props) {
  std::vector<std::string> kinds;
  // If the property is absent or is not an enum, kinds stays empty and the result is just the
  // heading and the common properties.
  auto it = props.props.find("joinery");
  if (it != props.props.end())
    if (auto* e = dynamic_cast<const enum_prop_t*>(it->second.get())) kinds.assign(e->choices.begin(), e->choices.end());
  std::string built, missing;
  // One copy serves all the trial objects.
  const boost::shared_ptr<prop_manager> table = copy_props(props);
  for (const std::string& kind : kinds) {
    // Declared outside the try so that it is still null after a throw; a kind that throws and one
    // for which new_joinery returns null then take the same branch below.
    joinery_p j;
    try {
      // The mesh is null because the object is only asked for about() and feature_properties(),
      // which return fixed text. An override of either that touched the mesh or the panel set
      // would break this listing.
      j = new_joinery(kind, trimesh_cp(), table);
    } catch (const std::exception&) {
      // A table without a joinery's host properties: the kind is listed as
      // not available here.
    }
    if (!j) {
      missing += (missing.empty() ? "" : ", ") + kind;
      continue;
    }
    built += "  " + kind + "\n";
    if (!j->about().empty()) built += wrapped(j->about(), "      ", 100);
    const names_t own = j->feature_properties();
    // Here the test for an empty list matters, as the "properties:" label would otherwise be
    // printed with nothing after it. Each comma is joined to the name before it, so a wrapped line
    // never starts with one.
    if (!own.empty()) built += wrapped("properties: " + joined(own), "      ", 100);
  }
  std::string out = "Joinery kinds (-joinery):\n" + built;
  out += wrapped("Every kind also reads: " + joined(common_properties()) + ".", "  ", 100);
  if (!missing.empty()) out += wrapped("Not built yet: " + missing + ".", "  ", 100);
  return out;
}

}  // namespace panel_joinery
}  // namespace plyvex
