// The techniques whose drivers write their own files (panels, puzzle,
// lattice) through the seam: messages, stages, cancelling, and files that
// are never put over the caller's.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fab/base/console.h"
#include "fab/base/props.h"
#include "fab/geom/driver-output.h"
#include "fab/geom/technique.h"
#include "support/meshes.h"

namespace {

using namespace plyvex;
using vorn::Vec3;
namespace fs = boost::filesystem;

struct case_t {
  const char* technique;
  std::vector<std::string> stages;
  const char* first_file;  // in the output folder after a run
};

const case_t cases[] = {
    {"panels", {"paneling", "writing sheets"}, "model-panels-0.eps"},
    {"puzzle", {"filling", "writing sheets"}, "model-parts-0.eps"},
    {"lattice", {"filling", "writing layers"}, "model-layer-0.eps"},
};

// Holds one run's properties, mesh and output folder. The constructor names the folder but does
// not create it, and the destructor removes whatever a run left there, also when a check ends the
// test early.
struct fixture {
  prop_manager props;
  fs::path dir = fs::temp_directory_path() / fs::unique_path("driver-techniques-%%%%%%");
  vorn::TriMesh mesh;
  explicit fixture(const technique& t) {
    // Properties are installed before any is set. The folders and extension in filename are
    // dropped from the output names, which begin with model and go to output_dir.
    install_host_properties(props);
    t.install(props);
    props.set_prop<std::string>("output_dir", dir.string());
    props.set_prop<std::string>("filename", "some/where/model.stl");
    props.set_prop<std::string>("format", "eps");
    if (props.has_prop("count")) props.set_prop<int>("count", 3);
    plyvex_test::add_sphere(mesh, 1, Vec3(0, 0, 0), 1.5);
  }
  ~fixture() { fs::remove_all(dir); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // A cancelled run may never have created the folder; that counts as no files.
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the sort is what makes front() the first output file.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(DriverTechniques, RunThroughTheSeamWithMessagesInTheSinkOnly) {
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.technique);
    const technique& t = *find_technique(c.technique);
    fixture f(t);
    collecting_sink sink;
    run_context context;
    context.sink = &sink;
    std::vector<std::string> stages;
    context.progress = [&](const std::string& stage, double) {
      // Progress may be reported many times within a stage, so repeats are folded into one entry.
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    };
    ::testing::internal::CaptureStdout();
    const technique_result r = t.run(f.mesh, f.props, context);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    ASSERT_TRUE(r.ok) << sink.text();
    EXPECT_EQ(stages, c.stages);
    EXPECT_EQ(sink.text().find("ERROR"), std::string::npos) << sink.text();
    std::vector<std::string> files = f.files();
    // The plan set's manifest records the files; it is not one of them.
    const auto manifest = std::find_if(files.begin(), files.end(), [](const std::string& n) {
      // The size check comes first because n.size() - 6 is unsigned and would wrap for a short
      // name, making compare throw.
      return n.size() > 6 && n[0] == '.' && n.compare(n.size() - 6, 6, ".plans") == 0;
    });
    ASSERT_NE(manifest, files.end());
    // The manifest's leading dot sorts before model, so it has to go before front() is checked.
    files.erase(manifest);
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), c.first_file);
    for (const std::string& name : files) EXPECT_NE(r.report.find(name), std::string::npos) << r.report;
  }
}

TEST(DriverTechniques, CancelledOrBlockedRunsLeaveTheFolderAsItWas) {
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.technique);
    const technique& t = *find_technique(c.technique);
    for (const std::string& stop_at : c.stages) {
      SCOPED_TRACE(stop_at);
      fixture f(t);
      collecting_sink sink;
      run_context context;
      context.sink = &sink;
      context.progress = [&](const std::string& stage, double) {
        // The callback sets the flag in the very context that run was given, and run is expected
        // to notice it after the callback returns.
        if (stage == stop_at) context.cancel = true;
      };
      EXPECT_THROW(t.run(f.mesh, f.props, context), cancelled_error);
      EXPECT_TRUE(f.files().empty());  // no sheet, no staging folder
    }
    fixture f(t);
    fs::create_directories(f.dir);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the run starts.
    std::ofstream((f.dir / c.first_file).string()) << "mine";
    collecting_sink sink;
    run_context context;
    context.sink = &sink;
    EXPECT_THROW(t.run(f.mesh, f.props, context), output_not_written_error);
    // One blocked name stops the whole set: no other output may appear beside the caller's file.
    EXPECT_EQ(f.files(), std::vector<std::string>{c.first_file});
    std::ifstream in((f.dir / c.first_file).string());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "mine");
  }
}

}  // namespace
