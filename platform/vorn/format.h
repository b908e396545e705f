// printf-style formatting into a std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace vorn {

std::string format_helper(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_helper(const char* format, va_list args);

}  // namespace vorn
