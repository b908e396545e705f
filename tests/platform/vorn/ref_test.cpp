/*
 * Checks the reference-counted handles Ref, which cannot be null, and Ptr, which can. Objects come
 * from new_, handles of both kinds share one count, and the last release destroys the object. The
 * static alive counters make construction and destruction visible, so the handles live in inner
 * blocks and the counters are read after those close.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "vorn/hash.h"
#include "vorn/ref.h"
#include "vorn/trimesh.h"

using namespace vorn;

namespace {

struct Counted {
  static int alive;
  int value;
  explicit Counted(int v) : value(v) { alive++; }
  ~Counted() { alive--; }
};
int Counted::alive = 0;

// The constructor always throws, so new_ has allocated a block but never gets a finished object to
// hand out.
struct Throws {
  explicit Throws(int) { throw std::runtime_error("no"); }
};

struct Base {
  virtual ~Base() = default;
  virtual int f() const { return 1; }
};
struct Derived : Base {
  static int alive;
  Derived() { alive++; }
  ~Derived() override { alive--; }
  int f() const override { return 2; }
};
int Derived::alive = 0;

}  // namespace

TEST(Ref, LastReleaseDestroys) {
  {
    Ref<Counted> a = new_<Counted>(7);
    EXPECT_EQ(a->value, 7);
    EXPECT_EQ(a.use_count(), 1);
    {
      Ref<Counted> b = a;
      Ptr<const Counted> c = b;
      // Converting to a pointer to const shares the same count: a, b and c make 3 handles on one
      // object.
      EXPECT_EQ(a.use_count(), 3);
      EXPECT_EQ(c->value, 7);
      EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(a.use_count(), 1);
    Ptr<Counted> p = a;
    a = new_<Counted>(8);  // the first object lives on through p
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(p->value, 7);
    p.reset();
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_FALSE(p);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Ref, ReleaseThroughBaseUsesTheObjectsOwnType) {
  {
    Ref<Base> b = new_<Derived>();
    EXPECT_EQ(b->f(), 2);
    EXPECT_EQ(Derived::alive, 1);
  }
  EXPECT_EQ(Derived::alive, 0);
}

TEST(Ref, FailingConstructorPassesTheErrorOn) {
  // The sanitizer build reports the block if it were not freed.
  EXPECT_THROW(new_<Throws>(1), std::runtime_error);
}

TEST(Ref, NullPtrDoesNotMakeARef) {
  Ptr<Counted> p;
  EXPECT_TRUE(p == nullptr);
  // A Ref has no null state, so converting an empty Ptr must throw.
  EXPECT_THROW(Ref<Counted>{p}, std::invalid_argument);
  p = new_<Counted>(3);
  Ref<Counted> r(p);
  EXPECT_EQ(r.use_count(), 2);
}

TEST(Ref, MeshHandlesUseTheMeshTypeRecord) {
  trimesh_p p = new_<TriMesh>();
  trimesh_cp c = p;
  EXPECT_EQ(c.use_count(), 2);
  EXPECT_EQ(c->n_vertices(), 0u);
  Ptr<TriMesh> moved = std::move(p);
  EXPECT_FALSE(p);
  // The move hands over p's share without raising the count, leaving c and moved as the two
  // holders.
  EXPECT_EQ(moved.use_count(), 2);
}

TEST(Ref, HasherHashesHandlesByObject) {
  Ref<Counted> a = new_<Counted>(1), b = new_<Counted>(1);
  std::unordered_set<Ptr<Counted>, Hasher> set;
  set.insert(a);
  set.insert(Ptr<Counted>(a));
  set.insert(b);
  // Both handles to a collapse into one entry, while b stays separate although its value is also
  // 1: identity decides, not content.
  EXPECT_EQ(set.size(), 2u);
}
