// Command-line text form of a prop_manager: "-name value" words read into
// the props, and the props written back as one POSIX shell command line.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "fab/base/console.h"
#include "fab/base/exceptions.h"
#include "fab/base/props.h"
#include "vorn/format.h"

namespace plyvex {

namespace {

using vorn::Vec2;
using vorn::Vec3;
using pair_list = std::vector<std::pair<std::string, double> >;

// Characters that no POSIX shell treats specially anywhere in a word other
// than the command name; a word made only of these is written unquoted.
bool is_plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (unsigned char c : word) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("_.,+-/:=@%", c) != nullptr;
    if (!plain || c == '\0') return false;
  }
  return true;
}

std::string shell_word(const std::string& word) {
  return is_plain_word(word) ? word : get_escaped(word.c_str());
}

// An int as strtol reads it with base 0, nothing left over, within int range.
bool read_int(const char* text, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// The leading decimal int of a component (leading white space skipped, the
// rest ignored); false when no number starts it or it leaves the int range.
bool read_leading_int(const std::string& text, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// A double that strtod reads whole from a non-empty text.
bool read_whole_double(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text != '\0' && end != text && *end == '\0';
}

bool read_bool(const char* text, bool& out) {
  if (!std::strcmp(text, "true") || !std::strcmp(text, "1")) {
    out = true;
    return true;
  }
  if (!std::strcmp(text, "false") || !std::strcmp(text, "0")) {
    out = false;
    return true;
  }
  return false;
}

// The ten readable kinds, in the order a prop's class is tried.
enum class kind { int_, bool_, double_, string_, vec2, vec3, doubles, vec2s, ints, pairs, other };

kind kind_of(base_prop* p) {
  if (dynamic_cast<prop_t<int>*>(p)) return kind::int_;
  if (dynamic_cast<prop_t<bool>*>(p)) return kind::bool_;
  if (dynamic_cast<prop_t<double>*>(p)) return kind::double_;
  if (dynamic_cast<prop_t<std::string>*>(p)) return kind::string_;
  if (dynamic_cast<prop_t<Vec2>*>(p)) return kind::vec2;
  if (dynamic_cast<prop_t<Vec3>*>(p)) return kind::vec3;
  if (dynamic_cast<prop_t<std::vector<double> >*>(p)) return kind::doubles;
  if (dynamic_cast<prop_t<std::vector<Vec2> >*>(p)) return kind::vec2s;
  if (dynamic_cast<prop_t<std::vector<int> >*>(p)) return kind::ints;
  if (dynamic_cast<prop_t<pair_list>*>(p)) return kind::pairs;
  return kind::other;
}

[[noreturn]] void refuse(const char* format, const char* word, const char* value) {
  throw argument_error(vorn::format_helper(format, word, value));
}

// Components x, y(, z) of a vector word; false unless there are exactly d
// components, each read whole.
template <class V>
bool read_vector(const std::vector<std::string>& parts, V& out) {
  if (static_cast<int>(parts.size()) != V::size()) return false;
  for (int i = 0; i < V::size(); i++)
    if (!read_whole_double(parts[i].c_str(), out[i])) return false;
  return true;
}

// Stores a value read from the command line, checked when the manager asks.
template <class T>
void store(prop_manager& m, const char* name, const T& value) {
  if (m.check_values) m.set_checked<T>(name, value);
  else m.set_prop<T>(name, value);
}

// Reads value word v for the prop named n (given as word w) and stores it.
void read_value(prop_manager& m, base_prop* p, const std::string& n, const char* w, const char* v) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, v, boost::algorithm::is_any_of(","));
  const char* name = n.c_str();
  switch (kind_of(p)) {
    case kind::int_: {
      int x = 0;
      if (!read_int(v, x)) refuse("int expected for argument of '%s', got '%s'", w, v);
      store<int>(m, name, x);
      return;
    }
    case kind::bool_: {
      bool x = false;
      if (!read_bool(v, x)) refuse("bool expected for argument of '%s', got '%s'", w, v);
      store<bool>(m, name, x);
      return;
    }
    case kind::double_: {
      double x = 0;
      if (!read_whole_double(v, x)) refuse("float expected for argument of '%s', got '%s'", w, v);
      store<double>(m, name, x);
      p->is_auto = false;
      return;
    }
    case kind::string_:
      store<std::string>(m, name, v);
      return;
    case kind::vec2: {
      Vec2 x;
      if (!read_vector(parts, x)) refuse("2D vector expected for argument of '%s', got '%s'", w, v);
      store<Vec2>(m, name, x);
      return;
    }
    case kind::vec3: {
      Vec3 x;
      if (!read_vector(parts, x)) refuse("3D vector expected for argument of '%s', got '%s'", w, v);
      store<Vec3>(m, name, x);
      return;
    }
    case kind::doubles: {
      std::vector<double> x;
      for (const std::string& c : parts) {
        char* end = nullptr;
        x.push_back(std::strtod(c.c_str(), &end));  // an empty component reads as 0
        if (*end != '\0') refuse("list of doubles expected for argument of '%s', got '%s'", w, v);
      }
      store<std::vector<double> >(m, name, x);
      return;
    }
    case kind::vec2s: {
      if (parts.size() % 2 != 0)
        throw argument_error(vorn::format_helper(
            "expected vector of 2D vectors for agument of '%s', got odd number of components (%zu)", w, parts.size()));
      std::vector<Vec2> x(parts.size() / 2);
      for (size_t i = 0; i < parts.size(); i++)
        if (!read_whole_double(parts[i].c_str(), x[i / 2][static_cast<int>(i % 2)]))
          refuse("expected vector of 2D vectors for agument of '%s', got non-float component '%s'", w,
                 parts[i].c_str());
      store<std::vector<Vec2> >(m, name, x);
      return;
    }
    case kind::ints: {
      std::vector<int> x;
      for (const std::string& c : parts) {
        int e = 0;
        if (!read_leading_int(c, e)) refuse("list of ints expected for argument of '%s', got '%s'", w, v);
        x.push_back(e);
      }
      store<std::vector<int> >(m, name, x);
      return;
    }
    case kind::pairs: {
      pair_list x;
      for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const char* number = parts[i + 1].c_str();
        char* end = nullptr;
        double d = std::strtod(number, &end);
        if (end == number) refuse("numeric value expected for argument of '%s', got '%s'", w, v);
        x.emplace_back(parts[i], d);
      }
      store<pair_list>(m, name, x);
      return;
    }
    case kind::other:
      break;
  }
  throw settings_error(vorn::format_helper("don't know how to parse properties of type %s", p->type()));
}

