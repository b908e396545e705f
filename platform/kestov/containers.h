// Containers: sequences and the ordered set.
#pragma once

#include <list>
#include <set>
#include <vector>

namespace tq {

template <class T> using list = std::list<T>;
template <class T> using vector = std::vector<T>;

// Ordered set of unique elements (insert keeps the first of equal ones) with
// lower and upper bounds and erasing of the elements equal to a key. Less
// is a strict weak order on T.
template <class T, class Less> using rbtree = std::set<T, Less>;

}  // namespace tq
