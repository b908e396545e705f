#include "fab/geom/mesh-io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <OpenMesh/Core/IO/IOManager.hh>
#include <OpenMesh/Core/IO/exporter/ExporterT.hh>
#include <OpenMesh/Core/IO/reader/OFFReader.hh>
#include <OpenMesh/Core/System/omstream.hh>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/paths.h"
#include "fab/geom/nonmanifold-mesh.h"
#include "fab/geom/safe-importer.h"
#include "fab/geom/stl.h"
#include "fab/geom/trimesh-importer.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

// A file of n bytes holds fewer than n / this many elements of any format
// (the shortest vertex or face line takes more bytes than this), so counts
// from file headers are capped by it before memory is reserved.
constexpr uint64_t min_bytes_per_element = 4;

// Switches OpenMesh's three log streams off and restores them on every way out.
class quiet_openmesh_logs {
 public:
  quiet_openmesh_logs()
      : log_(omlog().is_enabled()), err_(omerr().is_enabled()), out_(omout().is_enabled()) {
    omlog().disable();
    omerr().disable();
    omout().disable();
  }
  ~quiet_openmesh_logs() {
    if (log_) omlog().enable();
    if (err_) omerr().enable();
    if (out_) omout().enable();
  }
  quiet_openmesh_logs(const quiet_openmesh_logs&) = delete;
  quiet_openmesh_logs& operator=(const quiet_openmesh_logs&) = delete;

 private:
  bool log_, err_, out_;
};

uint64_t file_bytes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size <= 0) return 0;
  return uint64_t(st.st_size);
}

// Bytes left in a stream, 0 when it cannot tell.
uint64_t stream_bytes(std::istream& in) {
  auto here = in.tellg();
  if (here < 0 || !in.seekg(0, std::ios::end)) {
    in.clear();
    return 0;
  }
  auto end = in.tellg();
  in.seekg(here);
  return end > here ? uint64_t(end - here) : 0;
}

// Every element of any format takes at least one byte; the slack covers
// the odd element a reader adds on its own.
constexpr uint64_t element_slack = 16;

template <class Importer>
void limit_by_size(Importer& importer, uint64_t bytes) {
  if (!bytes) return;
  importer.reserve_limit = bytes / min_bytes_per_element;
  importer.element_limit = bytes + element_slack;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// OpenMesh's OBJ reader stops the process (a failed internal assertion) on
// a face line that names no vertex, so such files are refused first: every
// "f" line needs at least one corner, and every corner a vertex number.
void check_obj_faces(std::istream& in, const std::string& source) {
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    std::istringstream tokens(line);
    std::string key, corner;
    if (!(tokens >> key) || key != "f") continue;
    int corners = 0;
    while (tokens >> corner) {
      std::string index = corner.substr(0, corner.find('/'));
      char* end = nullptr;
      long v = index.empty() ? 0 : std::strtol(index.c_str(), &end, 10);
      if (index.empty() || *end || v == 0)
        throw model_error(vorn::format_helper("error reading file %s: malformed face at line %d", source.c_str(), number));
      corners++;
    }
    if (corners == 0)
      throw model_error(vorn::format_helper("error reading file %s: face without corners at line %d", source.c_str(), number));
  }
}

// OpenMesh's text OFF reader trusts what it reads: a value that is not a
// number, or a whole number too large for an int, leaves its stream failing
// and its loops running on stale counts (as does a file that ends before
// its counts are met), and a face claiming billions of corners is looped
// over before the importer hears of it. So a text OFF file is checked
// first: per vertex line three numbers, per face line a corner count
// between 1 and the vertex count followed by that many vertex indices, any
// further values on either (normals, colours, texture coordinates) numbers
// of less than 2^31, and as many vertex and face lines as the counts say.
// Binary OFF is walked by check_off_binary.
//
// The reader also stops at a comment line inside the body (reading part of
// the faces as a success) and at one before the keyword, and misreads face
// colours: the text handed to it is the file without comments and blank
// lines, each face line cut after its corners (returned with the counts).
[[noreturn]] void refuse_file(const std::string& source, const std::string& why);

struct off_text_t {
  std::string text;
  long vertices = 0, faces = 0;
};

