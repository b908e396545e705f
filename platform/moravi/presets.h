// The user's presets of one kind (stock materials, joinery settings, ...):
// a list of records kept in one JSON file per user and kind. A new file
// starts with the built-in records; every change is written at once.
#pragma once

#include <string>

#include "moravi/moravi.h"

namespace moravi {

// File form: a JSON array of objects, one per record, in list order. Values
// keep their kinds as far as JSON allows: strings, bools, lists, maps and
// null as they are, whole numbers read back as int, others as double.
class preset_store_t {
 public:
  // Reads the file at `path`; a missing file gives `builtins` (the file is
  // written at the first change). A file that is not a list of records is
  // moved aside as "<path>.damaged" (or "<path>.damaged.2", ... when that
  // name is taken) and the built-ins are used. Throws std::runtime_error
  // when the file exists but cannot be read.
  preset_store_t(std::string path, value_t::list_t builtins);

  const value_t::list_t& list() const;
  // Each change is written whole before it shows in list(); when it cannot
  // be written (or a record holds a value JSON cannot keep: a non-finite
  // number, plan paths) it throws std::runtime_error and nothing changes.
  void add(const value_t::map_t& record);
  bool modify(int index, const value_t::map_t& record);  // false: no such index
  bool remove(int index);                                 // false: no such index

  // The file was damaged: it was moved aside and the built-ins used.
  bool damaged() const;
  // Where the damaged file went; empty when it was not damaged or could not
  // be moved (then changes throw rather than overwrite it).
  const std::string& damaged_path() const;

 private:
  void save(value_t::list_t records);

  std::string path_;
  value_t::list_t records_;
  bool damaged_ = false;
  bool read_only_ = false;  // a damaged file is still in the way
  std::string damaged_path_;
};

}  // namespace moravi
