/*
 * Checks a text wrapper against fixed examples and then against rules that hold for longer text.
 * Two tables give exact results and the inputs that must throw. The last two tests wrap a passage
 * of prose and 300 random texts, cut the result back into lines and words with the helpers, and
 * compare words, line lengths and break points with the input. The helpers have their own test for
 * a blank, so they do not lean on the code they check.
 */
#include "fab/base/wrap.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <stdexcept>
#include <string>
#include <vector>

using plyvex::wrap;

namespace {

const char* const too_large = "wrap: token is too large for a single column";

// The range covers tab, line feed, vertical tab, form feed and carriage return. Bytes above 127
// fall outside it whether char is signed or not, so \xa0 belongs to a word.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Keeps empty parts: two separators in a row give an empty string between them, and empty text
// gives one empty part.
std::vector<std::string> split_on(const std::string& text, char sep) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == sep)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (!is_blank(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

void expect_throws_too_large(int width, const std::string& text) {
  try {
    wrap(width, text);
    ADD_FAILURE() << "no exception for width " << width;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), too_large);
  }
}

}  // namespace

TEST(Wrap, FillsLinesGreedily) {
  struct row {
    const char* name;
    int width;
    // std::string rather than a char pointer, so that a row can hold a zero byte.
    std::string text, expected;
  };
  // The width counts from the last break wrap made, not from a line feed in the text. With "ab\ncd
  // ef" at 6, "ab\ncd" takes 5 columns and " ef" would make 8, so it breaks; restarting at the
  // line feed would have fitted "cd ef" in 5.
  const row rows[] = {
      {"empty text", 0, "", ""},
      {"empty text, wide", 80, "", ""},
      {"blanks only", 5, " \t\n\r\v\f ", ""},
      {"blanks only, negative width", -3, "   ", ""},
      {"ends trimmed, 5+1+5 exceeds 10", 10, "  hello world   ", "hello\nworld"},
      {"one blank fits in 11", 11, "hello world", "hello world"},
      {"two blanks need 12", 12, "hello  world", "hello  world"},
      {"two blanks vanish at a break", 11, "hello  world", "hello\nworld"},
      {"four words at 9", 9, "abcd efgh ijkl mnop", "abcd efgh\nijkl mnop"},
      {"four words at 10", 10, "abcd efgh ijkl mnop", "abcd efgh\nijkl mnop"},
      {"single letters at 3", 3, "a b c d e", "a b\nc d\ne"},
      {"word as long as the width", 5, "ab abcde ab", "ab\nabcde\nab"},
      {"embedded line feed kept", 20, "ab\ncd ef", "ab\ncd ef"},
      {"embedded line feed counts", 6, "ab\ncd ef", "ab\ncd\nef"},
      {"tab counts one column", 5, "ab\tcd ef", "ab\tcd\nef"},
      {"bytes above 127 are word bytes", 4, "\xe9t\xe9 \xa0x", "\xe9t\xe9\n\xa0x"},
      {"zero byte is a word byte", 3, std::string("a\0b c", 5), std::string("a\0b\nc", 5)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(wrap(r.width, r.text), r.expected);
  }
}

TEST(Wrap, WordLongerThanTheWidthThrows) {
  struct row {
    const char* name;
    int width;
    std::string text;
  };
  // Width -1 throws even for empty text, while the table above accepts empty text at 0.
  const row rows[] = {
      {"first word", 4, "abcde f"},
      {"last word", 5, "ab cd abcdef"},
      {"only word", 0, "a"},
      {"negative width, empty text", -1, ""},
      {"negative width, a word", -1, "  a  "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    expect_throws_too_large(r.width, r.text);
  }
}

TEST(Wrap, ProseKeepsEveryWordAndEachBreakIsNeeded) {
  const std::string prose =
      "Each row of the table names one vertex of the panel.  The columns give its position in the "
      "sheet, the angle between the two edges that meet there and the depth of the notch cut at it.  "
      "Rows are listed in the order in which the cutter reaches them, starting from the vertex nearest "
      "to the sheet origin.";
  const std::string out = wrap(80, prose);
  const std::vector<std::string> lines = split_on(out, '\n');
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(lines[i]);
    // Stops before front and back, which are undefined on an empty string.
    ASSERT_FALSE(lines[i].empty());
    EXPECT_LE(lines[i].size(), 80u);
    EXPECT_FALSE(is_blank(lines[i].front()));
    EXPECT_FALSE(is_blank(lines[i].back()));
    // The next line's first word would not have fitted here.
    if (i + 1 < lines.size()) {
      const std::string next = words_of(lines[i + 1]).front();
      // Counts a single blank, which is stricter than wrap where the break fell on a double one.
      EXPECT_GT(lines[i].size() + 1 + next.size(), 80u);
    }
  }
  EXPECT_EQ(words_of(out), words_of(prose));
  EXPECT_NE(out.find(".  The"), std::string::npos);  // inner double blanks stay
}

// Random texts against the invariants: lines within the width, words and inner
// whitespace preserved, and no line could have taken the next line's first word.
TEST(Wrap, RandomTextsAgainstInvariants) {
  boost::random::mt19937 rng(20261217);
  // Words have at most 7 letters and the width is at least 7, so wrap has no reason to throw here.
  boost::random::uniform_int_distribution<int> word_len(1, 7), blank_len(1, 3), blank_kind(0, 9),
      n_words(0, 30), width_pick(7, 30);
  const std::string blanks = " \t";
  int non_empty = 0;
  for (int round = 0; round < 300; round++) {
    std::string text;
    const int n = n_words(rng);
    for (int w = 0; w < n; w++) {
      const int nb = blank_len(rng);
      for (int b = 0; b < nb; b++) text += blank_kind(rng) == 0 ? '\t' : ' ';
      const int len = word_len(rng);
      for (int c = 0; c < len; c++) text += static_cast<char>('a' + (w + c) % 26);
    }
    const int width = width_pick(rng);
    SCOPED_TRACE(testing::Message() << "width " << width << " text [" << text << "]");
    const std::string out = wrap(width, text);
    EXPECT_EQ(words_of(out), words_of(text));
    if (out.empty()) continue;
    non_empty++;
    const std::vector<std::string> lines = split_on(out, '\n');
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); i++) {
      ASSERT_LE(lines[i].size(), static_cast<std::size_t>(width));
      const std::size_t at = text.find(lines[i], from);  // each line is the next run of the text
      ASSERT_NE(at, std::string::npos);
      const std::size_t end = at + lines[i].size();
      from = end;
      if (i + 1 < lines.size()) {
        // The whitespace run between the two lines in the text, plus the next word, overflows.
        std::size_t gap = 0;
        while (end + gap < text.size() && is_blank(text[end + gap])) gap++;
        EXPECT_GT(lines[i].size() + gap + words_of(lines[i + 1]).front().size(), static_cast<std::size_t>(width));
      }
    }
  }
  // Zero words come up about once in 31 rounds; the count makes sure that the checks were not
  // skipped too often.
  EXPECT_GT(non_empty, 200);
}
