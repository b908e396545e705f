// Engine functions on files: design documents (".kvrd"), the stock and
// joinery presets and the example shapes.
#include "moravi/engine_internal.h"

#if __has_include("moravi/kvrd.h") && __has_include("moravi/presets.h") && __has_include("moravi/examples.h")

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <QBuffer>
#include <QImage>

#include <QtGlobal>
#include <boost/filesystem.hpp>

#include "fab/base/props.h"
#include "fab/geom/repair-technique.h"
#include "moravi/PropertyTable.h"
#include "moravi/examples.h"
#include "moravi/kvrd.h"
#include "moravi/presets.h"
#include "moravi/view.h"

namespace moravi {

namespace {

namespace fs = boost::filesystem;

// ---- The model as binary STL bytes ------------------------------------------

std::string mesh_to_stl(const vorn::TriMesh& mesh) {
  // Binary STL layout: an 80-byte header padded with zero bytes, a 4-byte triangle count, then 50
  // bytes per triangle. mesh_from_stl reads by these same offsets, so the two must change
  // together.
  std::string out(80, '\0');
  const char header[] = "zuzara design model";
  std::memcpy(&out[0], header, sizeof header - 1);
  std::uint32_t count = static_cast<std::uint32_t>(mesh.n_faces());
  out.append(reinterpret_cast<const char*>(&count), 4);
  for (auto f : mesh.faces()) {
    // Twelve floats make 48 bytes: the normal first, then three corners of three coordinates.
    // Corner k, axis i lands at 3 + 3 * k + i, so the y of the last corner is values[10].
    // Coordinates are narrowed to float here, so a saved model keeps float precision only.
    float values[12] = {};
    vorn::Vec3 n = mesh.normal_of(f);
    for (int i = 0; i < 3; ++i) values[i] = float(n[i]);
    auto h = mesh.vertex_handles(f);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) values[3 + 3 * k + i] = float(mesh.point(h[k])[i]);
    out.append(reinterpret_cast<const char*>(values), sizeof values);
    // The two-byte attribute field that ends each triangle, left zero; it brings the record to 50
    // bytes.
    out.append(2, '\0');
  }
  return out;
}

// Rebuilds a connected mesh from loose triangles. It throws design_file_error when the bytes are
// too short, which open_design reports to the user. The stored normals are read past and not used.
vorn::trimesh_p mesh_from_stl(const std::string& bytes) {
  if (bytes.size() < 84) throw design_file_error("the design's model is damaged");
  std::uint32_t count;
  std::memcpy(&count, bytes.data() + 80, 4);
  // The product is taken in 64 bits because the count comes from the file: 100,000,000 triangles
  // need 5,000,000,000 bytes, which would wrap in 32 bits and let a short file pass. Extra bytes
  // after the last triangle are accepted.
  if (bytes.size() < 84 + std::uint64_t(count) * 50) throw design_file_error("the design's model is truncated");
  vorn::trimesh_p mesh = vorn::new_<vorn::TriMesh>();
  // STL repeats a corner in every triangle that uses it; this map gives equal coordinates one
  // vertex, so neighbouring faces share edges. A cube's 12 triangles bring 36 corners and end as 8
  // vertices. Only exactly equal floats are joined, there is no tolerance.
  std::map<std::array<float, 3>, OpenMesh::VertexHandle> welded;
  for (std::uint32_t t = 0; t < count; ++t) {
    float values[12];
    std::memcpy(values, bytes.data() + 84 + std::size_t(t) * 50, sizeof values);
    OpenMesh::VertexHandle v[3];
    for (int k = 0; k < 3; ++k) {
      std::array<float, 3> key{values[3 + 3 * k], values[4 + 3 * k], values[5 + 3 * k]};
      auto it = welded.find(key);
      if (it == welded.end()) it = welded.emplace(key, mesh->add_vertex(vorn::Vec3(key[0], key[1], key[2]))).first;
      v[k] = it->second;
    }
    // A triangle with two corners welded to the same vertex has no area and is skipped; its
    // vertices stay in the mesh.
    if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) mesh->add_face(v[0], v[1], v[2]);
  }
  return mesh;
}

// ---- Built-in presets ---------------------------------------------------------

