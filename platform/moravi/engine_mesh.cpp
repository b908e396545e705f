// Engine functions on the model: import (synchronous and asynchronous),
// turning, hollow, thicken, shrinkwrap, decimate and the model export.
#include "moravi/engine_internal.h"

#include <algorithm>
#include <cmath>

#include <boost/filesystem.hpp>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "fab/geom/decimate.h"
#include "fab/geom/mesh-io.h"
#include "fab/geom/mesh-offset.h"
#include "fab/geom/repair-technique.h"
#include "fab/geom/repair.h"
#include "fab/geom/run-state.h"
#include "fab/geom/shrinkwrap.h"
#include "vorn/rotation.h"

namespace moravi {

namespace {

// Repair of an imported model (fractions of the box diagonal, degrees).
constexpr double repair_bubble_fraction = 0.001;
constexpr double repair_skinny_degrees = 175;
constexpr double repair_short_fraction = 1e-4;
// Welding of the read triangles (fractions of the box diagonal).
constexpr double read_weld_fraction = 1e-7;
constexpr double read_zip_fraction = 1e-5;
// Resolution of the level set that hollows a model (cells along its longest side).
constexpr int hollow_resolution = 64;
// Largest thickening: this fraction of the model's box diagonal.
constexpr double max_thicken_fraction = 0.05;
// Shrinkwrap gap at a factor of 1, and its grid spacings (fractions of the
// diagonal): at most about a hundred cells along the diagonal, and the wrap
// is not remeshed afterwards, which would take many times as long.
constexpr double max_shrinkwrap_fraction = 0.05;
constexpr double shrinkwrap_min_spacing = 0.01;
constexpr double shrinkwrap_max_spacing = 0.02;

double diagonal(const vorn::TriMesh& mesh) {
  auto box = mesh.bounding_box();
  vorn::Vec3 d = box.max - box.min;
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

double smallest_side(const vorn::TriMesh& mesh) {
  auto box = mesh.bounding_box();
  vorn::Vec3 d = box.max - box.min;
  return std::min(d[0], std::min(d[1], d[2]));
}

// Whether the surface has a border (a hole or a loose edge).
bool open_surface(const vorn::TriMesh& mesh) {
  for (auto h : mesh.halfedges())
    if (mesh.is_boundary(h)) return true;
  return false;
}

// The up axis turned to y (0 x up, 2 z up; 1 and anything else as it is).
void turn_up_axis(vorn::TriMesh& mesh, int up_axis) {
  const double quarter = M_PI / 2;
  if (up_axis == 0) mesh.rotate(vorn::Rotation<vorn::Vec3>::from_angle_axis(quarter, vorn::Vec3(0, 0, 1)));
  else if (up_axis == 2) mesh.rotate(vorn::Rotation<vorn::Vec3>::from_angle_axis(-quarter, vorn::Vec3(1, 0, 0)));
}

// Runs a model change on a copy; the copy replaces the model on the main thread.
std::string modify_operation(engine_t& e, const char* what,
                             std::function<void(vorn::TriMesh&, std::atomic<bool>&)> change) {
  vorn::trimesh_p mesh = e.document.mesh();
  if (!mesh) return {};
  // The mesh handles count without locks: the engine thread gets a copy of
  // its own, made here, and hands the result back by moving it.
  auto input = std::make_shared<vorn::trimesh_p>(mesh->copy());
  auto result = std::make_shared<vorn::trimesh_p>();
  return e.add_operation(
      [input, result, change, what](std::atomic<bool>& cancel) {
        plyvex::collecting_sink sink;
        plyvex::scoped_console_sink scope(sink);
        vorn::trimesh_p copy = std::move(*input);
        change(*copy, cancel);
        if (cancel) throw plyvex::cancelled_error(what);
        if (copy->n_faces() == 0) throw std::runtime_error(std::string(what) + " left nothing of the model");
        *result = std::move(copy);
      },
      [&e, result] { e.modify_mesh(*result); });
}

}  // namespace

vorn::trimesh_p read_model_file(const std::string& path, int up_axis, std::string* report) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  if (path.empty()) throw std::runtime_error("No file was given.");
  if (!fs::is_regular_file(path, ec)) throw std::runtime_error("The file " + path + " does not exist.");
  plyvex::collecting_sink sink;
  plyvex::scoped_console_sink scope(sink);
  vorn::trimesh_p mesh = vorn::new_<vorn::TriMesh>();
  std::vector<boost::shared_ptr<plyvex::mesh_error_t>> defects;
  try {
    defects = plyvex::safe_read_mesh(*mesh, path, read_weld_fraction, read_zip_fraction, true, false,
                                     OpenMesh::IO::Options());
  } catch (const std::exception& e) {
    throw std::runtime_error("The model " + fs::path(path).filename().string() + " could not be read: " + e.what());
  }
  if (mesh->n_faces() == 0)
    throw std::runtime_error("The model " + fs::path(path).filename().string() + " holds no triangles.");
  std::string text;
  if (!defects.empty())
    text += std::to_string(defects.size()) + " defect" + (defects.size() == 1 ? "" : "s") +
            " repaired while reading (first: " + defects[0]->description() + ").\n";
  // The host's read: the file's defects are mended while it is read, and a
  // closed model is taken as it is (a million triangles in a fraction of a
  // second). Only a model still open after the read goes through the whole
  // repair, as `zuzara repair` would repair it, which takes many times as long.
  plyvex::check_cancelled();
  if (open_surface(*mesh)) {
    try {
      plyvex::repair_mesh(*mesh, repair_bubble_fraction, repair_skinny_degrees, repair_short_fraction, 0);
    } catch (const std::exception& e) {
      throw std::runtime_error("The model " + fs::path(path).filename().string() + " could not be repaired: " +
                               e.what());
    }
    text += "The model was open: its holes were filled.\n";
  }
  plyvex::check_cancelled();
  turn_up_axis(*mesh, up_axis);
  if (report) *report = text;
  return mesh;
}

void register_mesh_functions(engine_t& e) {
  auto reg = register_engine_function;
  // (path, new design, up axis) -> operation identifier; "" when it cannot start.
  reg("fabImportFormByNameAsync", [&e](const args_t& a) {
    std::string path = a.at(0).string_value();
    bool new_design = a.size() > 1 && a[1].bool_value();
    int up_axis = a.size() > 2 ? static_cast<int>(a[2].int_value()) : 1;
    if (path.empty()) {
      e.last_import_error = "No file was given.";
      return value_t("");
    }
    auto result = std::make_shared<vorn::trimesh_p>();
    auto report = std::make_shared<std::string>();
    std::string id = e.add_operation(
        [path, up_axis, result, report](std::atomic<bool>&) { *result = read_model_file(path, up_axis, report.get()); },
        [&e, result, new_design, path] {
          if (new_design) {
            e.document.reset();
            e.plans = nullptr;
            e.raise("onNewDocument");
          }
          e.last_import_error.clear();
          e.replace_mesh(*result, true);
          e.document_changed();
        },
        [&e](const std::string& error) { e.last_import_error = error; });
    // The error of a failed import is kept for "fabReportImportError".
    return value_t(id);
  });
  reg("fabImportFormByName", [&e](const args_t& a) {
    std::string path = a.at(0).string_value();
    int up_axis = a.size() > 2 ? static_cast<int>(a[2].int_value()) : 1;
    vorn::trimesh_p mesh;
    try {
      e.thread.run_sync([&] { mesh = read_model_file(path, up_axis, nullptr); });
    } catch (const std::exception& ex) {
      e.last_import_error = ex.what();
      return value_t(false);
    }
    e.last_import_error.clear();
    e.replace_mesh(mesh, true);
    e.document_changed();
    return value_t(true);
  });
  reg("fabReportImportError", [&e](const args_t&) {
    std::string text = e.last_import_error.empty() ? "The model could not be imported." : e.last_import_error;
    e.show_error("Import failed.", text);
    return value_t(text);
  });
  // The error text of an operation, kept after it failed.
  reg("asyncOperationError", [](const args_t& a) {
    async_operation_t* op = get_async_operation(a.at(0).string_value());
    return value_t(op ? op->error_text() : std::string());
  });
  reg("cancelAsyncOperation", [](const args_t& a) {
    auto* op = dynamic_cast<engine_operation_t*>(get_async_operation(a.at(0).string_value()));
    if (op) op->cancel();
    return value_t(op != nullptr);
  });
  reg("fabGetFormOpenFilename", [&e](const args_t&) {
    if (!e.options.choose_file_to_open) return value_t(value_t::list_t{});
    std::string path = e.options.choose_file_to_open("Import a model", {"stl", "obj"});
    if (path.empty()) return value_t(value_t::list_t{});
    return value_t(value_t::list_t{value_t(path), value_t("Y")});
  });
  // A quarter turn about x (the view's depth axis becomes up).
  reg("fabRotateMesh", [&e](const args_t&) {
    vorn::trimesh_p mesh = e.document.mesh();
    if (!mesh) return value_t(false);
    vorn::trimesh_p turned = mesh->copy();
    turned->rotate(vorn::Rotation<vorn::Vec3>::from_angle_axis(M_PI / 2, vorn::Vec3(1, 0, 0)));
    e.modify_mesh(turned, true);
    return value_t(true);
  });
  // Hollow: the argument is 1 - the wall factor; the wall is that factor of
  // half the model's smallest side.
  reg("fabModifyHollowMeshAsync", [&e](const args_t& a) {
    double wall = 1 - a.at(0).double_value();
    if (!(wall > 0 && wall <= 1)) return value_t("");
    return value_t(modify_operation(e, "hollow", [wall](vorn::TriMesh& mesh, std::atomic<bool>&) {
      plyvex::hollow(mesh, wall * smallest_side(mesh) / 2, hollow_resolution);
    }));
  });
  reg("fabModifyThickenMeshAsync", [&e](const args_t& a) {
    double factor = a.at(0).double_value();
    if (!(factor > 0 && factor <= 1)) return value_t("");
    return value_t(modify_operation(e, "thicken", [factor](vorn::TriMesh& mesh, std::atomic<bool>&) {
      plyvex::offset_mesh(mesh, factor * max_thicken_fraction * diagonal(mesh));
    }));
  });
  reg("fabModifyShrinkwrapMeshAsync", [&e](const args_t& a) {
    double factor = std::clamp(a.at(0).double_value(), 0.0, 1.0);
    return value_t(modify_operation(e, "shrinkwrap", [factor](vorn::TriMesh& mesh, std::atomic<bool>&) {
      double d = diagonal(mesh);
      plyvex::shrinkwrap(mesh, std::max(factor * max_shrinkwrap_fraction * d, shrinkwrap_min_spacing * d),
                         shrinkwrap_min_spacing * d, shrinkwrap_max_spacing * d, false);
    }));
  });
  // (target face count) -> operation identifier.
  reg("fabDecimateMeshAsync", [&e](const args_t& a) {
    long long target = a.at(0).int_value();
    if (target < 4) return value_t("");
    return value_t(modify_operation(e, "decimate", [target](vorn::TriMesh& mesh, std::atomic<bool>&) {
      plyvex::decimate_to_faces(mesh, static_cast<size_t>(target), 180, std::numeric_limits<double>::infinity());
    }));
  });
  // (base path, x, y, z) writes the model at that size as "<base>.stl".
  reg("fabSTLExport", [&e](const args_t& a) {
    vorn::trimesh_p mesh = e.sized_mesh();
    if (!mesh || a.empty()) return value_t(false);
    std::string path = a[0].string_value() + ".stl";
    vorn::trimesh_p out = mesh->copy();
    if (a.size() >= 4 && out->n_vertices()) {
      auto box = out->bounding_box();
      vorn::Vec3 d = box.max - box.min, s(1, 1, 1);
      for (int i = 0; i < 3; ++i)
        if (d[i] > 0 && a[1 + i].double_value() > 0) s[i] = a[1 + i].double_value() / d[i];
      out->scale(s);
    }
    e.thread.run_sync([&] { plyvex::write_mesh_file(path, *out); });
    return value_t(true);
  });
}

}  // namespace moravi