template <class T>
std::string joined(const std::vector<T>& list, std::string (*element)(const T&)) {
  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    if (i) out += ",";
    out += element(list[i]);
  }
  return out;
}

std::string number(const double& x) { return vorn::format_helper("%.17g", x); }
std::string integer(const int& x) { return vorn::format_helper("%d", x); }
std::string point(const Vec2& x) { return vorn::format_helper("%.17g,%.17g", x.x, x.y); }
std::string named_number(const std::pair<std::string, double>& x) { return x.first + "," + number(x.second); }

// The value of prop p (named n) as one shell word; an empty list as nothing.
std::string written_value(const prop_manager& m, base_prop* p, const char* n) {
  switch (kind_of(p)) {
    case kind::int_:
      return integer(m.get_value_of<int>(n));
    case kind::bool_:
      return integer(m.get_value_of<bool>(n) ? 1 : 0);
    case kind::double_:
      return shell_word(number(m.get_value_of<double>(n)));
    case kind::string_:
      return get_escaped(m.get_value_of<std::string>(n).c_str());
    case kind::vec2:
      return shell_word(point(m.get_value_of<Vec2>(n)));
    case kind::vec3: {
      const Vec3& x = m.get_value_of<Vec3>(n);
      return shell_word(vorn::format_helper("%.17g,%.17g,%.17g", x.x, x.y, x.z));
    }
    case kind::doubles: {
      const auto& list = m.get_value_of<std::vector<double> >(n);
      return list.empty() ? std::string() : shell_word(joined(list, number));
    }
    case kind::vec2s: {
      const auto& list = m.get_value_of<std::vector<Vec2> >(n);
      return list.empty() ? std::string() : shell_word(joined(list, point));
    }
    case kind::ints: {
      const auto& list = m.get_value_of<std::vector<int> >(n);
      return list.empty() ? std::string() : shell_word(joined(list, integer));
    }
    case kind::pairs:
      // A single empty component reads back as the empty list.
      return shell_word(joined(m.get_value_of<pair_list>(n), named_number));
    case kind::other:
      break;
  }
  throw std::runtime_error(vorn::format_helper("prop_manager::get_props_as_string: unknown prop type %s", p->type()));
}

}  // namespace

