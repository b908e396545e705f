#include "fab/base/wrap.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "fab/base/exceptions.h"

namespace plyvex {

namespace {

// Blank, tab, line feed, vertical tab, form feed and carriage return, whatever
// the locale; every other byte belongs to a word.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Maximal runs of bytes of one class. The empty text gives one empty word.
std::vector<std::string> split_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  for (std::size_t i = 1; i < text.size(); i++)
    if (is_blank(text[i]) != is_blank(text[i - 1])) {
      tokens.push_back(text.substr(start, i - start));
      start = i;
    }
  tokens.push_back(text.substr(start));
  return tokens;
}

bool is_blank_token(const std::string& token) { return !token.empty() && is_blank(token[0]); }

}  // namespace

std::string wrap(int width, const std::string& text) {
  const std::vector<std::string> tokens = split_tokens(text);
  const long long limit = width;
  std::string result;
  std::size_t at = 0;
  while (true) {
    // 1. Skip whitespace before the line's first word.
    while (at < tokens.size() && is_blank_token(tokens[at])) at++;
    if (at == tokens.size()) return result;
    // 2-4. Start a line with the word.
    if (!result.empty()) result += '\n';
    long long length = static_cast<long long>(tokens[at].size());
    if (length > limit) throw run_error("wrap: token is too large for a single column");
    result += tokens[at];
    // 5. Add whitespace and word pairs while they fit.
    while (at + 2 < tokens.size()) {
      const long long grown = length + static_cast<long long>(tokens[at + 1].size() + tokens[at + 2].size());
      if (grown > limit) break;
      result += tokens[at + 1];
      result += tokens[at + 2];
      length = grown;
      at += 2;
    }
    // 6. The whitespace at the break is dropped by step 1.
    at++;
  }
}

}  // namespace plyvex
