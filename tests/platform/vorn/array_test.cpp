/*
 * Exercises the growable arrays and their views: how capacity grows, which elements survive a
 * resize, and when two handles share one buffer. Array copies are shallow, so writes show through
 * both until one handle reallocates; copy() separates them at once. The two-dimensional array sits
 * on a flat one, reached through flat(), and its resize either keeps elements by row and column or
 * leaves the flat order alone. Views and print work on memory owned elsewhere.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "vorn/array.h"

using namespace vorn;

TEST(Array, GrowthRule) {
  struct Case {
    const char* name;
    int start_capacity, n, expected_capacity;
  };
  // Growing past the capacity takes the larger of the request and 4/3 of the old capacity plus 2:
  // from 3, a request for 4 gives 4 + 2 = 6, while 10 exceeds 6 and is taken as is.
  const Case cases[] = {
      {"a third more plus two", 3, 4, 6},
      {"request above the rule", 3, 10, 10},
      {"from nothing", 0, 1, 2},
      {"fits already", 6, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array<int> a = Array<int>::with_capacity(c.start_capacity);
    for (int i = 0; i < c.start_capacity; i++) a[i] = i + 1;
    a.resize(c.n);
    EXPECT_EQ(a.capacity(), c.expected_capacity);
    EXPECT_EQ(a.size(), c.n);
    for (int i = 0; i < std::min(c.n, c.start_capacity); i++) EXPECT_EQ(a[i], i + 1);  // kept by copy
    for (int i = c.start_capacity; i < c.n; i++) EXPECT_EQ(a[i], 0);                  // zeroed by initialize
  }
}

TEST(Array, InitializeOnlyTouchesTheNewTail) {
  Array<double> a(4);
  for (int i = 0; i < 4; i++) a[i] = 10 + i;
  a.resize(2);                   // shrinking keeps the memory
  EXPECT_EQ(a.capacity(), 4);
  a.resize(4, false);            // no reallocation, no initialisation: old values reappear
  EXPECT_EQ(a[3], 13);
  a.resize(2);
  a.resize(4, true);
  EXPECT_EQ(a[1], 11);
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(a[3], 0);
}

TEST(Array, CopiesShareUntilReallocation) {
  Array<int> a(3);
  Array<int> b = a;
  b[0] = 5;
  EXPECT_EQ(a[0], 5);
  // Both a and b hold the buffer, hence 2; the copy made next does not add to this count.
  EXPECT_EQ(a.owner()->count, 2);
  Array<int> c = a.copy();
  c[0] = 6;
  EXPECT_EQ(a[0], 5);
  b.resize(100);  // b moves to its own buffer
  EXPECT_EQ(a.owner()->count, 1);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b.owner()->type, &Buffer::pytype);
}

TEST(Array, BadIndexAndSizeAreReported) {
  Array<int> a(2);
  EXPECT_THROW(a[2], assertion_error);
  EXPECT_THROW(a[-1], assertion_error);
  EXPECT_THROW(a.resize(-1), std::invalid_argument);
  Array<int, 2> b(2, 3);
  // Each index is checked against its own dimension: (0, 3) would be flat element 3, inside the 6
  // stored, yet it must throw.
  EXPECT_THROW(b(2, 0), assertion_error);
  EXPECT_THROW(b(0, 3), assertion_error);
}

TEST(Array2, ResizeKeepsElementsByRowAndColumn) {
  Array<Vec2, 2> a(2, 3);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) a(i, j) = Vec2(i, j);
  // The row length changes, so elements must move: (1, 0) goes from flat position 3 to 2, and
  // column 2 is dropped.
  a.resize(3, 2);  // narrower and taller, copy set
  EXPECT_EQ(a.sizes(), (Vector<int, 2>(3, 2)));
  EXPECT_EQ(a.flat().capacity(), 6);  // exactly m·n
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) EXPECT_EQ(a(i, j), Vec2(i, j));
  EXPECT_EQ(a(2, 0), Vec2());
  EXPECT_EQ(a(2, 1), Vec2());
  a.resize(3, 4);  // wider
  EXPECT_EQ(a(1, 1), Vec2(1, 1));
  EXPECT_EQ(a(1, 3), Vec2());
  EXPECT_EQ(a[1][1], Vec2(1, 1));
}

TEST(Array2, ResizeWithoutCopyKeepsFlatPositions) {
  Array<int, 2> a(2, 2);
  for (int k = 0; k < 4; k++) a.flat()[k] = k + 1;
  a.resize(1, 4, false, false);  // same m·n: the flat elements stay where they were
  EXPECT_EQ(a(0, 0), 1);
  EXPECT_EQ(a(0, 3), 4);
  a.resize(1, 4);  // unchanged sizes: nothing happens
  EXPECT_EQ(a(0, 2), 3);
  a.resize(2, 4);  // only m changes: the flat array grows, rows stay put
  // The new row starts at flat position 4, just past the four old elements, so it reads zero.
  EXPECT_EQ(a(0, 1), 2);
  EXPECT_EQ(a(1, 0), 0);
}

TEST(RawArray, ViewsOfVectorsAndArrays) {
  std::vector<Vec2> v = {Vec2(1, 2), Vec2(-3, 5)};
  RawArray<const Vec2> r = v;
  EXPECT_EQ(r.size(), 2);
  EXPECT_EQ(r[1], Vec2(-3, 5));
  EXPECT_EQ(bounding_box(v), Box<Vec2>(Vec2(-3, 2), Vec2(1, 5)));
  EXPECT_TRUE(bounding_box(std::vector<Vec2>()).empty());
  Array<Vec2> a(1);
  RawArray<Vec2> ra = a;
  ra[0] = Vec2(7, 7);
  EXPECT_EQ(a[0], Vec2(7, 7));
}

TEST(Print, PointRanges) {
  std::vector<Vec2> v = {Vec2(1, 2.5), Vec2(-3, 0)};
  std::ostringstream out;
  // The separator goes only between elements, and print returns the stream, so the '!' lands after
  // the closing bracket.
  print(out, v.begin(), v.end(), '(', ')', "; ") << '!';
  EXPECT_EQ(out.str(), "([1,2.5]; [-3,0])!");
  std::ostringstream empty;
  print(empty, v.begin(), v.begin(), '{', '}', ",");
  EXPECT_EQ(empty.str(), "{}");
}