off_text_t check_off_faces(std::istream& in, const std::string& source) {
  off_text_t clean;
  auto next_line = [&](std::string& line) {
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
    }
    return false;
  };
  std::string line;
  if (!next_line(line)) refuse_file(source, "no OFF data (the input is empty or holds only comments)");
  if (line.find("OFF") == std::string::npos || line.find("BINARY") != std::string::npos)
    refuse_file(source, "no OFF keyword in the first line");
  clean.text = line + "\n";
  std::istringstream header(line.substr(line.find("OFF") + 3));
  long nv = -1, nf = -1;
  if (!(header >> nv >> nf)) {
    if (!next_line(line)) refuse_file(source, "no element counts after the OFF keyword");
    std::istringstream counts(line);
    if (!(counts >> nv >> nf)) refuse_file(source, "malformed element counts");
    clean.text += line + "\n";
  }
  if (nv < 0 || nf < 0) throw model_error(vorn::format_helper("error reading file %s: negative element counts", source.c_str()));
  auto refuse = [&](const char* what, long i) {
    throw model_error(vorn::format_helper("error reading file %s: malformed %s %ld", source.c_str(), what, i + 1));
  };
  auto ended = [&](const char* what, long i) {
    throw model_error(
        vorn::format_helper("error reading file %s: the file ends before %s %ld", source.c_str(), what, i + 1));
  };
  // Values after the coordinates or the corners.
  auto extras_bounded = [](std::istringstream& rest) {
    std::string x;
    while (rest >> x) {
      char* end = nullptr;
      double v = std::strtod(x.c_str(), &end);
      if (*end != 0 || !(std::abs(v) < 2147483648.0)) return false;
    }
    return true;
  };
  for (long i = 0; i < nv; i++) {
    if (!next_line(line)) ended("vertex", i);
    std::istringstream vertex(line);
    std::string x;
    for (int k = 0; k < 3; k++) {
      char* end = nullptr;
      if (!(vertex >> x) || (std::strtod(x.c_str(), &end), *end != 0)) refuse("vertex", i);
    }
    if (!extras_bounded(vertex)) refuse("vertex", i);
    clean.text += line + "\n";
  }
  for (long i = 0; i < nf; i++) {
    if (!next_line(line)) ended("face", i);
    std::istringstream face(line);
    std::string token;
    char* end = nullptr;
    if (!(face >> token)) refuse("face", i);
    long k = std::strtol(token.c_str(), &end, 10);
    if (*end != 0 || k < 1 || k > nv) refuse("face", i);
    clean.text += token;
    for (long j = 0; j < k; j++) {
      long v = (face >> token) ? std::strtol(token.c_str(), &end, 10) : -1;
      if (*end != 0 || v < 0 || v >= nv) refuse("face", i);
      clean.text += " " + token;
    }
    if (!extras_bounded(face)) refuse("face", i);
    clean.text += "\n";
  }
  clean.vertices = nv;
  clean.faces = nf;
  return clean;
}

[[noreturn]] void refuse_file(const std::string& source, const std::string& why) {
  throw model_error(vorn::format_helper("error reading file %s: %s", source.c_str(), why.c_str()));
}

// Little-endian words of a binary body, read with bounds.
class byte_walk {
 public:
  byte_walk(std::istream& in, const std::string& source) : in_(in), source_(source) {}
  void skip(uint64_t n) {
    if (n == 0) return;
    in_.seekg(std::streamoff(n - 1), std::ios::cur);
    char c;
    if (!in_ || !in_.get(c)) refuse_file(source_, "the file ends inside its data");
  }
  uint64_t unsigned_word(int size, bool big_endian) {
    unsigned char b[8];
    if (!in_.read(reinterpret_cast<char*>(b), size)) refuse_file(source_, "the file ends inside its data");
    uint64_t v = 0;
    for (int i = 0; i < size; i++) v |= uint64_t(b[big_endian ? size - 1 - i : i]) << (8 * i);
    return v;
  }
  int64_t signed_word(int size, bool big_endian) {
    uint64_t v = unsigned_word(size, big_endian);
    if (size < 8 && (v >> (8 * size - 1)) & 1) v |= ~uint64_t(0) << (8 * size);
    return int64_t(v);
  }

 private:
  std::istream& in_;
  const std::string& source_;
};

// Bytes from the stream's position to its end (0 when it cannot tell).
uint64_t bytes_ahead(std::istream& in) {
  auto here = in.tellg();
  if (here < 0) return 0;
  in.seekg(0, std::ios::end);
  auto end = in.tellg();
  in.seekg(here);
  return end > here ? uint64_t(end - here) : 0;
}

