// Design documents, presets and example shapes through the engine functions.
#include "engine_fixture.h"

#include <boost/filesystem.hpp>

#include "fab/base/props.h"

namespace {

using engine_test::EngineTest;
using moravi::dispatch;
using moravi::value_t;

// Counts only what is raised while the action runs, because the handler is registered just before
// it and removed right after. The removal also matters for lifetime: the handler refers to the
// local count.
int count_event(const char* event, std::function<void()> action) {
  int count = 0;
  int id = dispatch::register_callback(event, [&count] { ++count; });
  action();
  dispatch::unregister_callback(id);
  return count;
}

// Binary mode keeps the bytes unchanged, which the PNG check needs. A file that cannot be opened
// reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(EngineTest, SavedDesignOpensWithModelValuesAndName) {
  ASSERT_TRUE(import_box(5, 3, 2));
  property("sliceMode").set_enum(2);
  property("stockUnits").set_enum(3);
  // The width is set after the units, so 700 is taken in unit 3, at 25.4 to the inch. The document
  // itself holds inches, about 27.56 here, as checked after reopening.
  property("stockWidth").set_double(700);
  dispatch::call("fabSetParentAssetID", {"asset-7"});
  const std::string design = path("chair.kvrd");
  int renamed = count_event("onDocumentRenamed", [&] {
    EXPECT_TRUE(dispatch::call("saveDocumentAsWithThumbSize", {design, 64, 64}).bool_value());
  });
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(dispatch::call("getCurrentDocumentFilename").string_value(), design);
  EXPECT_FALSE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());
  EXPECT_TRUE(dispatch::call("isValidPacketFile", {design}).bool_value());
  EXPECT_TRUE(dispatch::call("readThumbnail", {design, path("thumb.png")}).bool_value());
  // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of 1.
  EXPECT_EQ(read_file(path("thumb.png")).substr(1, 3), "PNG");

  // Emptying the document first proves that the values checked below come from the file and not
  // from what was still in memory.
  dispatch::call("newDocumentSkipConfirm");
  EXPECT_FALSE(dispatch::call("fabPipelineModelExists").bool_value());
  int opened = count_event("onNewDocument", [&] {
    EXPECT_TRUE(dispatch::call("openDocumentWithFilenameNoConfirm", {design}).bool_value());
  });
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(engine().document.mesh());
  // A box has six sides of two triangles each.
  EXPECT_EQ(engine().document.mesh()->n_faces(), 12u);
  EXPECT_EQ(property("sliceMode").enum_value(), 2);
  EXPECT_NEAR(property("stockWidth").double_value(), 700, 1e-3);
  EXPECT_NEAR(engine().document.props().get_value_of<double>("stock_width"), 700 / 25.4, 1e-4);
  EXPECT_EQ(dispatch::call("fabGetParentAssetID").string_value(), "asset-7");
  EXPECT_EQ(dispatch::call("getCurrentDocumentFilename").string_value(), design);
  EXPECT_FALSE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());
}

TEST_F(EngineTest, DamagedDesignIsRefusedAndTheOpenDesignStays) {
  ASSERT_TRUE(import_box(2, 2, 2));
  property("kerf").set_double(0.03);
  // Kept to compare by pointer later: a refused file must leave the very same mesh in place, not
  // an equal copy.
  vorn::trimesh_p before = engine().document.mesh();
  const std::string stl = path("box.stl"), damaged = path("damaged.kvrd");
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // file is opened below.
  std::ofstream(damaged, std::ios::binary) << "KVRD\r\n\x1a\n garbage";
  EXPECT_FALSE(dispatch::call("isValidPacketFile", {stl}).bool_value());
  // Three different failures: a recognisable start followed by garbage, a file of another format,
  // and a path that does not exist.
  for (const std::string& file : {damaged, stl, path("missing.kvrd")}) {
    SCOPED_TRACE(file);
    // Cleared on each pass, so that a size of 1 means exactly one message for this file.
    errors.clear();
    EXPECT_FALSE(dispatch::call("openDocumentWithFilenameNoConfirm", {file}).bool_value());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(engine().document.mesh(), before);
    EXPECT_NEAR(property("kerf").double_value(), 0.03, 1e-12);
    // The import and the kerf edit are still unsaved, and a failed open must not clear that state.
    EXPECT_TRUE(dispatch::call("hasCurrentDocumentBeenModified").bool_value());
  }
}

TEST_F(EngineTest, SaveAsWithoutAChosenFileSavesNothing) {
  ASSERT_TRUE(import_box(2, 2, 2));
  // The fixture's save hook answers with chosen_file, so an empty string plays the user closing
  // the dialog without a choice.
  chosen_file.clear();
  EXPECT_FALSE(dispatch::call("saveDocumentAs").bool_value());
  EXPECT_TRUE(dispatch::call("getCurrentDocumentFilename").string_value().empty());
  chosen_file = path("picked");
  EXPECT_TRUE(dispatch::call("saveDocumentAs").bool_value());
  // A chosen name without an extension gets ".kvrd" appended.
  EXPECT_EQ(dispatch::call("getCurrentDocumentFilename").string_value(), path("picked.kvrd"));
}

