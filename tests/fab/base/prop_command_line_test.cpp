/*
 * Checks how prop_manager writes its props as a shell command line and how it reads such arguments
 * back. The round-trip tests fill a manager through install, write it with get_props_as_string,
 * let a real shell split the line, parse the words into a second manager and compare the two.
 * Separate tests pin the exact text written and the result of single parse_arg calls, including
 * their errors, printed output and iterator position. Because writer and reader are checked
 * against each other as well as alone, a change to quoting or number format on one side shows up
 * here.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "fab/base/props.h"

// POSIX leaves this declaration to the program. shell_words hands it to the child so that the
// shell runs in the same environment as the test.
extern char** environ;

using namespace plyvex;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vorn::Vec2;
using vorn::Vec3;
using pair_list = std::vector<std::pair<std::string, double> >;

namespace {

// The words a real POSIX shell makes of `line` as the arguments of a command.
std::vector<std::string> shell_words(const std::string& line) {
  int fd[2];
  if (pipe(fd) != 0) throw std::runtime_error("pipe failed");
  // In the child the pipe's write end becomes standard output. The two original descriptors are
  // then closed, so that descriptor 1 is the child's only hold on the pipe.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd[1], 1);
  posix_spawn_file_actions_addclose(&actions, fd[0]);
  posix_spawn_file_actions_addclose(&actions, fd[1]);
  // printf repeats its format for every argument, so each word comes out followed by a zero byte.
  // No argument can contain that byte, so blanks, newlines and empty words stay distinguishable.
  // The words of `line` are arguments and not the format, so a "%s" among them is printed as it
  // stands.
  std::string command = "printf '%s\\0' " + line;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading. Otherwise read would never report end of
  // file and the loop would hang.
  close(fd[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fd[0]);
  int status = 0;
  // Waiting comes after the output has been drained, since a child blocked on a full pipe would
  // never exit. Without a successful spawn there is no child to wait for.
  if (rc == 0) waitpid(pid, &status, 0);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("shell failed: " + line);
  std::vector<std::string> words;
  size_t start = 0;
  // A word ends at its zero byte, so two in a row give an empty word. For example, "a", zero, zero
  // yields "a" and "".
  for (size_t i = 0; i < out.size(); i++)
    if (out[i] == '\0') {
      words.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  return words;
}

// One prop of every readable kind, plus the program name.
void install(prop_manager& m) {
  // The last argument says whether a change of value is recorded in `changed`. It is false for
  // program_name alone, and expect_round_trip relies on that.
  m.add_prop<std::string>("program_name", "prog", false);
  m.add_prop<int>("count", 1, true);
  m.add_prop<bool>("flag", false, true);
  m.add_prop<bool>("on", true, true);
  // Starts out automatic so that the round trip can see that reading a value turns this off.
  m.add_prop<double>("depth", 0.5, true)->is_auto = true;
  m.add_prop<std::string>("label", "", true);
  // Besides a plain word, the choices hold a blank, a quote and a leading dash, which are the
  // cases that quoting and argument reading must get through.
  m.add_enum_prop("mode", {"plain", "with blank", "it's", "-dash"}, "plain", true);
  m.add_prop<Vec2>("origin", Vec2(0, 0), true);
  m.add_prop<Vec3>("axis", Vec3(0, 0, 1), true);
  m.add_prop<std::vector<double> >("steps", {1}, true);
  m.add_prop<std::vector<Vec2> >("outline", {}, true);
  m.add_prop<std::vector<int> >("ids", {}, true);
  m.add_prop<pair_list>("weights", {}, true);
  // Setting up the props must not count as a change, so that later entries in `changed` come from
  // parsing or set_prop.
  m.clear_changed();
}

// Equality that counts a NaN equal to a NaN and tells -0 from 0.
bool same(double x, double y) {
  return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
}
bool same(int x, int y) { return x == y; }
bool same(bool x, bool y) { return x == y; }
bool same(const std::string& x, const std::string& y) { return x == y; }
// Goes through the double overload for each component, because plain == would call two vectors
// with a NaN in the same place different.
template <int d>
bool same(const vorn::Vector<double, d>& x, const vorn::Vector<double, d>& y) {
  for (int i = 0; i < d; i++)
    if (!same(x[i], y[i])) return false;
  return true;
}
bool same(const std::pair<std::string, double>& x, const std::pair<std::string, double>& y) {
  return x.first == y.first && same(x.second, y.second);
}
// The overloads for elements must be declared before this template. Lookup by argument type
// searches std and vorn, not this unnamed namespace, so a later overload for pairs or vectors
// would not be found.
template <class T>
bool same(const std::vector<T>& x, const std::vector<T>& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); i++)
    if (!same(x[i], y[i])) return false;
  return true;
}

// Compares every prop of `install` between two managers.
void expect_same_values(const prop_manager& a, const prop_manager& b) {
  // The lambda hides the functions of the same name, hence the `::` in its body. Its type
  // parameter cannot be deduced from the name argument, so the calls below spell out operator().
  auto same = [&]<class T>(const char* name) {
    EXPECT_TRUE(::same(a.get_value_of<T>(name), b.get_value_of<T>(name))) << name;
  };
  // This list must be kept in step with install: a prop added there but not here would go
  // uncompared. The enum prop "mode" is read as a string.
  same.operator()<std::string>("program_name");
  same.operator()<int>("count");
  same.operator()<bool>("flag");
  same.operator()<bool>("on");
  same.operator()<double>("depth");
  same.operator()<std::string>("label");
  same.operator()<std::string>("mode");
  same.operator()<Vec2>("origin");
  same.operator()<Vec3>("axis");
  same.operator()<std::vector<double> >("steps");
  same.operator()<std::vector<Vec2> >("outline");
  same.operator()<std::vector<int> >("ids");
  same.operator()<pair_list>("weights");
}

// Writes `source`, splits the line with the shell, reads it into a fresh
// manager and checks that every value, count, text and flag came back.
void expect_round_trip(prop_manager& source, bool all) {
  std::string line = source.get_props_as_string(all);
  SCOPED_TRACE(line);
  std::vector<std::string> words = shell_words(line);
  // Must stop here on failure, since words[0] is read next. ASSERT leaves this function only, not
  // the calling test.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], source.get_value_of<std::string>("program_name"));

  // The number of props expected on the line: all of them, or just those away from their default.
  // With `all`, the caller must fill outline and ids first, because empty ones are not written and
  // the count would be too high.
  size_t written = 0;
  for (const auto& entry : source.props) written += all || !entry.second->is_default();

  prop_manager target;
  install(target);
  // Holds pointers into `words`, which must stay unchanged while they are in use. The loop starts
  // at 1 because word 0 is the program name and not an argument.
  std::vector<const char*> argv;
  for (size_t i = 1; i < words.size(); i++) argv.push_back(words[i].c_str());
  auto begin = argv.begin(), end = argv.end();
  // parse_args advances `begin` itself, so the two checks together show that each prop was counted
  // and no word was left over.
  EXPECT_EQ(target.parse_args(begin, end), static_cast<int>(written));
  EXPECT_TRUE(begin == end);
  // program_name is compared as well, although word 0 was skipped: when it differs from its
  // default it is also written as an ordinary -program_name argument.
  expect_same_values(source, target);
  for (const auto& [name, p] : source.props) {
    if (!all && p->is_default()) continue;
    SCOPED_TRACE(name);
    // The reader keeps the text of each argument under its prop's name, even when the value equals
    // the default.
    EXPECT_TRUE(target.args.count(name));
    // An explicit value ends the automatic state that install gave this prop.
    if (name == "depth") {
      EXPECT_FALSE(target.props.at(name)->is_auto);
    }
    bool emitting = name != "program_name";
    // The target began at its defaults, so a value away from the default means that parsing
    // changed it. Only then must an emitting prop appear in `changed`; with `all`, many arguments
    // merely repeat the default.
    bool differs = !target.props.at(name)->is_default();
    if (emitting && differs) {
      EXPECT_TRUE(target.changed.count(name));
    }
  }
}

}  // namespace

TEST(CommandLine, RoundTripThroughTheShell) {
  struct row {
    const char* name;
    std::function<void(prop_manager&)> set;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double huge = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const row rows[] = {
      {"plain values",
       [](prop_manager& m) {
         // All twelve props other than program_name leave their defaults, so parse_args must
         // report 12.
         m.set_prop<int>("count", 7);
         m.set_prop<bool>("flag", true);
         m.set_prop<bool>("on", false);
         m.set_prop<double>("depth", 0.1);
         m.set_prop<std::string>("label", "abc");
         m.set_prop<std::string>("mode", "with blank");
         m.set_prop<Vec2>("origin", Vec2(1.25, 2));
         m.set_prop<Vec3>("axis", Vec3(0.1, 0.2, 0.3));
         // One third has no short decimal form. It comes back equal only if enough digits are
         // written, and 17 significant digits are enough for any double.
         m.set_prop<std::vector<double> >("steps", {1.0 / 3, 2, 1e-9});
         m.set_prop<std::vector<Vec2> >("outline", {Vec2(0, 0), Vec2(1, 0.5)});
         m.set_prop<std::vector<int> >("ids", {4, 5, 6});
         m.set_prop<pair_list>("weights", {{"a", 1}, {"b_2", 0.75}});
       }},
      {"quotes and blanks",
       [](prop_manager& m) {
         // The quote character is also the one the writer wraps text in, so each of these has to
         // be closed, inserted and reopened.
         m.set_prop<std::string>("program_name", "my prog's \"tool\"");
         m.set_prop<std::string>("label", "it's a \"test\"  with\tblanks\nand lines '");
         m.set_prop<std::string>("mode", "it's");
         // A pair's name may be empty. The list's text is then "two words,1,it's,2,,3", and the
         // gap before the last number has to read back as an empty name.
         m.set_prop<pair_list>("weights", {{"two words", 1}, {"it's", 2}, {"", 3}});
       }},
      {"shell metacharacters",
       [](prop_manager& m) {
         // An unquoted line would make the shell run the echo and hand back its output, so the
         // comparison would fail.
         m.set_prop<std::string>("program_name", "$(echo INJECTED)");
         m.set_prop<std::string>("label", "`echo X`; echo Y | cat & > /dev/null < x * ? ~ # ! \\ $HOME ${X} %s");
         m.set_prop<pair_list>("weights", {{"$(echo Z);*", 1}, {"~", -2}});
       }},
      {"leading dashes and negatives",
       [](prop_manager& m) {
         // A value that looks like an argument name must still be taken as the value of the name
         // before it, for text, numbers and lists alike.
         m.set_prop<std::string>("label", "-x");
         m.set_prop<std::string>("mode", "-dash");
         m.set_prop<int>("count", -5);
         m.set_prop<double>("depth", -1e-300);
         m.set_prop<Vec2>("origin", Vec2(-1, -2));
         m.set_prop<std::vector<int> >("ids", {-1});
         m.set_prop<std::vector<double> >("steps", {-3});
         m.set_prop<pair_list>("weights", {{"-n", -1}});
       }},
      {"extreme numbers",
       [=](prop_manager& m) {
         // Covers the ends of the int and double ranges, infinities, negative zero and NaN. The
         // last two are why the comparison uses `same` and not ==.
         m.set_prop<int>("count", std::numeric_limits<int>::min());
         m.set_prop<double>("depth", tiny);
         m.set_prop<Vec2>("origin", Vec2(huge, -inf));
         m.set_prop<Vec3>("axis", Vec3(inf, -0.0, 1e308));
         m.set_prop<std::vector<double> >("steps", {std::nan(""), 0.30000000000000004});
         m.set_prop<std::vector<int> >("ids", {std::numeric_limits<int>::max()});
       }},
      {"Latin-1 bytes", [](prop_manager& m) {
         // Bytes above 127 that do not form valid UTF-8. They must pass through quoting, shell and
         // reader unaltered.
         m.set_prop<std::string>("label", "m\xb2 at 5\xa7");
         m.set_prop<pair_list>("weights", {{"\xe9t\xe9", 1}});
       }},
  };
  // Each row starts from a new manager, so a value set by one row cannot leak into the next.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    prop_manager m;
    install(m);
    r.set(m);
    expect_round_trip(m, false);
  }
}

TEST(CommandLine, RoundTripOfEveryPropWithAll) {
  prop_manager m;
  install(m);
  // These two lists are filled because empty ones would be left out. With them all 13 props are on
  // the line, which is the count expect_round_trip requires.
  m.set_prop<std::vector<Vec2> >("outline", {Vec2(1, 2)});
  m.set_prop<std::vector<int> >("ids", {0});
  // weights stays empty: the empty list of pairs reads back too.
  expect_round_trip(m, true);
}

// Empty lists (outline and ids here) are left out of the line: written as
// empty words they vanished in the shell and the next word was read as the
// list.
TEST(CommandLine, EmptyListsLeaveTheLineReadable) {
  prop_manager m;
  install(m);
  // count moves off its default so that the comparison below also shows that a changed value
  // arrives.
  m.set_prop<int>("count", 7);
  const std::string line = m.get_props_as_string(true);
  EXPECT_EQ(line.find("-outline"), std::string::npos) << line;
  EXPECT_EQ(line.find("-ids"), std::string::npos) << line;
  std::vector<std::string> words = shell_words(line);
  prop_manager target;
  install(target);
  std::vector<const char*> argv;
  for (size_t i = 1; i < words.size(); i++) argv.push_back(words[i].c_str());
  auto begin = argv.begin(), end = argv.end();
  // expect_round_trip cannot be used here: with `all` it would expect 13 arguments, but outline
  // and ids are missing. The target still matches, because its own two lists start out empty.
  EXPECT_NO_THROW(target.parse_args(begin, end));
  expect_same_values(m, target);
}

TEST(CommandLine, SeededRandomRoundTrips) {
  // A fixed seed starts the generator at the same point in each run, so a failing round can be
  // repeated.
  boost::random::mt19937 gen(20261217u);
  // Bytes start at 1 because a zero byte would end a C string and could not be passed as part of
  // an argument. A length of 0 brings in empty strings.
  boost::random::uniform_int_distribution<int> byte(1, 255), length(0, 12), any_int(INT32_MIN, INT32_MAX);
  boost::random::uniform_int_distribution<unsigned long long> bits(0, ~0ull);
  auto text = [&](bool allow_comma) {
    std::string s;
    for (int n = length(gen); n > 0; n--) {
      char c = static_cast<char>(byte(gen));
      // Lists of pairs are split at commas, so a comma inside a pair's name could not be read
      // back. Other text may contain it.
      if (c == ',' && !allow_comma) c = ';';
      s += c;
    }
    return s;
  };
  // Any 64-bit pattern is used as a double, so NaNs, infinities and denormals can turn up. memcpy
  // copies the bits without breaking the aliasing rules.
  auto number = [&] {
    double d;
    unsigned long long b = bits(gen);
    std::memcpy(&d, &b, sizeof d);
    return d;
  };
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    prop_manager m;
    install(m);
    m.set_prop<std::string>("program_name", text(true));
    m.set_prop<std::string>("label", text(true));
    m.set_prop<int>("count", any_int(gen));
    m.set_prop<double>("depth", number());
    m.set_prop<Vec3>("axis", Vec3(number(), number(), number()));
    m.set_prop<std::vector<double> >("steps", {number(), number()});
    // Only the names of pairs exclude commas; program_name and label above accept them.
    m.set_prop<pair_list>("weights", {{text(false), number()}, {text(false), number()}});
    expect_round_trip(m, false);
  }
}

TEST(CommandLine, WriterTexts) {
  prop_manager m;
  m.add_prop<std::string>("program_name", "prog", false);
  m.add_prop<int>("a", 0, false);
  m.add_prop<std::string>("b", "", false);
  // Word 0 is the quoted program name. It is not repeated as an argument here, because it is at
  // its default, like a and b.
  EXPECT_EQ(m.get_props_as_string(false), "'prog'");
  m.set_prop<int>("a", 3);
  m.set_prop<std::string>("b", "x y");
  EXPECT_EQ(m.get_props_as_string(false), "'prog' -a 3 -b 'x y'");

  // With `all`, defaults are written too, and props come out in order of name and not of
  // insertion: q and r are added last but stand before v.
  prop_manager all;
  all.add_prop<std::string>("program_name", "p", false);
  all.add_prop<bool>("b", true, false);
  all.add_prop<bool>("c", false, false);
  all.add_prop<double>("d", 0.1, false);
  all.add_enum_prop("e", {"a"}, "a", false);
  all.add_prop<int>("i", -2, false);
  all.add_prop<std::vector<int> >("l", {1, 2}, false);
  all.add_prop<Vec2>("v", Vec2(0.5, -1), false);
  all.add_prop<Vec3>("w", Vec3(1, 2, 3), false);
  all.add_prop<std::vector<double> >("x", {}, false);
  all.add_prop<std::vector<Vec2> >("y", {Vec2(1, 2), Vec2(3, 4)}, false);
  all.add_prop<pair_list>("z", {{"a", 1}, {"b", 0.25}}, false);
  all.add_prop<std::string>("q", "a'b", false);
  all.add_prop<std::string>("r", "", false);
  // Bools are written as 1 or 0, and 0.1 with 17 significant digits. Text and enum values are
  // quoted even when that is not needed, so an empty string stays a word of its own. The points
  // (1,2) and (3,4) flatten to 1,2,3,4.
  EXPECT_EQ(all.get_props_as_string(true),
            "'p' -b 1 -c 0 -d 0.10000000000000001 -e 'a' -i -2 -l 1,2 -program_name 'p' -q 'a'\"'\"'b' -r '' "
            "-v 0.5,-1 -w 1,2,3 -y 1,2,3,4 -z a,1,b,0.25");  // the empty list -x is left out

  // Nothing can be escaped inside single quotes, so the text is closed after a, a quote in double
  // quotes follows, and a new quoted part holds b. The shell joins the three pieces into one word.
  EXPECT_EQ(get_escaped("a'b"), "'a'\"'\"'b'");
  EXPECT_EQ(get_escaped(""), "''");
  EXPECT_THROW(get_escaped(nullptr), std::runtime_error);
}

TEST(CommandLine, WriterQuotesWordsTheShellWouldSplit) {
  prop_manager m;
  m.add_prop<std::string>("program_name", "p", false);
  m.add_prop<pair_list>("pairs", {}, false);
  m.add_prop<int>("two words", 0, false);
  // Names and pair lists are quoted only when they hold something the shell would act on: here a
  // blank and a dollar sign, while a list such as a,1,b,0.25 stays bare. The quotes around a name
  // take in its dash.
  m.set_prop<pair_list>("pairs", {{"x y", 1}, {"$z", 2}});
  m.set_prop<int>("two words", 4);
  EXPECT_EQ(m.get_props_as_string(false), "'p' -pairs 'x y,1,$z,2' '-two words' 4");
  // An empty list of pairs is written as '' and not dropped like other empty lists. The two quotes
  // keep it as a word, which reads back as no pairs.
  m.set_prop<pair_list>("pairs", {});
  m.set_prop<int>("two words", 0);
  EXPECT_EQ(m.get_props_as_string(true), "'p' -pairs '' -program_name 'p' '-two words' 0");
}

TEST(CommandLine, WriterFailures) {
  prop_manager m;
  m.add_prop<int>("n", 1, false);
  // With no program_name installed, the writer prints the lookup error, puts '' in its place and
  // carries on. The lookup must not create the prop as a side effect.
  CaptureStdout();
  std::string line = m.get_props_as_string(true);
  EXPECT_EQ(GetCapturedStdout(),
            "Exception caught in prop_manager::get_value_of(program_name): prop_manager::get_prop: property "
            "'program_name' not found\n");
  EXPECT_EQ(line, "'' -n 1");
  EXPECT_FALSE(m.has_prop("program_name"));

  m.add_prop<std::vector<std::string> >("names", {}, false);
  // program_name is still missing, so each call below prints its message again. The capture keeps
  // that out of the test's output.
  CaptureStdout();
  EXPECT_EQ(m.get_props_as_string(false), "''");  // at its default: not written
  // A list of strings has no written form. At its default it was skipped before its type mattered;
  // now that it has a value, the writer must throw.
  m.set_prop<std::vector<std::string> >("names", {"a"});
  try {
    m.get_props_as_string(false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "prop_manager::get_props_as_string: unknown prop type vector<string>");
  }
  // Ends the capture and drops the text. googletest allows one capture of standard output at a
  // time, so a later one would fail.
  GetCapturedStdout();
}

namespace {

// A prop of every kind, the readable ones and the two without a reader.
void install_reader_props(prop_manager& m) {
  m.add_prop<int>("n", 0, true);
  // These two names can only be reached if dashes after the first are read as underscores: "-a-b"
  // gives a_b and "--a" gives _a.
  m.add_prop<int>("a_b", 0, false);
  m.add_prop<int>("_a", 0, false);
  // Starts like the launcher's "-psn_" word but is an installed prop, so the reader has to tell
  // them apart.
  m.add_prop<int>("psnx", 0, false);
  m.add_prop<bool>("f", false, true);
  m.add_prop<bool>("g", false, false);
  m.add_prop<bool>("t", true, false);
  m.add_prop<double>("d", 0, false)->is_auto = true;
  m.add_prop<std::string>("s", "", false);
  m.add_enum_prop("e", {"a", "b"}, "a", true);
  m.add_prop<Vec2>("v", Vec2(), false);
  m.add_prop<Vec3>("w", Vec3(), false);
  m.add_prop<std::vector<double> >("ld", {}, false);
  m.add_prop<std::vector<Vec2> >("lv", {}, false);
  m.add_prop<std::vector<int> >("li", {}, false);
  // Not empty by default, so a failed read that cleared the list would be noticed.
  m.add_prop<pair_list>("lp", {{"k", 9}}, false);
  m.add_prop<std::vector<std::string> >("ls", {}, false);
  // Put straight into the map without add_prop. The reader has no conversion for this type, nor
  // for the list of strings above.
  m.props["cp"].reset(new prop_t<const char*>("cp", ""));
  m.clear_changed();
}

}  // namespace

// One parse_arg call per case: result or error, output, position, effect.
TEST(CommandLineReader, OneArgument) {
  // Stands for "an exception was thrown". It differs from the 0 and 1 that parse_arg returns in
  // these cases, which count the props read.
  enum { error = -1 };
  struct row {
    const char* name;
    // Owns the text that the loop below points into.
    std::vector<std::string> words;
    int result;           // or error
    // Error rows compare this with what() alone, and their printed output is not checked. The
    // other rows compare it with the output, where "" means that nothing was printed.
    const char* message;  // what() of the error, or the standard output
    size_t position;      // index of `begin` afterwards
    // Runs after failures too, to show what a failed read leaves behind.
    std::function<void(prop_manager&)> check;
    bool runtime = false;  // a std::runtime_error that is not an argument_error
  };
  auto none = [](prop_manager&) {};
  // Builds a check that the raw text was stored in args, used where the conversion then failed.
  auto arg = [](const char* n, const char* text) {
    return [=](prop_manager& m) { EXPECT_EQ(m.args.at(n), text); };
  };
  const row rows[] = {
      {"dashes name underscores", {"-a-b", "3"}, 1, "", 2,
       [](prop_manager& m) {
         // The first dash is dropped and the rest become underscores. The position is 2 after name
         // and value are used, 1 when only the name was, and 0 for an empty first word. A bad
         // value leaves `begin` pointing at that value.
         EXPECT_EQ(m.get_value_of<int>("a_b"), 3);
         EXPECT_EQ(m.args.at("a_b"), "3");
       }},
      {"double dash", {"--a", "1"}, 1, "", 2, [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("_a"), 1); }},
      {"dash alone", {"-", "3"}, 0, "no argument found\n", 1, none},
      {"no delimiter", {"x", "3"}, 0, "incorrect delimiter : 'x' ; use '-'\n", 1, none},
      {"launcher word", {"-psn_0_4711", "3"}, 0,
       "process id received as argument from launch services; ignoring.\n", 1, none},
      {"installed psn name", {"-psnx", "4"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("psnx"), 4); }},
      {"empty word", {"", "3"}, error, "empty (zero size) argument", 0, none},
      {"unknown name", {"-zz", "3"}, error, "'-zz' does not name an installed property", 1,
       [](prop_manager& m) { EXPECT_FALSE(m.has_prop("zz")); }},
      {"bool flag at end", {"-f"}, 1, "", 1,
       [](prop_manager& m) {
         // A bool with no word after it counts as switched on, and the text "true" is stored as if
         // it had been given.
         EXPECT_TRUE(m.get_value_of<bool>("f"));
         EXPECT_EQ(m.args.at("f"), "true");
         EXPECT_TRUE(m.changed.count("f"));
       }},
      {"bool flag before a name", {"-f", "-g"}, 1, "", 1,
       [](prop_manager& m) {
         // A word with a leading dash is not taken as the value of a bool, so -g is left for the
         // next call and g keeps its value. Ints and strings do take such a word, as the rows with
         // -3 and -x show.
         EXPECT_TRUE(m.get_value_of<bool>("f"));
         EXPECT_FALSE(m.get_value_of<bool>("g"));
       }},
      {"bool 0", {"-t", "0"}, 1, "", 2, [](prop_manager& m) { EXPECT_FALSE(m.get_value_of<bool>("t")); }},
      {"bool true", {"-g", "true"}, 1, "", 2, [](prop_manager& m) { EXPECT_TRUE(m.get_value_of<bool>("g")); }},
      {"bool no", {"-f", "no"}, error, "bool expected for argument of '-f', got 'no'", 1, arg("f", "no")},
      {"bool yes.txt", {"-f", "yes.txt"}, error, "bool expected for argument of '-f', got 'yes.txt'", 1, none},
      {"int hex", {"-n", "0x1F"}, 1, "", 2, [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("n"), 31); }},
      {"int octal", {"-n", "010"}, 1, "", 2, [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("n"), 8); }},
      {"int negative", {"-n", "-3"}, 1, "", 2, [](prop_manager& m) { EXPECT_EQ(m.get_value_of<int>("n"), -3); }},
      {"int leftover", {"-n", "5x"}, error, "int expected for argument of '-n', got '5x'", 1,
       [](prop_manager& m) {
         // The text is stored before it is converted, so args holds "5x" although the value is
         // untouched and no change is recorded.
         EXPECT_EQ(m.get_value_of<int>("n"), 0);
         EXPECT_EQ(m.args.at("n"), "5x");
         EXPECT_FALSE(m.is_changed);
       }},
      {"int empty", {"-n", ""}, error, "int expected for argument of '-n', got ''", 1, none},
      {"int blank", {"-n", " "}, error, "int expected for argument of '-n', got ' '", 1, none},
      {"int beyond int", {"-n", "4294967296"}, error, "int expected for argument of '-n', got '4294967296'", 1,
       none},
      {"int missing value", {"-n"}, error, "argument required for '-n'", 1, none},
      {"double", {"-d", "1e-3"}, 1, "", 2,
       [](prop_manager& m) {
         // A successful read turns is_auto off. The row with an empty value shows that a failed
         // one leaves it on.
         EXPECT_EQ(m.get_value_of<double>("d"), 1e-3);
         EXPECT_FALSE(m.props.at("d")->is_auto);
       }},
      {"double leading blank", {"-d", " 1"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<double>("d"), 1); }},
      {"double empty", {"-d", ""}, error, "float expected for argument of '-d', got ''", 1,
       [](prop_manager& m) { EXPECT_TRUE(m.props.at("d")->is_auto); }},
      {"double trailing blank", {"-d", "1 "}, error, "float expected for argument of '-d', got '1 '", 1, none},
      {"string takes a dash word", {"-s", "-x"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<std::string>("s"), "-x"); }},
      {"string with commas", {"-s", "a,,b"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<std::string>("s"), "a,,b"); }},
      {"enum refused", {"-e", "c"}, 1, "c is not a valid choice for e\n", 2,
       [](prop_manager& m) {
         // A word that is not among the choices is reported on standard output and throws nothing.
         // The call still returns 1 and uses up both words, so the refusal shows only in the
         // unchanged value.
         EXPECT_EQ(m.get_value_of<std::string>("e"), "a");
         EXPECT_EQ(m.args.at("e"), "c");
         EXPECT_FALSE(m.is_changed);
       }},
      {"enum accepted", {"-e", "b"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_TRUE(m.changed.count("e")); }},
      {"Vec2", {"-v", "1,2"}, 1, "", 2, [](prop_manager& m) { EXPECT_EQ(m.get_value_of<Vec2>("v"), Vec2(1, 2)); }},
      {"Vec2 blank after comma", {"-v", "1, 2"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<Vec2>("v"), Vec2(1, 2)); }},
      {"Vec2 blank before comma", {"-v", "1 ,2"}, error, "2D vector expected for argument of '-v', got '1 ,2'", 1,
       none},
      {"Vec2 empty component", {"-v", "1,,2"}, error, "2D vector expected for argument of '-v', got '1,,2'", 1,
       none},
      {"Vec2 one", {"-v", "1"}, error, "2D vector expected for argument of '-v', got '1'", 1, none},
      {"Vec2 three", {"-v", "1,2,3"}, error, "2D vector expected for argument of '-v', got '1,2,3'", 1, none},
      {"Vec3", {"-w", "1,2,-3"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<Vec3>("w"), Vec3(1, 2, -3)); }},
      {"Vec3 two", {"-w", "1,2"}, error, "3D vector expected for argument of '-w', got '1,2'", 1, none},
      {"doubles with gap", {"-ld", "1,,2"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<std::vector<double> >("ld"), (std::vector<double>{1, 0, 2})); }},
      {"doubles empty word", {"-ld", ""}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<std::vector<double> >("ld"), (std::vector<double>{0})); }},
      {"doubles bad", {"-ld", "1,a"}, error, "list of doubles expected for argument of '-ld', got '1,a'", 1, none},
      {"points", {"-lv", "0,0,1,1"}, 1, "", 2,
       [](prop_manager& m) {
         // Components pair up in order, so four numbers give two points. An odd number of them is
         // an error and no point is built from the remainder.
         EXPECT_EQ(m.get_value_of<std::vector<Vec2> >("lv"), (std::vector<Vec2>{Vec2(0, 0), Vec2(1, 1)}));
       }},
      {"points odd", {"-lv", "1,2,3"}, error,
       "expected vector of 2D vectors for agument of '-lv', got odd number of components (3)", 1, none},
      {"points bad component", {"-lv", "1,x"}, error,
       "expected vector of 2D vectors for agument of '-lv', got non-float component 'x'", 1, none},
      {"ints lenient", {"-li", "1,2x,3,7.9,0x10, 4"}, 1, "", 2,
       [](prop_manager& m) {
         // Each component is read in decimal up to the first character that does not fit: "2x"
         // gives 2, "7.9" gives 7 and "0x10" gives 0. A single int prop is stricter about
         // leftovers and does accept hexadecimal, so "0x1F" is 31 there.
         EXPECT_EQ(m.get_value_of<std::vector<int> >("li"), (std::vector<int>{1, 2, 3, 7, 0, 4}));
       }},
      {"ints gap", {"-li", "1,,3"}, error, "list of ints expected for argument of '-li', got '1,,3'", 1, none},
      {"pairs", {"-lp", "a,1,b,2"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<pair_list>("lp"), (pair_list{{"a", 1}, {"b", 2}})); }},
      {"pairs one component", {"-lp", "a"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_TRUE(m.get_value_of<pair_list>("lp").empty()); }},
      {"pairs unpaired last", {"-lp", "a,1,b"}, 1, "", 2,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<pair_list>("lp"), (pair_list{{"a", 1}})); }},
      {"pairs bad number", {"-lp", "a,x"}, error, "numeric value expected for argument of '-lp', got 'a,x'", 1,
       [](prop_manager& m) { EXPECT_EQ(m.get_value_of<pair_list>("lp"), (pair_list{{"k", 9}})); }},
      {"const char* kind", {"-cp", "x"}, error, "don't know how to parse properties of type const char*", 1,
       arg("cp", "x"), true},
      {"string list kind", {"-ls", "x"}, error, "don't know how to parse properties of type vector<string>", 1,
       arg("ls", "x"), true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new manager for each row, so that values, args and change marks come from this one call.
    prop_manager m;
    install_reader_props(m);

    std::vector<const char*> words;
    for (const std::string& w : r.words) words.push_back(w.c_str());
    auto begin = words.begin(), end = words.end();
    CaptureStdout();
    // Stays at `error` if parse_arg throws, since the assignment below is then never reached.
    int result = error;
    std::string what;
    bool runtime = false;
    try {
      result = m.parse_arg(begin, end);
    } catch (const argument_error& e) {
      what = e.what();
    } catch (const std::runtime_error& e) {
      what = e.what();
      runtime = true;
    }
    // The capture has to end before the checks, or their failure messages could be swallowed with
    // it.
    std::string out = GetCapturedStdout();
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(r.result == error ? what : out, r.message);
    EXPECT_EQ(runtime, r.runtime);
    // `begin` is passed by reference, so its position can be checked even after an exception.
    EXPECT_EQ(static_cast<size_t>(begin - words.begin()), r.position);
    r.check(m);
  }
}

TEST(CommandLineReader, ManyArguments) {
  prop_manager m;
  install_reader_props(m);
  // Seven words make four props: -f is followed by another name, so it takes no value and the rest
  // keep their pairing.
  std::vector<const char*> words = {"-n", "3", "-f", "-d", "2.5", "-e", "b"};
  auto begin = words.begin(), end = words.end();
  EXPECT_EQ(m.parse_args(begin, end), 4);
  EXPECT_TRUE(begin == end);
  EXPECT_EQ(m.get_value_of<int>("n"), 3);
  EXPECT_TRUE(m.get_value_of<bool>("f"));
  EXPECT_EQ(m.get_value_of<double>("d"), 2.5);
  EXPECT_EQ(m.changed.size(), 3u);  // n, f and e emit; d does not

  prop_manager other;
  other.add_prop<int>("n", 0, false);
  other.add_prop<double>("d", 0, false);
  // Props are set one at a time and nothing is rolled back. The unknown -zz is passed before the
  // error, which leaves `b` at index 3; n has its new value by then, and d is never reached.
  std::vector<const char*> bad = {"-n", "3", "-zz", "1", "-d", "2"};
  auto b = bad.begin(), e = bad.end();
  EXPECT_THROW(other.parse_args(b, e), argument_error);
  EXPECT_EQ(b - bad.begin(), 3);
  EXPECT_EQ(other.get_value_of<int>("n"), 3);
  EXPECT_EQ(other.get_value_of<double>("d"), 0);
}

// Code that catches std::runtime_error also receives bad arguments, and by catching a reference it
// can still tell them apart.
TEST(CommandLine, ArgumentErrorIsARuntimeError) {
  try {
    throw argument_error("message");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "message");
    EXPECT_NE(dynamic_cast<const argument_error*>(&e), nullptr);
  }
}