value_t::map_t stock_record(const char* name, int units, double height, double width, double depth, double kerf,
                            double tool, double hmargin, double vmargin) {
  // The lengths are in the unit that "units" names, not in inches; apply_stock_preset divides them
  // when the preset is chosen. The keys must match the first names in stock_keys, since a key that
  // is absent there is not applied.
  return {{"name", name},         {"builtin", true},    {"units", units},
          {"height", height},     {"width", width},     {"depth", depth},
          {"kerf", kerf},         {"toolDiameter", tool}, {"horizontalMargin", hmargin},
          {"verticalMargin", vmargin}};
}

// After the name and the unit, the arguments run height, width, depth, kerf, tool diameter,
// horizontal margin, vertical margin.
value_t::list_t stock_builtins() {
  return {
      value_t(stock_record("Cardboard 24x18in", 0, 18, 24, 0.155, 0.01, 0, 0.25, 0.25)),
      value_t(stock_record("Plywood 1/4in 24x48in", 0, 24, 48, 0.25, 0.008, 0.125, 0.25, 0.25)),
      value_t(stock_record("Plywood 1/2in 48x96in", 0, 48, 96, 0.5, 0.01, 0.25, 0.5, 0.5)),
      value_t(stock_record("MDF 3mm 600x450mm", 3, 450, 600, 3, 0.2, 0, 6, 6)),
      value_t(stock_record("Acrylic 6mm 600x400mm", 3, 400, 600, 6, 0.15, 0, 6, 6)),
  };
}

// Takes no unit argument: the record is always stored with unit 0, so the lengths given here must
// be in that unit.
value_t::map_t joinery_record(const char* name, int kind, double hole, double tick, double tooth, double seam,
                              double tooth_scale, double joint_space, double tick_space, double tab_fraction) {
  return {{"name", name},           {"builtin", true},          {"units", 0},
          {"jointType", kind},      {"holeRadius", hole},       {"tickRadius", tick},
          {"toothRadius", tooth},   {"seamRadius", seam},       {"toothScale", tooth_scale},
          {"jointSpace", joint_space}, {"tickSpace", tick_space}, {"tabFraction", tab_fraction}};
}

// These four differ only in name and joint type; the eight measures are the same in each.
value_t::list_t joinery_builtins() {
  return {
      value_t(joinery_record("Seam (paper)", 6, 0.0625, 0.0625, 0.1, 0.1, 1, 1, 0.5, 0.45)),
      value_t(joinery_record("Laced (cardboard)", 2, 0.0625, 0.0625, 0.1, 0.1, 1, 1, 0.5, 0.45)),
      value_t(joinery_record("Gear (felt)", 1, 0.0625, 0.0625, 0.1, 0.1, 1, 1, 0.5, 0.45)),
      value_t(joinery_record("Multitab (plastic)", 3, 0.0625, 0.0625, 0.1, 0.1, 1, 1, 0.5, 0.45)),
  };
}

// The record keys of the stock values and the engine names they set.
const std::pair<const char*, const char*> stock_keys[] = {
    {"height", "stockHeight"}, {"width", "stockWidth"}, {"depth", "stockDepth"}, {"kerf", "kerf"},
    {"toolDiameter", "toolDiameter"}, {"horizontalMargin", "horizontalMargin"}, {"verticalMargin", "verticalMargin"}};
// Here the record key and the engine name are the same word, so one list serves both, where
// stock_keys needs pairs such as "height" and "stockHeight".
const char* const joint_keys[] = {"holeRadius", "tickRadius", "toothRadius", "seamRadius",
                                  "toothScale", "jointSpace", "tickSpace",   "tabFraction"};

// Where each engine name keeps its value in the document.
std::string storage_of(const std::string& name) {
  // Falls back to the engine name itself when the property is unknown or its library name is
  // empty.
  const zuzara::PropertyInfo* info = zuzara::findProperty(name);
  return info && *info->library ? info->library : name;
}

// Either pointer is null when its store could not be opened or no presets folder is set; users of
// the stores test for that first.
struct stores_t {
  std::unique_ptr<preset_store_t> stock, joinery;
};

