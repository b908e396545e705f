// Shared pieces of the engine tests: a running engine with scripted hooks,
// generated model files, and a wait for an operation's finalizer.
#pragma once

#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "moravi/engine.h"
#include "moravi/engine_internal.h"
#include "moravi/moravi.h"

namespace engine_test {

// A closed box from (0,0,0) to (x,y,z), outward faces, as binary STL.
inline void write_box_stl(const std::string& path, float x, float y, float z) {
  const float p[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}, {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::ofstream out(path, std::ios::binary);
  out.write(std::string(80, ' ').data(), 80);
  std::uint32_t n = 12;
  out.write(reinterpret_cast<const char*>(&n), 4);
  for (const auto& t : f) {
    float v[12] = {};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) v[3 + 3 * k + i] = p[t[k]][i];
    out.write(reinterpret_cast<const char*>(v), sizeof v);
    out.write("\0\0", 2);
  }
}

// Starts the operation and runs the event loop until its finalizer has run;
// answers finalize_op's success and whether the finalizer ran on this thread.
inline bool run_operation(const std::string& id, bool* on_main_thread = nullptr) {
  moravi::async_operation_t* op = moravi::get_async_operation(id);
  if (!op) return false;
  QEventLoop loop;
  bool success = false;
  const auto main_thread = std::this_thread::get_id();
  EXPECT_TRUE(op->start_with_finalizer([&] {
    if (on_main_thread) *on_main_thread = std::this_thread::get_id() == main_thread;
    success = op->finalize_op();
    loop.quit();
  }));
  loop.exec();
  return success;
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    moravi::engine_options_t options;
    options.presets_folder = path("presets");
    options.choose_file_to_open = [this](const std::string&, const std::vector<std::string>&) { return chosen_file; };
    options.choose_folder = [this](const std::string&) { return chosen_folder; };
    options.choose_file_to_save = [this](const std::string&, const std::string&, const std::string&) {
      return chosen_file;
    };
    options.show_error = [this](const std::string& m, const std::string& i) { errors.push_back(m + " " + i); };
    moravi::start_engine(options);
  }
  void TearDown() override { moravi::stop_engine(); }

  moravi::engine_t& engine() { return *moravi::current_engine(); }
  moravi::property_t& property(const std::string& name) { return *moravi::current_properties().at(name); }
  std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  // Imports a box model and answers the operation's success.
  bool import_box(float x, float y, float z) {
    std::string file = path("box.stl");
    write_box_stl(file, x, y, z);
    moravi::context_t scope(moravi::context_t::import_start);
    return run_operation(moravi::dispatch::call("fabImportFormByNameAsync", {file, false, 1}).string_value());
  }

  QTemporaryDir dir;
  std::string chosen_folder, chosen_file;
  std::vector<std::string> errors;
};

}  // namespace engine_test
