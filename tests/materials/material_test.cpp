/*
 * Checks how materials compare and when they signal. compare is expected to settle different
 * classes first and to call doCompare on contents only within one class, which CountingFlat makes
 * visible by counting. Flat objects then differ by identity and Layered ones by their list of
 * layers. The last test follows change and destruction signals while layers are added, removed and
 * released.
 */
#include <gtest/gtest.h>

#include "materials/material.h"

using namespace qxMAT;

namespace {

// A flat material that counts the calls of its doCompare.
class CountingFlat : public Flat {
 public:
  CountingFlat() : Flat(false) {}
  int doCompare(const Material& o) const override {
    ++calls;
    return Flat::doCompare(o);
  }
  // Mutable because doCompare is const.
  mutable int calls = 0;
};

template <class T, class... A> tq::Reference<T> make(A... a) { return tq::Reference<T>(new T(a...)); }

}  // namespace

TEST(Materials, FlatMaterialsOrderByIdentity) {
  auto a = make<Flat>(true), b = make<Flat>(true);
  EXPECT_FALSE(*a == *b);
  EXPECT_TRUE(*a == *a);
  EXPECT_EQ(a->compare(*a), 0);
  // Which of the two comes first is left open; the order only has to reverse when the operands do.
  EXPECT_EQ(a->compare(*b), -b->compare(*a));
  EXPECT_NE(a->compare(*b), 0);
  EXPECT_NE(*a < *b, *b < *a);
}

TEST(Materials, ClassesOrderBeforeContents) {
  auto counting = make<CountingFlat>();
  auto layered = make<Layered>();
  auto texture = make<Texture>(false);
  int c = counting->compare(*layered);
  EXPECT_NE(c, 0);
  EXPECT_EQ(layered->compare(*counting), -c);
  EXPECT_EQ(*counting < *layered, c < 0);
  EXPECT_FALSE(*counting == *layered);
  EXPECT_EQ(counting->calls, 0);
  // A total order over three classes.
  int ab = counting->compare(*layered), bc = layered->compare(*texture), ac = counting->compare(*texture);
  // Transitivity binds the third result only when the first two agree: -1 and -1 demand -1,
  // whereas -1 and 1 allow either.
  if (ab == bc) {
    EXPECT_EQ(ac, ab);
  }
  EXPECT_EQ(counting->calls, 0);
}

TEST(Materials, LayeredOrder) {
  auto p = make<Flat>(false), q = make<Flat>(false), r = make<Flat>(false);
  auto two = make<Layered>(), three = make<Layered>(), same = make<Layered>(), swapped = make<Layered>();
  for (auto l : {r, q}) two->addLayer(l);  // whatever the layers are
  // The repeated p counts as a layer of its own, so three is longer than two and sorts after it.
  for (auto l : {p, p, q}) three->addLayer(l);
  for (auto l : {r, q}) same->addLayer(l);
  for (auto l : {q, r}) swapped->addLayer(l);
  EXPECT_EQ(two->compare(*three), -1);
  EXPECT_EQ(three->compare(*two), 1);
  EXPECT_TRUE(*two == *same);
  // Same layers in another order: position matters.
  EXPECT_FALSE(*two == *swapped);
  EXPECT_EQ(two->compare(*swapped), -swapped->compare(*two));
}

TEST(Materials, SignalsOfChangeAndDestruction) {
  auto layered = make<Layered>();
  auto layer = make<Flat>(false), stranger = make<Flat>(false);
  int changed = 0, destroyed = 0;
  const Material* sender = nullptr;
  // The returned connection is not kept, yet the slot goes on being called.
  layered->changedSignal().connect([&](const tq::ReferenceCount& s) {
    ++changed;
    sender = dynamic_cast<const Material*>(&s);
  });
  layer->destroyedSignal().connect([&](const tq::ReferenceCount&) { ++destroyed; });
  layered->addLayer(layer);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(sender, layered.get());
  layered->removeLayer(stranger);  // not listed: unchanged, but notified
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(layered->getLayers().size(), 1u);
  // Drops the test's own reference; the one in layered keeps the layer alive until clear()
  // releases it.
  layer.reset();  // still listed, so alive
  EXPECT_EQ(destroyed, 0);
  layered->clear();
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(destroyed, 1);
  tq::Reference<Texture> t = make<Texture>(true);
  auto blocked = t->changedSignal().connect([&](const tq::ReferenceCount&) { ++changed; });
  // Blocking silences this slot only while setName still takes effect, so changed stays at 3.
  blocked->setBlocked(true);
  t->setName(std::string("oak"));
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(t->getName().asUTF8(), "oak");
}