// A function-local static, so the pointers keep their addresses for the rest of the run. The
// registered preset functions hold references to them and see a store that is replaced later.
stores_t& stores() {
  static stores_t s;
  return s;
}

// Writes a value of the design where the engine name keeps it and records
// it in the step under way (the user's choice of a preset and what follows
// from it are one step of the history).
void write_recorded(engine_t& e, const std::string& name, double value) {
  plyvex::prop_manager& p = e.document.props();
  const std::string storage = storage_of(name);
  // The old value must be read before the write, as the history step needs both sides.
  const double before = numeric_value(p, storage);
  if (!set_numeric_value(p, storage, value)) return;
  // The new value is read back rather than taken from the argument, so the history holds what was
  // really stored. The step is recorded under the engine name, not the storage name.
  e.document.record_property(name, before, numeric_value(p, storage));
}

// A preset applied to the document: its values, converted to inches.
void apply_stock_preset(engine_t& e, const value_t& record) {
  int units = static_cast<int>(record["units"].int_value());
  // Example: with 25.4 units per inch, a width of 600 is written as about 23.62. A key missing
  // from the record leaves the design's present value alone.
  double per_inch = zuzara::lengthUnit(units).perInch;
  for (const auto& [key, name] : stock_keys)
    if (!record[key].is_null()) write_recorded(e, name, record[key].double_value() / per_inch);
  // The unit is written as a plain number beside values that are already in inches; it does not
  // scale them again.
  write_recorded(e, "stockUnits", units);
  e.document.touch();
  e.document.set_modified(true);
}

void apply_joinery_preset(engine_t& e, const value_t& record) {
  int units = static_cast<int>(record["units"].int_value());
  double per_inch = zuzara::lengthUnit(units).perInch;
  for (const char* key : joint_keys) {
    if (record[key].is_null()) continue;
    const zuzara::PropertyInfo* info = zuzara::findProperty(key);
    double value = record[key].double_value();
    // Only lengths are divided. A measure whose property has another kind of unit, or that has no
    // property entry, is written as it stands.
    if (info && zuzara::isLength(info->unit)) value /= per_inch;
    write_recorded(e, key, value);
  }
  write_recorded(e, "jointType", double(record["jointType"].int_value()));
  write_recorded(e, "jointUnits", units);
  e.document.touch();
  e.document.set_modified(true);
}

// A row outside the list also answers false, so modify and delete pass such a row on to the store
// and return its answer.
bool is_builtin(const preset_store_t& store, int row) {
  const auto& list = store.list();
  return row >= 0 && row < static_cast<int>(list.size()) && list[row]["builtin"].bool_value();
}

// Registers the get, add, modify and delete functions of one kind, so "Joinery" gives
// "getJoineryPresets", "addJoineryPreset" and so on. The lambdas keep references to the engine and
// to the pointer itself, not to the store it holds now, so both must outlive the registration.
void register_presets(engine_t& e, const std::string& kind, std::unique_ptr<preset_store_t>& store) {
  auto reg = register_engine_function;
  reg("get" + kind + "Presets",
      [&store](const args_t&) { return store ? value_t(store->list()) : value_t(value_t::list_t{}); });
  reg("add" + kind + "Preset", [&e, &store](const args_t& a) {
    // Without a store, or with an argument that is not a map, the answer is false and no message
    // is shown; only a store that throws leads to one.
    if (!store || a.empty() || a[0].kind() != value_t::kind_t::map) return value_t(false);
    value_t::map_t record = a[0].map();
    record["builtin"] = false;  // the user's presets are never built in
    try {
      store->add(record);
    } catch (const std::exception& ex) {
      e.show_error("The preset could not be saved.", ex.what());
      return value_t(false);
    }
    return value_t(true);
  });
  reg("modify" + kind + "Preset", [&e, &store](const args_t& a) {
    if (!store || a.size() < 2 || a[1].kind() != value_t::kind_t::map) return value_t(false);
    // The row counts in the same list that the get function returns, built-in presets included.
    int row = static_cast<int>(a[0].int_value());
    if (is_builtin(*store, row)) return value_t(false);  // built-in presets stay as shipped
    value_t::map_t record = a[1].map();
    record["builtin"] = false;  // nor does a user's preset become one
    try {
      return value_t(store->modify(row, record));
    } catch (const std::exception& ex) {
      e.show_error("The preset could not be saved.", ex.what());
      return value_t(false);
    }
  });
  reg("delete" + kind + "Preset", [&e, &store](const args_t& a) {
    if (!store || a.empty()) return value_t(false);
    int row = static_cast<int>(a[0].int_value());
    if (is_builtin(*store, row)) return value_t(false);
    try {
      return value_t(store->remove(row));
    } catch (const std::exception& ex) {
      e.show_error("The preset could not be saved.", ex.what());
      return value_t(false);
    }
  });
}

