/*
 * Checks that crystal_export_layers writes a node set as one EPS page per layer of the third
 * index, highest layer first. The tests build cubes for the model and the node, export into a
 * fresh temporary directory, then read the pages back as text and count colour commands. Magenta
 * stands for the nodes of the page's own layer and grey for the layer above it. Other cases check
 * that no file appears when there is nothing to write or the input is refused, and the last test
 * exports what compute_crystal produced.
 */
#include "fab/geom/crystal-layers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fab/base/props.h"
#include "fab/geom/mesh-utilities.h"

namespace plyvex {
namespace {

using vorn::TriMesh;
using vorn::Vec3;
using Vec3i = vorn::Vector<int, 3>;
namespace fs = std::filesystem;

// The destructor deletes the directory with its contents, so it also goes when a failed ASSERT
// leaves the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    // Must be a writable array, because mkdtemp overwrites the X characters with the name it
    // picks.
    char name[] = "/tmp/crystal-layers-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
};

boost::shared_ptr<prop_manager> layer_props(const std::string& format) {
  boost::shared_ptr<prop_manager> props(new prop_manager);
  install_crystal_properties(*props);
  props->add_prop<std::string>("format", format, true);
  props->add_prop<std::string>("units", "in", true);
  // PostScript measures in points, 72 to the inch, which matches the unit set above.
  props->add_prop<double>("unit_conversion", 72.0, true);
  props->add_prop<double>("page_width", 8.0, true);
  props->add_prop<double>("page_height", 10.0, true);
  props->add_prop<double>("page_margins", 1.0, true);
  return props;
}

vorn::Ptr<TriMesh> cube_mesh(const Vec3& lo, const Vec3& hi) {
  vorn::Ptr<TriMesh> m(vorn::new_<TriMesh>());
  // make_cube takes a centre and a size: corners at -1 and 3 become centre 1 and size 4 on each
  // axis.
  make_cube(*m, (lo + hi) * 0.5, hi - lo, vorn::OVec<unsigned char, 4>(128, 128, 128, 255));
  return m;
}

int occurrences(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}

// A file that cannot be opened gives an empty string, so a missing page fails the checks on its
// text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Matched character by character, so the six decimals in the written pages matter as much as the
// values.
const std::string magenta = "255.000000 0.000000 255.000000 setrgbcolor";
const std::string grey = "0.930000 0.930000 0.930000 setrgbcolor";

TEST(CrystalLayers, OnePagePerLayerTopFirstWithThePreviousLayerInGrey) {
  auto props = layer_props("eps");
  const auto model = cube_mesh(Vec3(-1, -1, -1), Vec3(3, 3, 3));
  const auto node = cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const crystal_p crystal(new cubic_crystal_t(1, Vec3(0, 0, 0)));
  const node_set_t nodes = {Vec3i(0, 0, 2), Vec3i(1, 0, 2), Vec3i(0, 0, 1), Vec3i(1, 1, 1), Vec3i(2, 1, 1),
                            Vec3i(1, 1, 0)};
  TempDir dir;
  crystal_export_layers(props, model, *node, nodes, crystal, dir.path.string(), "lattice");
  // Counted from the third index of the nodes above: two at 2, three at 1, one at 0. Page 0 shows
  // index 2.
  const int per_layer[3] = {2, 3, 1};
  int previous_outlines = 0;
  for (int c = 0; c < 3; c++) {
    SCOPED_TRACE(c);
    const std::string text = read_file(dir.path / ("lattice-" + std::to_string(c) + ".eps"));
    ASSERT_EQ(text.rfind("%!PS-Adobe", 0), 0u);
    EXPECT_EQ(occurrences(text, magenta), per_layer[c]);
    // The layer above, outlines and labels, in grey.
    if (c == 0) {
      EXPECT_EQ(occurrences(text, grey), 0);
    } else {
      // Strictly more, because the labels of the layer above are grey too: page 1 needs over 2
      // grey entries, page 2 over 3.
      EXPECT_GT(occurrences(text, grey), previous_outlines);
    }
    previous_outlines = per_layer[c];
  }
  EXPECT_FALSE(fs::exists(dir.path / "lattice-3.eps"));
  // Counts everything in the directory, so stray files under other names are caught as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
}

TEST(CrystalLayers, NothingOrAClearErrorBeforeAnyPage) {
  const auto model = cube_mesh(Vec3(-1, -1, -1), Vec3(3, 3, 3));
  const auto node = cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const crystal_p crystal(new cubic_crystal_t(1, Vec3(0, 0, 0)));
  const node_set_t one = {Vec3i(0, 0, 0)};
  struct Case {
    const char* name;
    std::string format;
    node_set_t nodes;
    bool null_model;
    bool throws;
  };
  const Case cases[] = {
      {"format none", "none", one, false, false},
      {"no nodes", "eps", {}, false, false},
      {"unknown format", "svg", one, false, true},
      {"no model", "eps", one, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto run = [&] {
      crystal_export_layers(layer_props(c.format), c.null_model ? vorn::Ptr<TriMesh>() : model, *node, c.nodes,
                            crystal, dir.path.string(), "x");
    };
    if (c.throws) {
      EXPECT_THROW(run(), std::invalid_argument);
    } else {
      EXPECT_NO_THROW(run());
    }
    // Holds for the throwing cases too: the input has to be checked before the first page is
    // opened.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST(CrystalLayers, ComputedCloseFilledModelPrintsEveryLayer) {
  auto props = layer_props("eps");
  props->set_prop<std::string>("lattice_type", "HCP");
  const auto model = cube_mesh(Vec3(0, 0, 0), Vec3(3, 3, 3));
  TriMesh node = *cube_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
  node_set_t nodes;
  std::vector<error_p> errors;
  crystal_p crystal;
  ASSERT_TRUE(compute_crystal(*model, props, nodes, errors, crystal, node));
  std::map<int, int> layers;
  // The map keeps only layers that hold a node and sorts them by index, so walking it backwards
  // gives the page order.
  for (const Vec3i& n : nodes) layers[n[2]]++;
  ASSERT_GT(layers.size(), 1u);
  TempDir dir;
  crystal_export_layers(props, model, node, nodes, crystal, dir.path.string(), "hcp");
  int c = 0;
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer, ++c) {
    SCOPED_TRACE(c);
    const std::string text = read_file(dir.path / ("hcp-" + std::to_string(c) + ".eps"));
    EXPECT_EQ(occurrences(text, magenta), layer->second);
  }
  // After the loop c equals the number of layers, the first page number that must not exist.
  EXPECT_FALSE(fs::exists(dir.path / ("hcp-" + std::to_string(c) + ".eps")));
}

}  // namespace
}  // namespace plyvex
