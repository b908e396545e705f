/*
 * Strips trailing slashes, then takes what follows the last one: "/a/b//" gives "b", "" gives "".
 */
#include "app/panels/PathText.h"

namespace zuzara {

std::string lastPathComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

}  // namespace zuzara