// ---- Documents ---------------------------------------------------------------

// The clamped values a design's report names one by one.
constexpr size_t max_clamped_lines = 8;

// An empty path asks the host for a file. False means cancelled, no chooser, or a file that could
// not be read; clamped values still count as success.
bool open_design(engine_t& e, std::string path) {
  if (path.empty() && e.options.choose_file_to_open) path = e.options.choose_file_to_open("Open a design", {"kvrd"});
  if (path.empty()) return false;
  design_file_t design;
  vorn::trimesh_p mesh;
  // The file and its model are read completely before the document is touched, so a damaged file
  // leaves the open design as it was.
  try {
    design = read_design_file(path);
    if (!design.mesh_stl.empty()) mesh = mesh_from_stl(design.mesh_stl);
  } catch (const std::exception& ex) {
    e.show_error("Couldn't open the design.", ex.what());
    return false;
  }
  e.document.reset();
  // The plans and the selected page belong to the design just dropped.
  e.plans = nullptr;
  e.selected_page = -1;
  std::vector<std::string> clamped;
  e.document.load_properties(design.properties, &clamped);
  // The mesh is null when the file holds no model, which clears the document's model.
  e.document.set_mesh(mesh, false);
  e.document.set_parent_asset(design.parent_asset);
  e.document.set_filename(path);
  // The modified flag and the history are cleared after the loading calls, so a freshly opened
  // design starts unmodified with nothing to undo.
  e.document.set_modified(false);
  e.document.erase_undo();
  // Raised only once the document is filled, so listeners that read it see the new design.
  e.raise("onNewDocument");
  e.raise("onDocumentRenamed");
  e.document_changed();
  if (!clamped.empty()) {
    // Once, for the whole design: what was changed on the way in.
    std::string lines;
    // With 11 clamped values, eight are listed and the last line reads "(and 3 more)".
    for (size_t i = 0; i < clamped.size() && i < max_clamped_lines; ++i) lines += "\n" + clamped[i];
    if (clamped.size() > max_clamped_lines)
      lines += "\n(and " + std::to_string(clamped.size() - max_clamped_lines) + " more)";
    e.show_error("Some values of the design were out of range.",
                 fs::path(path).filename().string() + " holds " + std::to_string(clamped.size()) +
                     (clamped.size() == 1 ? " value" : " values") +
                     " outside what this version accepts; the nearest accepted value is used:" + lines);
  }
  return true;
}