// OpenMesh's binary OFF reader takes a face's corner count from the file
// and gathers that many corners before the importer hears of the face, and
// trusts the element counts: a hostile count makes it allocate gigabytes.
// The body is walked first as that reader lays it out (little-endian: the
// three counts, per vertex three floats, three more for normals (N), three
// colour words (C; four with the alpha option), two texture floats (ST), a
// fourth coordinate (4); per face its corner count, the corners and, with
// C, the colour words): every count must fit the file and every corner
// name a vertex.
void check_off_binary(std::istream& in, const std::string& header, bool alpha, const std::string& source) {
  std::string kind = header.substr(0, header.find("OFF"));
  bool texture = kind.find("ST") != std::string::npos, colour = kind.find('C') != std::string::npos,
       normals = kind.find('N') != std::string::npos, four = kind.find('4') != std::string::npos;
  if (kind.find('n') != std::string::npos) refuse_file(source, "binary OFF with a dimension line is not supported");
  uint64_t bytes = bytes_ahead(in);
  byte_walk walk(in, source);
  int64_t nv = walk.signed_word(4, false), nf = walk.signed_word(4, false);
  walk.signed_word(4, false);
  const int colour_words = colour ? (alpha ? 4 : 3) : 0;
  const uint64_t vertex_bytes = 4 * uint64_t(3 + (normals ? 3 : 0) + colour_words + (texture ? 2 : 0) + (four ? 1 : 0));
  if (nv < 0 || nf < 0) refuse_file(source, "negative element counts");
  if (uint64_t(nv) * vertex_bytes + uint64_t(nf) * 4 > bytes) refuse_file(source, "the element counts exceed the file");
  walk.skip(uint64_t(nv) * vertex_bytes);
  for (int64_t i = 0; i < nf; i++) {
    int64_t k = walk.signed_word(4, false);
    if (k < 1 || k > nv) refuse_file(source, vorn::format_helper("malformed face %lld", (long long)(i + 1)));
    for (int64_t j = 0; j < k; j++) {
      int64_t v = walk.signed_word(4, false);
      if (v < 0 || v >= nv) refuse_file(source, vorn::format_helper("malformed face %lld", (long long)(i + 1)));
    }
    walk.skip(4 * uint64_t(colour_words));
  }
}

// Byte sizes of the PLY value types OpenMesh reads; 0 for any other name.
int ply_type_size(const std::string& t) {
  static const std::pair<const char*, int> types[] = {
      {"char", 1},  {"uchar", 1},   {"int8", 1},  {"uint8", 1},  {"short", 2},   {"ushort", 2},  {"int16", 2},  {"uint16", 2},
      {"int", 4},   {"uint", 4},    {"int32", 4}, {"uint32", 4}, {"float", 4},   {"float32", 4}, {"double", 8}, {"float64", 8}};
  for (const auto& [name, size] : types)
    if (t == name) return size;
  return 0;
}

bool ply_integer_type(const std::string& t) { return t != "float" && t != "float32" && t != "double" && t != "float64"; }

bool ply_signed_type(const std::string& t) { return t == "char" || t == "int8" || t == "short" || t == "int16" || t == "int" || t == "int32"; }