argument_error::argument_error(const std::string& message) : std::runtime_error(message) {}

argument_error::~argument_error() = default;

exit_status argument_error::host_status() const noexcept { return exit_status::usage; }

std::string get_escaped(const char* text) {
  if (!text) throw std::runtime_error("get_escaped: null text");
  std::string out = "'";
  for (const char* c = text; *c; c++) {
    if (*c == '\'')
      out += "'\"'\"'";
    else
      out += *c;
  }
  out += "'";
  return out;
}

int prop_manager::parse_args(word_iterator& begin, word_iterator& end) {
  int count = 0;
  while (begin != end) count += parse_arg(begin, end);
  return count;
}

int prop_manager::parse_arg(word_iterator& begin, word_iterator& end) {
  const char* w = *begin;
  if (!w) throw argument_error("null argument");
  if (*w == '\0') throw argument_error("empty (zero size) argument");
  if (w[0] != '-') {
    post_text(stream_text("incorrect delimiter : '", w[0], "' ; use '-'\n"));
    ++begin;
    return 0;
  }
  if (w[1] == '\0') {
    post_text("no argument found\n");
    ++begin;
    return 0;
  }
  std::string n = w + 1;
  for (char& c : n)
    if (c == '-') c = '_';
  ++begin;

  auto found = props.find(n);
  if (found == props.end()) {
    if (!std::strncmp(w + 1, "psn", 3)) {
      post_text("process id received as argument from launch services; ignoring.\n");
      return 0;
    }
    if (check_values) require<int>(n.c_str());  // throws property_error: unknown property
    throw argument_error(vorn::format_helper("'%s' does not name an installed property", w));
  }
  base_prop* p = found->second.get();
  bool is_bool = dynamic_cast<prop_t<bool>*>(p) != nullptr;

  if (begin == end || (is_bool && *begin && (*begin)[0] == '-')) {
    if (!is_bool) throw argument_error(vorn::format_helper("argument required for '%s'", w));
    args[n] = "true";
    store<bool>(*this, n.c_str(), true);
    return 1;
  }
  const char* v = *begin;
  if (!v) throw argument_error(vorn::format_helper("argument required for '%s'", w));
  args[n] = v;
  read_value(*this, p, n, w, v);
  ++begin;
  return 1;
}

std::string prop_manager::get_props_as_string(bool all) const {
  std::string out = get_escaped(get_value_of<std::string>("program_name").c_str());
  for (const auto& [name, p] : props) {
    if (!all && p->is_default()) continue;
    // An empty list has no text a reader takes for it (an empty word is
    // dropped by the shell, and the next word would be read as the value):
    // it is left out, which a reader whose default is empty reads alike.
    const std::string value = written_value(*this, p.get(), name.c_str());
    if (value.empty()) continue;
    out += ' ';
    out += shell_word("-" + name);
    out += ' ';
    out += value;
  }
  return out;
}

}  // namespace plyvex
