// Greedy word wrap of a paragraph for plain-text reports.
#pragma once

#include <string>

namespace plyvex {

// Breaks the text into lines of at most width bytes, joined by single line
// feeds. Whitespace at either end and at each break is dropped; whitespace
// between two words on a line is kept as it is. Throws std::runtime_error when
// a word is longer than the width (for a negative width, also the empty text).
std::string wrap(int width, const std::string& text);

}  // namespace plyvex