// The design's thumbnail as PNG bytes: the host's render, else the view's
// own drawing of the scene.
std::string thumbnail(engine_t& e, int width, int height) {
  // The host's answer is returned as it is; an empty one does not fall back to the view's drawing.
  if (e.options.render_thumbnail) return e.options.render_thumbnail(current_scene(), width, height);
  QImage image = render_scene(current_scene(), width, height);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Failure gives an empty string, and save_design then goes on without a thumbnail.
  if (image.isNull() || !image.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}

// An empty path asks the host where to save. The document's name and modified flag change only
// after the file is written, so a failed save leaves the design marked as it was.
bool save_design(engine_t& e, std::string path, int width, int height) {
  if (path.empty() && e.options.choose_file_to_save)
    path = e.options.choose_file_to_save("Save the design", "untitled.kvrd", "kvrd");
  if (path.empty()) return false;
  // The extension is appended, not exchanged: "lamp.v2" becomes "lamp.v2.kvrd".
  if (fs::path(path).extension() != ".kvrd") path += ".kvrd";
  design_file_t design;
  design.properties = e.document.properties_text();
  // A design without a model stores no STL bytes, which open_design reads back as a null mesh.
  if (vorn::trimesh_p mesh = e.document.mesh()) design.mesh_stl = mesh_to_stl(*mesh);
  design.parent_asset = e.document.parent_asset();
  // A width or height of zero or less saves the design without a thumbnail.
  if (width > 0 && height > 0) design.thumbnail_png = thumbnail(e, width, height);
  try {
    write_design_file(path, design);
  } catch (const std::exception& ex) {
    e.show_error("Couldn't save the design.", ex.what());
    return false;
  }
  // Compared before set_filename, which would make the two names equal.
  bool renamed = path != e.document.filename();
  e.document.set_filename(path);
  e.document.set_modified(false);
  if (renamed) e.raise("onDocumentRenamed");
  e.raise("onDocumentStatusChanged");
  return true;
}

// Thumbnail size of a save that gives none.
constexpr int default_thumbnail = 256;

// Without a presets folder the examples go to the system's temporary folder, under
// "zuzara/examples".
std::string examples_folder(const engine_t& e) {
  fs::path base = e.options.presets_folder.empty() ? fs::temp_directory_path() / "zuzara" : fs::path(e.options.presets_folder);
  return (base / "examples").string();
}

}  // namespace

