// Path text the panels show: file names out of paths.
#pragma once

#include <string>

namespace zuzara {

// The last component of a slash-separated path, trailing slashes ignored;
// "/" stays "/" and a name without a slash is itself.
std::string lastPathComponent(const std::string& path);

}  // namespace zuzara