// OpenMesh's PLY reader trusts the header: element counts and list lengths
// drive its loops and allocations, a value type it does not know is read
// as nothing, and odd header lines can keep it looping. So the header is
// checked (only format, comment, obj_info, element, property and end_header
// lines, each with its words; a known format; elements with counts and
// properties; known property types; integer list lengths), and the body is
// walked as the reader will read it: each element's values must be in the
// file (whole numbers for list lengths, every text value a number), and no
// list may be longer than what remains.
void check_ply(std::istream& in, const std::string& source) {
  struct property {
    std::string type, length_type;  // length_type set for lists
  };
  struct element {
    uint64_t count;
    std::vector<property> properties;
  };
  std::vector<element> elements;
  std::string line, format;
  if (!std::getline(in, line) || line.substr(0, 3) != "ply") return;  // not PLY: the reader refuses it
  bool ended = false;
  while (std::getline(in, line)) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string w; stream >> w;) words.push_back(w);
    if (words.empty()) continue;
    const std::string& key = words[0];
    if (key == "end_header" && words.size() == 1) {
      ended = true;
      break;
    }
    if (key == "comment" || key == "obj_info") continue;
    // OpenMesh's reader takes the header word by word and passes over words
    // it does not know (an exporter's "TextureFile x.png" line, say): such
    // words are accepted here too, as long as no header keyword hides among
    // them (the reader would take it up, so this line-wise check would
    // no longer describe what it reads).
    auto only_unknown_words = [&](size_t from) {
      for (size_t i = from; i < words.size(); i++)
        for (const char* k : {"format", "element", "property", "comment", "obj_info", "end_header", "ply"})
          if (words[i] == k) return false;
      return true;
    };
    if (key == "format") {
      char* end = nullptr;
      if (words.size() < 3 || (std::strtod(words[2].c_str(), &end), *end) || !only_unknown_words(3))
        refuse_file(source, "malformed PLY header line");
      format = words[1];
      if (format != "ascii" && format != "binary_little_endian" && format != "binary_big_endian")
        refuse_file(source, "unknown PLY format");
    } else if (key == "element") {
      if (words.size() != 3) refuse_file(source, "malformed PLY header line");
      char* end = nullptr;
      long long n = std::strtoll(words[2].c_str(), &end, 10);
      if (*end || n < 0 || n > INT32_MAX) refuse_file(source, "malformed PLY element count");
      elements.push_back({uint64_t(n), {}});
    } else if (key == "property") {
      if (elements.empty()) refuse_file(source, "PLY property before any element");
      property p;
      if (words.size() == 5 && words[1] == "list") {
        p.length_type = words[2];
        p.type = words[3];
        if (!ply_type_size(p.length_type) || !ply_integer_type(p.length_type))
          refuse_file(source, "PLY list length of a type that is not an integer");
      } else if (words.size() == 3) {
        p.type = words[1];
      } else {
        refuse_file(source, "malformed PLY header line");
      }
      if (!ply_type_size(p.type)) refuse_file(source, "unknown PLY property type");
      elements.back().properties.push_back(p);
    } else if (!only_unknown_words(0)) {
      refuse_file(source, "malformed PLY header line");
    }
  }
  if (!ended) refuse_file(source, "PLY header without end_header");
  if (format.empty()) refuse_file(source, "PLY header without format");
  for (const auto& e : elements)
    if (e.count > 0 && e.properties.empty()) refuse_file(source, "a PLY element without properties");
  const uint64_t bytes = bytes_ahead(in);
  for (const auto& e : elements)
    if (e.count > bytes) refuse_file(source, "a PLY element count exceeds the file");
  if (format == "ascii") {
    std::string token;
    auto number = [&](bool whole) {
      if (!(in >> token)) refuse_file(source, "the file ends inside its data");
      char* end = nullptr;
      double v = std::strtod(token.c_str(), &end);
      if (*end || (whole && !(v >= 0 && v == std::floor(v)))) refuse_file(source, "malformed PLY value");
      return v;
    };
    for (const auto& e : elements)
      for (uint64_t i = 0; i < e.count; i++)
        for (const auto& p : e.properties) {
          if (p.length_type.empty()) {
            number(false);
            continue;
          }
          double n = number(true);
          if (n > double(bytes) / 2) refuse_file(source, "a PLY list is longer than the file");
          for (uint64_t k = 0; k < uint64_t(n); k++) number(false);
        }
    return;
  }
  const bool big = format == "binary_big_endian";
  byte_walk walk(in, source);
  for (const auto& e : elements) {
    bool lists = false;
    uint64_t fixed = 0;
    for (const auto& p : e.properties) {
      lists = lists || !p.length_type.empty();
      fixed += uint64_t(ply_type_size(p.type));
    }
    if (!lists) {
      walk.skip(e.count * fixed);  // both factors are far below 2^32
      continue;
    }
    for (uint64_t i = 0; i < e.count; i++) {
      uint64_t pending = 0;  // scalar bytes before the next list
      for (const auto& p : e.properties) {
        if (p.length_type.empty()) {
          pending += uint64_t(ply_type_size(p.type));
          continue;
        }
        walk.skip(pending);
        pending = 0;
        int size = ply_type_size(p.length_type);
        int64_t n = ply_signed_type(p.length_type) ? walk.signed_word(size, big) : int64_t(walk.unsigned_word(size, big));
        if (n < 0 || uint64_t(n) > bytes / uint64_t(ply_type_size(p.type)))
          refuse_file(source, "a PLY list is longer than the file");
        walk.skip(uint64_t(n) * uint64_t(ply_type_size(p.type)));
      }
      walk.skip(pending);
    }
  }
}

