// libFuzzer target: the property command line. The input, split at NUL
// bytes, is read as "-name value" words into a manager holding one property
// of every kind; whatever was set is then written as a command line, split
// back into words (as a POSIX shell would), read into a fresh manager and
// written again. The two lines must be equal: every value survives the
// round trip. Bad words must end in a std::exception, never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "fab/base/props.h"

namespace {

using pair_list = std::vector<std::pair<std::string, double>>;

void install(plyvex::prop_manager& m) {
  m.add_prop<std::string>("program_name", "prog", false);
  m.add_prop<int>("count", 1, true);
  m.add_prop<bool>("flag", false, true);
  m.add_prop<double>("depth", 0.5, true)->is_auto = true;
  m.add_prop<std::string>("label", "", true);
  m.add_enum_prop("mode", {"plain", "with blank", "it's", "-dash"}, "plain", true);
  m.add_prop<vorn::Vec2>("origin", vorn::Vec2(0, 0), true);
  m.add_prop<vorn::Vec3>("axis", vorn::Vec3(0, 0, 1), true);
  m.add_prop<std::vector<double>>("steps", {1}, true);
  m.add_prop<std::vector<vorn::Vec2>>("outline", {}, true);
  m.add_prop<std::vector<int>>("ids", {}, true);
  m.add_prop<pair_list>("weights", {}, true);
}

// The words of a line as the writer quotes them: plain characters, '...'
// (nothing special inside) and "..." (the writer puts only a ' there).
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'' || c == '"') {
      const size_t close = line.find(c, i + 1);
      if (close == std::string::npos) std::abort();  // the writer left a quote open
      word += line.substr(i + 1, close - i - 1);
      in_word = true;
      i = close;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

void read_words(plyvex::prop_manager& m, const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  auto begin = argv.begin(), end = argv.end();
  m.parse_args(begin, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= 64; i++) {
    if (data[i] == 0) words.emplace_back();
    else words.back() += char(data[i]);
  }
  plyvex::prop_manager source;
  install(source);
  std::fflush(stdout);
  try {
    read_words(source, words);
  } catch (const std::exception&) {
    // What was set before the bad word stays and is written below.
  }
  const std::string line = source.get_props_as_string(true);
  std::vector<std::string> back = shell_words(line);
  if (back.empty()) std::abort();
  back.erase(back.begin());  // the program name
  plyvex::prop_manager target;
  install(target);
  try {
    read_words(target, back);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the written line does not read back: %s\n%s\n", e.what(), line.c_str());
    std::abort();
  }
  if (target.get_props_as_string(true) != line) {
    std::fprintf(stderr, "the values changed on the way:\n%s\n%s\n", line.c_str(),
                 target.get_props_as_string(true).c_str());
    std::abort();
  }
  return 0;
}
