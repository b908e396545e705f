// zuzara edges, run as a user runs it: the joinery kinds it offers and how it
// refuses one it does not have.
#include <gtest/gtest.h>

#include <string>

#include "fab/geom/edge-joinery.h"
#include "fab/geom/stl.h"
#include "support/host-run.h"
#include "support/meshes.h"

namespace {

using host_run::HostTest;
using vorn::Vec3;

// Every test here starts with a 2-unit cube already in dir, so a refused run can't be put down to
// a missing model.
struct EdgesVerb : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    plyvex::write_stl((dir / "cube.stl").string(),
                      plyvex_test::mesh_triangles(plyvex_test::box_mesh(Vec3(0, 0, 0), Vec3(2, 2, 2))), false);
  }
  // "miter, spider", as the registry lists the built kinds; "none" without any.
  static std::string built() {
    std::string list;
    // The text follows registry order, and both the help and the refusal messages must list the
    // kinds in that same order to match.
    for (const auto& kind : plyvex::edge_joinery::joinery_kinds())
      list += (list.empty() ? "" : ", ") + std::string(kind.name);
    return list.empty() ? "none" : list;
  }
};

TEST_F(EdgesVerb, HelpListsTheBuiltKindsAndTheOnesNotBuilt) {
  const host_run::Outcome o = host_run::zuzara(dir, {"edges", "--help"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The spaces on both sides stop a short name from matching inside a longer one: "  ball " is not
  // found in "  balloon ".
  for (const auto& kind : plyvex::edge_joinery::joinery_kinds())
    EXPECT_NE(o.out.find("  " + std::string(kind.name) + " "), std::string::npos) << kind.name;
  std::string unbuilt;
  // Names the registry can't find are joined in the order of the full name list; with a, b, c
  // known and only b built this gives "a, c".
  for (const std::string& kind : plyvex::edge_joinery::all_joinery_kind_names())
    if (!plyvex::edge_joinery::find_joinery_kind(kind)) unbuilt += (unbuilt.empty() ? "" : ", ") + kind;
  // With every kind built there is no text to look for, so the check is skipped.
  if (!unbuilt.empty()) {
    EXPECT_NE(o.out.find("Not built yet: " + unbuilt + "."), std::string::npos) << o.out;
  }
  EXPECT_NE(o.out.find("  -joinery <string>  default \"miter\""), std::string::npos);
  EXPECT_NE(o.out.find("built: " + built()), std::string::npos);
  for (const char* name : {"-board_width <double>", "-internal_count <int>", "-label_font_size <double>"})
    EXPECT_NE(o.out.find(name), std::string::npos) << name;
  // The general help lists the verb.
  EXPECT_NE(host_run::zuzara(dir, {"--help"}).out.find("  edges "), std::string::npos);
}

TEST_F(EdgesVerb, AKindNotBuiltIsRefusedWithTheBuiltOnesAndNothingIsWritten) {
  struct Case {
    std::string kind, message;
  };
  // The made-up name keeps at least one case in the table even when every known kind is built.
  std::vector<Case> cases = {{"nosuch", "zuzara: edges: unknown joinery kind 'nosuch' (built: " + built() + ")"}};
  for (const std::string& kind : plyvex::edge_joinery::all_joinery_kind_names())
    if (!plyvex::edge_joinery::find_joinery_kind(kind))
      cases.push_back({kind, "zuzara: edges: joinery kind '" + kind + "' is not built yet (built: " + built() + ")"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const host_run::Outcome o = host_run::zuzara(dir, {"edges", "cube.stl", "-joinery", c.kind});
    EXPECT_EQ(o.code, 2);
    // The newline pins the end of the message: nothing may follow the closing parenthesis on its
    // line.
    EXPECT_NE(o.err.find(c.message + "\n"), std::string::npos) << o.err;
    // An empty plan folder is accepted. The existence test must come first, as is_empty throws on
    // a missing path.
    EXPECT_FALSE(boost::filesystem::exists(dir / "zuzara-plans") &&
                 !boost::filesystem::is_empty(dir / "zuzara-plans"));
  }
}

}  // namespace