// Checks a file before OpenMesh's reader for its format sees it.
void precheck(std::istream& in, const std::string& format, const std::string& source, bool alpha = false) {
  if (format == "obj") check_obj_faces(in, source);
  if (format == "ply") check_ply(in, source);
  if (format == "off") {
    auto start = in.tellg();
    std::string first;
    std::getline(in, first);
    if (first.find("OFF") != std::string::npos && first.find("BINARY") != std::string::npos) {
      check_off_binary(in, first, alpha, source);
      return;
    }
    in.clear();
    in.seekg(start);
    check_off_faces(in, source);
  }
}

// OpenMesh's OFF reader reads a stream in the layout (text or binary,
// normals, colours, texture coordinates) of the header it last saw through
// can_u_read, which only a file path reaches: after reading one OFF file, a
// stream would be read in that file's layout. So the stream's first bytes
// are shown to it in a scratch file of our own, removed at once. Without a
// scratch file the reader keeps what it had.
void show_off_header(std::istream& in) {
  auto start = in.tellg();
  std::string head(4096, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  in.clear();
  in.seekg(start);
  // The reader looks at files with its extension only.
  std::string name = (std::filesystem::temp_directory_path() / "plyvex-off-header-XXXXXX.off").string();
  int fd = mkstemps(name.data(), 4);
  if (fd < 0) return;
  bool written = write(fd, head.data(), head.size()) == ssize_t(head.size());
  close(fd);
  if (written) OpenMesh::IO::OFFReader().can_u_read(name);
  unlink(name.c_str());
}

// True when the stream (left where it was) starts with a binary OFF header.
bool is_binary_off(std::istream& in) {
  auto start = in.tellg();
  std::string first;
  std::getline(in, first);
  in.clear();
  in.seekg(start);
  return first.find("OFF") != std::string::npos && first.find("BINARY") != std::string::npos;
}

// Text OFF through OpenMesh's reader from its cleaned text; fewer vertices
// or faces than the header announces is an error, never a partial model.
template <class Importer>
bool read_off_stream(const off_text_t& clean, Importer& importer, OpenMesh::IO::Options& opts) {
  std::istringstream text(clean.text);
  show_off_header(text);
  return OpenMesh::IO::IOManager().read(text, "off", importer, opts);
}

void read_off_text(const off_text_t& clean, SafeTriMeshImporter& importer, OpenMesh::IO::Options& opts,
                   const std::string& source) {
  if (!read_off_stream(clean, importer, opts)) refuse_file(source, "the OFF reader refused it");
  if (importer.vertices_offered < uint64_t(clean.vertices))
    refuse_file(source, vorn::format_helper("read %llu of %ld vertices", (unsigned long long)importer.vertices_offered,
                                            clean.vertices));
  if (importer.faces_offered < uint64_t(clean.faces))
    refuse_file(source, vorn::format_helper("read %llu of %ld faces", (unsigned long long)importer.faces_offered,
                                            clean.faces));
}

// OpenMesh's native OM reader stops the whole process on a failed internal
// check of a malformed file (a vertex chunk of another dimension than 3, for
// one), and the chunk layout is not documented well enough to vet the file
// beforehand. So an OM file is read once in a child process first: a reader
// that dies there, or runs past its time, is a read error here. The child
// writes nothing (its standard error goes to /dev/null) and leaves by _exit,
// so nothing of the parent's state is flushed or freed twice.
constexpr int trial_read_ok = 0, trial_read_refused = 3;

void trial_read_in_child(const std::function<bool()>& read, uint64_t bytes, const std::string& source) {
  // Generous: a sound reader manages far more than 2 MB a second.
  const unsigned seconds = unsigned(std::min<uint64_t>(5 + bytes / (2u << 20), 3600));
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0)
    throw model_error(
        vorn::format_helper("error reading %s: cannot start the trial read (%s)", source.c_str(), std::strerror(errno)));
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    // The parent may handle these signals itself (a watchdog, a crash
    // reporter); here they must simply end the child.
    for (int sig : {SIGALRM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
    alarm(seconds);
    bool ok = false;
    try {
      ok = read();
    } catch (...) {
    }
    _exit(ok ? trial_read_ok : trial_read_refused);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      throw model_error(
          vorn::format_helper("error reading %s: the trial read was lost (%s)", source.c_str(), std::strerror(errno)));
  if (WIFEXITED(status) && WEXITSTATUS(status) == trial_read_ok) return;
  if (WIFEXITED(status) && WEXITSTATUS(status) == trial_read_refused)
    throw model_error(vorn::format_helper("error reading %s", source.c_str()));
  if (!WIFSIGNALED(status))
    throw model_error(vorn::format_helper("error reading %s: the OM reader ended with status %d on it",
                                          source.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  throw model_error(vorn::format_helper(
        "error reading %s: the OM reader %s", source.c_str(),
      WTERMSIG(status) == SIGALRM ? vorn::format_helper("ran for more than %u seconds on it", seconds).c_str()
                           : "stopped on it (the file is malformed)"));
}

// The trial read of OM data, into a scratch soup that is dropped; `read`
// hands the importer to OpenMesh's reader for a file or a stream.
void vet_om(const std::function<bool(SafeTriMeshImporter&, OpenMesh::IO::Options&)>& read, uint64_t bytes,
            const std::string& source) {
  trial_read_in_child(
      [&] {
        quiet_openmesh_logs quiet;
        vorn::TriMesh scratch;
        SafeTriMeshImporter importer(scratch, false);
        importer.repair_in_finish = false;
        limit_by_size(importer, bytes);
        OpenMesh::IO::Options opts;
        return read(importer, opts);
      },
      bytes, source);
}

void vet_om_file(const std::string& path, uint64_t bytes) {
  vet_om([&](SafeTriMeshImporter& importer,
             OpenMesh::IO::Options& opts) { return OpenMesh::IO::IOManager().read(path, importer, opts); },
         bytes, "file " + path);
}

bool is_om_format(const std::string& format) { return lower(format) == "om"; }

bool is_stl_extension(const std::string& ext) { return ext == "stl" || ext == "STL" || ext == "stlb" || ext == "stla"; }

void report_nonfinite(std::vector<mesh_error_p>& errs, size_t faces, const std::string& source) {
  if (!faces) return;
  post("%s: left out %zu faces with non-finite coordinates\n", source.c_str(), faces);
  errs.emplace_back(new nonfinite_error_t(faces));
}

// Drops the vertices with non-finite coordinates and their faces; returns
// how many faces went.
size_t strip_nonfinite(vorn::TriMesh& m) {
  size_t before = m.n_faces();
  if (m.remove_infinite_vertices() == 0) return 0;
  m.garbage_collection(true, true, true);
  return before - m.n_faces();
}

std::vector<triangle_t<3>> soup_triangles(const NonManifoldMesh& s) {
  std::vector<triangle_t<3>> out;
  out.reserve(s.faces.size());
  for (size_t i = 0; i < s.faces.size(); i++) {
    const NMFace& f = s.faces[i];
    out.emplace_back(s.points[size_t(f.vertices[0])], s.points[size_t(f.vertices[1])], s.points[size_t(f.vertices[2])]);
  }
  return out;
}

// Appends a repaired soup. An empty mesh is filled in place and emptied
// again on failure, which gives it back as it was (its properties stay
// requested); any other gets the soup only when the whole conversion
// succeeded.
void append_repaired(vorn::TriMesh& mesh, const NonManifoldMesh& soup, size_t edges) {
  if (mesh.n_vertices() == 0 && mesh.n_edges() == 0 && mesh.n_faces() == 0) {
    try {
      soup.add_to_trimesh(mesh, false, edges);
    } catch (...) {
      mesh.clean();
      throw;
    }
    return;
  }
  vorn::TriMesh part;
  soup.add_to_trimesh(part, false, edges);
  mesh.add_mesh(part);
}

// Welds the triangles, lists the defects, repairs and appends the result to
// `mesh`; faces with non-finite corners are left out and reported. A surface
// that is clean once welded (no defect, nothing to repair) goes into the
// mesh straight, and so does a repaired soup that came out closed; any
// other repaired soup is converted by append_repaired.
std::vector<mesh_error_p> repair_welded(vorn::TriMesh& mesh, welded_triangles welded, double zip_fraction, bool zip,
                                       const std::string& source, size_t skipped) {
  const size_t nonfinite = welded.nonfinite;
  std::vector<mesh_error_p> errs;
  // A surface whose only defects are holes, faces wound against their
  // neighbours or repeated faces is repaired on flat arrays, as the soup
  // would repair it (a clean one goes in as it is). The welded triangles
  // are spent when it takes the surface, and left when it does not.
  const bool straight = append_rewound_surface(mesh, std::move(welded), zip_fraction, errs);
  if (!straight) {
    errs.clear();
    NonManifoldMesh soup(welded, zip_fraction);
    welded = {};
    errs = soup.errors();
    soup.manifoldify(zip, false);
    size_t edges = soup.reduce_memory_footprint();
    // A repair that ends in a closed surface (the common case: some faces
    // turned, vertices split) goes into the mesh straight as well.
    welded_triangles repaired;
    repaired.points.reserve(soup.points.size());
    for (size_t i = 0; i < soup.points.size(); i++) repaired.points.push_back(soup.points[i]);
    repaired.corners.reserve(3 * soup.faces.size());
    for (size_t i = 0; i < soup.faces.size(); i++)
      for (int v : soup.faces[i].vertices) repaired.corners.push_back(v);
    if (!append_clean_surface(mesh, repaired)) append_repaired(mesh, soup, edges);
  }
  report_nonfinite(errs, skipped + nonfinite, source);
  return errs;
}

std::vector<mesh_error_p> repair_into(vorn::TriMesh& mesh, std::vector<triangle_t<3>> triangles, double weld_fraction,
                                      double zip_fraction, bool zip, const std::string& source = "stream") {
  welded_triangles welded = weld_triangles(triangles, weld_fraction);
  triangles = {};
  return repair_welded(mesh, std::move(welded), zip_fraction, zip, source, 0);
}

}  // namespace

std::vector<mesh_error_p> safe_read_mesh(vorn::TriMesh& mesh, const std::string& path, double weld_fraction,
                                         double zip_fraction, bool zip, bool, OpenMesh::IO::Options options) {
  // Nothing reaches the caller's mesh before the whole read succeeded
  // (repair_into appends last).
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw model_error(vorn::format_helper("error reading file %s: it is a directory", path.c_str()));
  std::vector<mesh_error_p> errs;
  if (is_stl_extension(extension(path))) {
    // The triangles are welded as they are read: the file's list is never held.
    std::unique_ptr<triangle_welder> welder = std::make_unique<triangle_welder>();
    const size_t skipped = stl_read_triangles(
        path, [&](size_t count) { welder = std::make_unique<triangle_welder>(count); },
        [&](const triangle_t<3>& t) { welder->add(t.p0, t.p1, t.p2); });
    errs = repair_welded(mesh, welder->finish(weld_fraction), zip_fraction, zip, path, skipped);
  } else {
    // The reader fills a soup (nothing it reports is lost); the soup's
    // triangles are then welded and repaired once, as on the STL road.
    quiet_openmesh_logs quiet;
    vorn::TriMesh scratch;
    SafeTriMeshImporter importer(scratch, zip);
    importer.repair_in_finish = false;
    limit_by_size(importer, file_bytes(path));
    std::unique_ptr<off_text_t> off;
    {
      std::ifstream in(path, std::ios::binary);
      if (lower(extension(path)) == "off" && !is_binary_off(in))
        off = std::make_unique<off_text_t>(check_off_faces(in, path));
      else
        precheck(in, lower(extension(path)), path, options.check(OpenMesh::IO::Options::ColorAlpha));
    }
    if (is_om_format(extension(path))) vet_om_file(path, file_bytes(path));
    OpenMesh::IO::Options opts = options;
    if (off)
      read_off_text(*off, importer, opts, path);
    else if (!OpenMesh::IO::IOManager().read(path, importer, opts))
      throw model_error(vorn::format_helper("error reading file %s", path.c_str()));
    if (importer.soup.n_vertices() == 0 && importer.soup.n_faces() == 0)
      throw model_error(vorn::format_helper("error reading file %s: no mesh data", path.c_str()));
    errs = repair_into(mesh, soup_triangles(importer.soup), weld_fraction, zip_fraction, zip, path);
  }
  return errs;
}

std::vector<mesh_error_p> safe_read_mesh(vorn::TriMesh& mesh, std::istream& in, const std::string& format,
                                         double weld_fraction, double zip_fraction, bool zip, bool,
                                         OpenMesh::IO::Options options) {
  quiet_openmesh_logs quiet;
  vorn::TriMesh scratch;
  SafeTriMeshImporter importer(scratch, zip);
  importer.repair_in_finish = false;
  limit_by_size(importer, stream_bytes(in));
  std::unique_ptr<off_text_t> off;
  if (lower(format) == "obj" || lower(format) == "off" || lower(format) == "ply") {
    auto start = in.tellg();
    if (start < 0)
      throw std::runtime_error("safe_read_mesh: an OBJ, OFF or PLY stream must be seekable (it is checked before reading)");
    if (lower(format) == "off" && !is_binary_off(in)) {
      off = std::make_unique<off_text_t>(check_off_faces(in, "stream"));
    } else {
      precheck(in, lower(format), "stream", options.check(OpenMesh::IO::Options::ColorAlpha));
      in.clear();
      in.seekg(start);
      if (lower(format) == "off") show_off_header(in);
    }
  }
  if (is_om_format(format)) {
    auto start = in.tellg();
    if (start < 0) throw std::runtime_error("safe_read_mesh: an OM stream must be seekable (it is read on trial first)");
    const uint64_t bytes = stream_bytes(in);
    vet_om([&](SafeTriMeshImporter& trial,
               OpenMesh::IO::Options& opts) { return OpenMesh::IO::IOManager().read(in, "om", trial, opts); },
           bytes, "a mesh stream of format om");
    // The child shared the file offset of a file-backed stream.
    in.clear();
    in.seekg(start);
  }
  OpenMesh::IO::Options opts = options;
  if (off) read_off_text(*off, importer, opts, "stream");
  if ((!off && !OpenMesh::IO::IOManager().read(in, format, importer, opts)) ||
      (importer.soup.n_vertices() == 0 && importer.soup.n_faces() == 0))
    throw model_error(vorn::format_helper("error reading a mesh stream of format %s", format.c_str()));
  return repair_into(mesh, soup_triangles(importer.soup), weld_fraction, zip_fraction, zip);
}

bool read_mesh(vorn::TriMesh& mesh, const std::string& path, OpenMesh::IO::Options options) {
  // The importer inserts into a copy, which replaces the caller's mesh only
  // after a successful read.
  vorn::Ref<vorn::TriMesh> scratch = mesh.copy();
  {
    TriMeshImporter importer(*scratch);
    limit_by_size(importer, file_bytes(path));
    try {
      std::ifstream in(path, std::ios::binary);
      if (lower(extension(path)) == "off" && !is_binary_off(in)) {
        // Text OFF from its cleaned text, as safe_read_mesh reads it.
        if (!read_off_stream(check_off_faces(in, path), importer, options)) return false;
      } else {
        precheck(in, lower(extension(path)), path, options.check(OpenMesh::IO::Options::ColorAlpha));
        if (is_om_format(extension(path))) vet_om_file(path, file_bytes(path));
        if (!OpenMesh::IO::IOManager().read(path, importer, options)) return false;
      }
    } catch (const std::runtime_error& e) {
      post("read_mesh: %s: %s\n", path.c_str(), e.what());
      return false;
    }
  }
  if (scratch->n_vertices() == mesh.n_vertices() && scratch->n_faces() == mesh.n_faces()) return false;  // no data
  size_t skipped = strip_nonfinite(*scratch);
  if (skipped) post("%s: left out %zu faces with non-finite coordinates\n", path.c_str(), skipped);
  mesh = *scratch;
  return true;
}

void write_mesh(const std::string& path, const vorn::TriMesh& mesh) {
  // Restores omlog's switch when it was off, also when writing throws.
  struct keep_log_off {
    bool was_enabled = omlog().is_enabled();
    ~keep_log_off() {
      if (!was_enabled) omlog().disable();
    }
  } guard;
  OpenMesh::IO::Options options;
  if (mesh.has_vertex_colors() && mesh.n_vertices() > 0) options += OpenMesh::IO::Options::VertexColor;
  if (mesh.has_face_colors() && mesh.n_faces() > 0) options += OpenMesh::IO::Options::FaceColor;
  OpenMesh::IO::ExporterT<vorn::TriMesh> exporter(mesh);
  bool ok = OpenMesh::IO::IOManager().write(path, exporter, options);
  if (!ok && !options.is_empty()) {
    // Formats without colours (STL) refuse the colour bits: write the shape.
    ok = OpenMesh::IO::IOManager().write(path, exporter, OpenMesh::IO::Options());
    if (ok) post("write_mesh: '%s' was written without colours; the format cannot hold them\n", path.c_str());
  }
  if (!ok) throw output_error(vorn::format_helper("write_mesh: failed to write mesh to file '%s'", path.c_str()));
}

}  // namespace plyvex
