// The design document (".kvrd"): the property values of a design, its model,
// the cloud asset it came from and a thumbnail, in one versioned container.
// The file holds data only, never anything that runs.
//
// Byte layout, version 1 (integers little-endian):
//   offset 0   magic, 8 bytes: "KVRD" 0x0D 0x0A 0x1A 0x0A
//   offset 8   format version, u32 (1)
//   offset 12  section count, u32 (4 in version 1)
//   offset 16  section table, 24 bytes per section:
//              tag (4 ASCII bytes), CRC-32 of the body (u32), offset (u64), length (u64)
//   then       the section bodies, in table order, back to back; the file
//              ends where the last body ends.
// Version 1 sections, in this order: "PROP" the properties text, "MESH" the
// binary STL (empty: no model), "PRNT" the parent asset id, "PNG " the
// thumbnail (empty or a PNG). Every offset and length is checked against the
// file size before it is used; a file of a higher version is refused.
#pragma once

#include <stdexcept>
#include <string>

namespace moravi {

struct design_file_t {
  std::string properties;     // property values in the base library's command-line text form
  std::string mesh_stl;       // the model as binary STL bytes; empty: no model
  std::string parent_asset;   // cloud asset id of the design's parent; may be empty
  std::string thumbnail_png;  // PNG bytes; may be empty
};

// Every failure to read or write a design file; the message names the file
// and says what is wrong in words a user can act on.
class design_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format version this build writes and the highest it reads.
inline constexpr unsigned design_file_version = 1;

// Whether the file starts with the design file's magic header (cheap; says
// nothing about the rest). False for a missing file or a folder.
bool is_valid_packet_file(const std::string& path);

// Reads a whole design file. Throws design_file_error for a missing or
// unreadable file, a folder, a file that is not a design file, a damaged or
// truncated one and one written by a newer version.
design_file_t read_design_file(const std::string& path);

// Writes the design whole or not at all: a failed write leaves an existing
// file at the path as it was. Throws design_file_error when the file cannot
// be written, or when mesh_stl is not empty and not binary STL, or
// thumbnail_png is not empty and not a PNG.
void write_design_file(const std::string& path, const design_file_t& design);

}  // namespace moravi