// The lambdas registered here keep a reference to the engine, so it must live until the engine
// functions are removed.
void register_file_functions(engine_t& e) {
  auto reg = register_engine_function;
  reg("isValidPacketFile", [](const args_t& a) { return value_t(is_valid_packet_file(a.at(0).string_value())); });
  reg("openDocumentWithFilenameNoConfirm",
      [&e](const args_t& a) { return value_t(open_design(e, a.empty() ? "" : a[0].string_value())); });
  reg("openDocumentWithFilename", [&e](const args_t& a) {
    // The question comes only for a modified design and only when the host gave a confirm hook;
    // otherwise opening goes straight on.
    if (e.document.modified() && e.options.confirm &&
        !e.options.confirm("You have a modified document open.", "Do you want to discard your changes?"))
      return value_t(false);
    return value_t(open_design(e, a.empty() ? "" : a[0].string_value()));
  });
  reg("saveDocument", [&e](const args_t&) {
    // A design with no file name yet passes an empty path, so this first save asks for one.
    return value_t(save_design(e, e.document.filename(), default_thumbnail, default_thumbnail));
  });
  reg("saveDocumentWithThumbSize", [&e](const args_t& a) {
    // A missing height takes the width: one argument of 128 gives a thumbnail of 128 by 128.
    int w = a.size() > 0 ? int(a[0].int_value()) : default_thumbnail, h = a.size() > 1 ? int(a[1].int_value()) : w;
    return value_t(save_design(e, e.document.filename(), w, h));
  });
  // The empty path makes save_design ask even when the design already has a file name.
  reg("saveDocumentAs", [&e](const args_t&) { return value_t(save_design(e, "", default_thumbnail, default_thumbnail)); });
  reg("saveDocumentAsWithThumbSize", [&e](const args_t& a) {
    std::string path = a.empty() ? "" : a[0].string_value();
    // The path comes first here, so the sizes sit one place further along than in
    // "saveDocumentWithThumbSize".
    int w = a.size() > 1 ? int(a[1].int_value()) : default_thumbnail, h = a.size() > 2 ? int(a[2].int_value()) : w;
    return value_t(save_design(e, path, w, h));
  });
  // (design path, PNG path): the design's thumbnail written to the PNG path.
  reg("readThumbnail", [](const args_t& a) {
    design_file_t design = read_design_file(a.at(0).string_value());
    if (design.thumbnail_png.empty()) return value_t(false);
    // Written under a temporary name beside the target, so a write that fails the check below
    // leaves an earlier file at the target untouched.
    std::string target = a.at(1).string_value(), temporary = target + ".part";
    {
      // The inner block closes the stream, and so flushes it, before the file is renamed.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(design.thumbnail_png.data(), static_cast<std::streamsize>(design.thumbnail_png.size()));
      if (!out) {
        fs::remove(temporary);
        return value_t(false);
      }
    }
    fs::rename(temporary, target);
    return value_t(true);
  });

  // Presets, each kind in its own file in the presets folder.
  stores().stock.reset();
  stores().joinery.reset();
  if (!e.options.presets_folder.empty()) {
    // A folder or file that cannot be read leaves that kind without a store
    // (its functions answer an empty list) rather than stopping the engine.
    boost::system::error_code ec;
    // The error code form does not throw; if the folder is still missing, opening each store
    // decides what happens. The two kinds are opened apart, so one failing does not cost the
    // other.
    fs::create_directories(e.options.presets_folder, ec);
    try {
      stores().stock = std::make_unique<preset_store_t>(
          (fs::path(e.options.presets_folder) / "stock-presets.json").string(), stock_builtins());
    } catch (const std::exception& ex) {
      qWarning("moravi: stock presets unavailable: %s", ex.what());
    }
    try {
      stores().joinery = std::make_unique<preset_store_t>(
          (fs::path(e.options.presets_folder) / "joinery-presets.json").string(), joinery_builtins());
    } catch (const std::exception& ex) {
      qWarning("moravi: joinery presets unavailable: %s", ex.what());
    }
  }
  // The stock presets go by "Mfg" in the engine function names: "getMfgPresets", "addMfgPreset".
  register_presets(e, "Mfg", stores().stock);
  register_presets(e, "Joinery", stores().joinery);

  // Choosing a preset applies it; changing one of its values makes the
  // design's values custom again.
  e.properties.on_write = [&e](const std::string& name, int code) {
    // Undo and redo put back the values of both sides themselves.
    if (code != 2 || e.document.restoring()) return;
    plyvex::prop_manager& p = e.document.props();
    if (name == "stockPreset" && stores().stock) {
      // The row is read from the document, so this handler relies on running after the new value
      // is stored. A row of -1, or one past the end of the list, applies nothing.
      int row = static_cast<int>(numeric_value(p, "stockPreset"));
      const auto& list = stores().stock->list();
      if (row >= 0 && row < static_cast<int>(list.size())) apply_stock_preset(e, list[row]);
    } else if (name == "joineryPreset" && stores().joinery) {
      int row = static_cast<int>(numeric_value(p, "joineryPreset"));
      const auto& list = stores().joinery->list();
      if (row >= 0 && row < static_cast<int>(list.size())) apply_joinery_preset(e, list[row]);
    } else {
      // A row of -1 stands for custom values. Changing "kerf", for example, sets "stockPreset" to
      // -1 and leaves "joineryPreset" alone. The reset is recorded too, so undo brings the preset
      // row back along with the value.
      for (const auto& [key, stock_name] : stock_keys)
        if (name == stock_name) write_recorded(e, "stockPreset", -1);
      for (const char* key : joint_keys)
        if (name == key) write_recorded(e, "joineryPreset", -1);
    }
  };

  // Example shapes: written as STL files in the engine's own folder.
  reg("getExampleShapes", [](const args_t&) {
    value_t::list_t list;
    for (const example_shape_t& s : example_shapes())
      list.push_back(value_t(value_t::map_t{{"name", s.name}, {"title", s.title}}));
    return value_t(list);
  });
  reg("fabGetFormFilenameByIndex", [&e](const args_t& a) {
    int i = static_cast<int>(a.at(0).int_value());
    const auto& shapes = example_shapes();
    // An index outside the list, or a shape that cannot be made, answers an empty string rather
    // than an error.
    if (i < 0 || i >= static_cast<int>(shapes.size())) return value_t("");
    vorn::trimesh_p mesh = make_example_shape(shapes[i].name);
    if (!mesh) return value_t("");
    fs::create_directories(examples_folder(e));
    std::string path = (fs::path(examples_folder(e)) / (shapes[i].name + ".stl")).string();
    // The engine thread does the writing while this call waits, which is why the lambda may
    // capture the local path and mesh by reference and why the file is there when its path is
    // returned. Each call writes the file anew.
    e.thread.run_sync([&] { plyvex::write_mesh_file(path, *mesh); });
    return value_t(path);
  });
}

}  // namespace moravi

#else

namespace moravi {
// Built without the design file, preset and example units: no file functions.
void register_file_functions(engine_t&) {}
}  // namespace moravi

#endif