TEST_F(EngineTest, StockPresetsListAddModifyDeleteAndApply) {
  value_t presets = dispatch::call("getMfgPresets");
  // Rows 0 and 1 are both used below as built-in records, so at least two are needed.
  ASSERT_GE(presets.list().size(), 2u);
  for (const value_t& p : presets.list()) EXPECT_TRUE(p["builtin"].bool_value());
  // Built-in records stay as shipped.
  EXPECT_FALSE(dispatch::call("modifyMfgPreset", {0, presets.list()[0]}).bool_value());
  EXPECT_FALSE(dispatch::call("deleteMfgPreset", {1}).bool_value());

  // The record claims to be built-in on purpose; adding it must drop that flag, or the preset
  // could be neither modified nor deleted later.
  value_t::map_t mine{{"name", "Board"}, {"builtin", true}, {"units", 3}, {"height", 300.0}, {"width", 500.0},
                      {"depth", 4.0},    {"kerf", 0.1},     {"toolDiameter", 0.0}, {"horizontalMargin", 5.0},
                      {"verticalMargin", 5.0}};
  dispatch::call("addMfgPreset", {value_t(mine)});
  value_t after = dispatch::call("getMfgPresets");
  ASSERT_EQ(after.list().size(), presets.list().size() + 1);
  // New presets go to the end of the list, so the last index is the added one, and it serves as
  // the row for choosing, modifying and deleting.
  int row = static_cast<int>(after.list().size()) - 1;
  EXPECT_FALSE(after.list()[row]["builtin"].bool_value());
  // The list is kept in the presets folder.
  EXPECT_NE(read_file(path("presets/stock-presets.json")).find("Board"), std::string::npos);

  // Choosing the preset applies it, in inches in the libraries.
  property("stockPreset").set_enum(row);
  EXPECT_EQ(property("stockUnits").enum_value(), 3);
  EXPECT_NEAR(property("stockWidth").double_value(), 500, 1e-9);
  EXPECT_NEAR(engine().document.props().get_value_of<double>("stock_width"), 500 / 25.4, 1e-9);
  EXPECT_NEAR(property("horizontalMargin").double_value(), 5, 1e-9);
  // A value changed by hand makes the stock custom again.
  property("stockDepth").set_double(6);
  // -1 is the answer when no preset is in force.
  EXPECT_EQ(property("stockPreset").enum_value(), -1);

  mine["name"] = "Board 2";
  EXPECT_TRUE(dispatch::call("modifyMfgPreset", {row, value_t(mine)}).bool_value());
  EXPECT_EQ(dispatch::call("getMfgPresets").list()[row]["name"].string_value(), "Board 2");
  EXPECT_TRUE(dispatch::call("deleteMfgPreset", {row}).bool_value());
  EXPECT_EQ(dispatch::call("getMfgPresets").list().size(), presets.list().size());
}

// A preset that cannot be written is told to the user; the list stays.
TEST_F(EngineTest, APresetThatCannotBeSavedIsToldToTheUser) {
  const size_t before = dispatch::call("getMfgPresets").list().size();
  // A directory standing at the file's path makes the write fail.
  boost::filesystem::create_directories(path("presets/stock-presets.json"));  // in the way of the file
  value_t::map_t mine{{"name", "Board"}, {"units", 0}, {"height", 12.0}, {"width", 24.0}, {"depth", 0.25}};
  errors.clear();
  EXPECT_FALSE(dispatch::call("addMfgPreset", {value_t(mine)}).bool_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("The preset could not be saved."), std::string::npos) << errors[0];
  // The failed preset must not linger in memory either, or the list would differ from what is
  // stored.
  EXPECT_EQ(dispatch::call("getMfgPresets").list().size(), before);
}

TEST_F(EngineTest, JoineryPresetSetsKindAndDimensions) {
  value_t presets = dispatch::call("getJoineryPresets");
  ASSERT_FALSE(presets.list().empty());
  // Starting from a copy of an existing record keeps every field that is not overwritten here
  // valid.
  value_t::map_t mine = presets.list()[0].map();
  mine["units"] = 2;
  mine["jointType"] = 1;
  mine["toothRadius"] = 0.5;
  mine["toothScale"] = 1.5;
  dispatch::call("addJoineryPreset", {value_t(mine)});
  int row = static_cast<int>(dispatch::call("getJoineryPresets").list().size()) - 1;
  property("joineryPreset").set_enum(row);
  EXPECT_EQ(property("jointType").enum_value(), 1);
  EXPECT_EQ(property("units").enum_value(), 2);
  EXPECT_NEAR(property("toothRadius").double_value(), 0.5, 1e-9);
  // Unit 2 counts 2.54 to the inch, so a radius of 0.5 is held as about 0.197 inches, while the
  // scale is a plain ratio and passes through unconverted.
  EXPECT_NEAR(engine().document.props().get_value_of<double>("seam_tooth_radius"), 0.5 / 2.54, 1e-9);
  EXPECT_NEAR(property("toothScale").double_value(), 1.5, 1e-9);  // no unit
  // One of unit 0, the inch, makes 25.4 of unit 3.
  EXPECT_DOUBLE_EQ(dispatch::call("unitConversion", {0, 3}).double_value(), 25.4);
}

TEST_F(EngineTest, ExampleShapeImportsAsAModel) {
  std::string file = dispatch::call("fabGetFormFilenameByIndex", {0}).string_value();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(boost::filesystem::exists(file));
  // An index past the last shape answers an empty name.
  EXPECT_TRUE(dispatch::call("fabGetFormFilenameByIndex", {9999}).string_value().empty());
  // Clears the document, so the model found at the end can only come from the import.
  dispatch::call("newDocumentSkipConfirm");
  EXPECT_TRUE(dispatch::call("fabImportFormByName", {file, true}).bool_value());
  EXPECT_TRUE(dispatch::call("fabPipelineModelExists").bool_value());
}

}  // namespace
