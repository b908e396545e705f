// Subview enabling: the tag tests as a table, and the walk over a widget
// tree (depth first, controls only, the root untouched).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "app/shell/DisableSubviews.h"

namespace zuzara {
namespace {

TEST(SubviewFilters, TagTests) {
  struct Case {
    const char* name;
    long tag;
    TagRange range;
    bool in;
  };
  // A range is a location and a length, so {3, 3} holds 3, 4 and 5. Tag 2 gives 2 - 3 = -1, which
  // wraps round to a huge unsigned number and fails the test against length 3. Tag -2 in {-3, 2}
  // gives 1, which is below 2, so negative locations work too.
  const Case cases[] = {
      {"first of the range", 3, {3, 3}, true},
      {"last of the range", 5, {3, 3}, true},
      {"one past the end", 6, {3, 3}, false},
      {"below the location (the unsigned difference is huge)", 2, {3, 3}, false},
      {"negative tag", -1, {0, 10}, false},
      {"empty range", 3, {3, 0}, false},
      {"negative location", -2, {-3, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tagInRange(c.tag, c.range), c.in);
  }
  // From first to last tag, both included; last below first is empty.
  const TagRange r = tagRangeFrom(3, 5);
  EXPECT_EQ(r.location, 3);
  // Both ends count: 5 - 3 + 1 = 3. A last tag below the first must give 0 and not a wrapped-round
  // length.
  EXPECT_EQ(r.length, 3u);
  EXPECT_EQ(tagRangeFrom(5, 4).length, 0u);
  EXPECT_EQ(tagRangeFrom(7, 7).length, 1u);
  EXPECT_TRUE(tagInList(4, {1, 4}));
  EXPECT_FALSE(tagInList(2, {1, 4}));
}

// The root owns the other widgets through Qt's parent links, so the raw pointers are never deleted
// here.
class SubviewTree : public ::testing::Test {
 protected:
  // root
  //   button tag 3, slider tag 4, plain view tag 5 { check box tag 5, field tag 6 }
  void SetUp() override {
    // The order of creation is the order of the children, and the test of the walk's order depends
    // on it.
    button = make<QPushButton>(&root, 3);
    slider = make<QSlider>(&root, 4);
    plain = make<QWidget>(&root, 5);
    check = make<QCheckBox>(plain, 5);
    field = make<QLineEdit>(plain, 6);
    // The root's own tag lies inside several of the ranges used below, so it stays enabled because
    // the walk leaves it out, not because its tag misses.
    root.setProperty("tag", 4);
  }
  template <class W>
  W* make(QWidget* parent, int tag) {
    auto* w = new W(parent);
    w->setProperty("tag", tag);
    return w;
  }
  // The enabled state of button, slider, plain, check, field.
  std::vector<bool> enabled() const {
    // isEnabled() is also false under a disabled parent. The check box and the field therefore
    // show their own state only while the plain view stays enabled.
    return {button->isEnabled(), slider->isEnabled(), plain->isEnabled(), check->isEnabled(), field->isEnabled()};
  }

  QWidget root;
  QPushButton* button = nullptr;
  QSlider* slider = nullptr;
  QWidget* plain = nullptr;
  QCheckBox* check = nullptr;
  QLineEdit* field = nullptr;
};

TEST_F(SubviewTree, OperationsAsATable) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> run;
    std::vector<bool> enabled;  // button, slider, plain, check, field
  };
  const Case cases[] = {
      {"all controls; the plain view and the root stay",
       [](QWidget* r) { disableSubviews(r, true); },
       {false, false, true, false, false}},
      {"start tag 3 to end tag 5",
       [](QWidget* r) { disableSubviews(r, true, 3L, 5L); },
       {false, false, true, false, true}},
      {"end tag below start tag: nothing",
       [](QWidget* r) { disableSubviews(r, true, 5L, 4L); },
       {true, true, true, true, true}},
      {"tag range location 5 length 2",
       [](QWidget* r) {
         // Location 5 with length 2 holds tags 5 and 6. The plain view has tag 5 as well but is no
         // control, so it stays enabled.
         disableSubviewsInTagRange(r, true, {5, 2});
       },
       {true, true, true, false, false}},
      {"tag list",
       [](QWidget* r) {
         disableSubviewsWithTags(r, true, {3, 6});
       },
       {false, true, true, true, false}},
      {"buttons (check boxes are buttons too)",
       [](QWidget* r) { disableSubviewsOfType(r, true, QAbstractButton::staticMetaObject); },
       {false, true, true, false, true}},
      {"buttons in a tag range",
       [](QWidget* r) {
         // {4, 5} holds tags 4 to 8: the push button (3) is out of range, the slider (4) is in
         // range but no button, and only the check box passes both tests.
         disableSubviewsOfTypeInTagRange(r, true, QAbstractButton::staticMetaObject, {4, 5});
       },
       {true, true, true, false, true}},
      {"buttons with tags",
       [](QWidget* r) {
         // The push button's tag 3 is in the list, but it is not a QCheckBox, so both conditions
         // must hold.
         disableSubviewsOfTypeWithTags(r, true, QCheckBox::staticMetaObject, {3, 5});
       },
       {true, true, true, false, true}},
      {"own test",
       [](QWidget* r) { disableSubviews(r, true, [](QWidget* w) { return w->inherits("QLineEdit"); }); },
       {true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Enables what the case before disabled, so that each row starts from the same state.
    disableSubviews(&root, false);
    c.run(&root);
    EXPECT_EQ(enabled(), c.enabled);
    EXPECT_TRUE(root.isEnabled());
  }
}

TEST_F(SubviewTree, EnablingByClassReenablesOnlyThatClass) {
  disableSubviews(&root, true);
  disableSubviewsOfType(&root, false, QSlider::staticMetaObject);
  // The plain view is true because the first call never disabled it, not because the second one
  // enabled it.
  EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, false, false}));
}

TEST_F(SubviewTree, DescendantsBeforeTheirParent) {
  std::vector<QWidget*> order;
  // The test only records what it is asked about; returning false leaves each widget as it was.
  // The plain view is asked about too, after both of its children.
  disableSubviews(&root, true, [&order](QWidget* w) {
    order.push_back(w);
    return false;
  });
  EXPECT_EQ(order, (std::vector<QWidget*>{button, slider, check, field, plain}));
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true}));
  QWidget empty;
  disableSubviews(&empty, true);  // nothing to do
  EXPECT_TRUE(empty.isEnabled());
  // A null root must simply return; getting past this call is the whole check.
  disableSubviews(nullptr, true);
}

}  // namespace
}  // namespace zuzara
