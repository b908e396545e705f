/*
 * Exercises a preset list kept in a JSON file, working in temporary folders with two built-in
 * presets. Each test changes a store, then opens another on the same path with no built-ins, or
 * reads the raw bytes, to see what reached the disk. Refused changes must leave list and file
 * alone, and a file that cannot be parsed as a list of maps must be set aside while the store
 * starts again from the built-ins.
 */
#include "moravi/presets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using moravi::preset_store_t;
using moravi::value_t;

namespace {

value_t::list_t builtins() {
  return {value_t(value_t::map_t{{"name", "Birch 1/4"}, {"thickness", 0.25}, {"sheets", 2}, {"builtin", true}}),
          value_t(value_t::map_t{{"name", "Cardboard"}, {"thickness", 0.16}, {"sheets", 10}, {"builtin", true}})};
}

std::string read_all(const QString& path) {
  QFile f(path);
  // The marker keeps a missing file distinct from an empty one, since one damaged case below is a
  // file of no bytes.
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

}  // namespace

TEST(PresetStore, ChangesPersistWithTheirKinds) {
  QTemporaryDir dir;
  std::string path = dir.filePath("stock.json").toStdString();
  // The quotes and the non-ASCII letter have to survive JSON escaping and encoding.
  value_t::map_t mine{{"name", "Walnut \"dark\" ü"},
                      {"thickness", 0.1875},
                      {"sheets", 3},
                      {"big", std::int64_t(1) << 40},
                      {"builtin", false},
                      {"note", value_t()},
                      {"sizes", value_t::list_t{12, 24.5, "auto"}},
                      {"joint", value_t::map_t{{"kind", "finger"}, {"count", 4}}}};
  value_t::list_t expected;
  {
    // No file exists yet, which counts as a fresh start and not as damage, so the list is the
    // built-ins.
    preset_store_t store(path, builtins());
    EXPECT_FALSE(store.damaged());
    EXPECT_EQ(store.list(), builtins());
    store.add(mine);
    value_t::map_t changed = builtins()[1].map();
    changed["sheets"] = 12;
    EXPECT_TRUE(store.modify(1, changed));
    EXPECT_TRUE(store.remove(0));
    expected = {value_t(changed), value_t(mine)};
    EXPECT_EQ(store.list(), expected);
  }
  // Opened without built-ins, so whatever it lists was read from the file.
  preset_store_t again(path, {});
  EXPECT_FALSE(again.damaged());
  EXPECT_EQ(again.list(), expected);
  EXPECT_EQ(again.list()[1]["thickness"].kind(), value_t::kind_t::real);
  EXPECT_EQ(again.list()[1]["sheets"].kind(), value_t::kind_t::integer);
  // 2^40 does not fit in 32 bits, so a narrower integer on the way would lose it.
  EXPECT_EQ(again.list()[1]["big"].int_value(), std::int64_t(1) << 40);

  // A whole double is read back as an int of the same value (JSON cannot tell them apart).
  again.add({{"thickness", 2.0}});
  preset_store_t third(path, {});
  EXPECT_EQ(third.list().back()["thickness"].kind(), value_t::kind_t::integer);
  EXPECT_DOUBLE_EQ(third.list().back()["thickness"].double_value(), 2.0);
}

TEST(PresetStore, BadIndexesAndFailedWritesChangeNothing) {
  QTemporaryDir dir;
  QString path = dir.filePath("joinery.json");
  preset_store_t store(path.toStdString(), builtins());
  store.add({{"name", "Mine"}});
  const std::string before = read_all(path);
  // The store holds three presets, so 3 is the first index past the end.
  for (int index : {-1, 3, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(store.modify(index, {{"name", "x"}}));
    EXPECT_FALSE(store.remove(index));
  }
  // JSON has no NaN or infinity, so these writes throw; the preset must not stay in the list
  // either.
  EXPECT_THROW(store.add({{"thickness", std::nan("")}}), std::runtime_error);
  EXPECT_THROW(store.modify(0, {{"thickness", INFINITY}}), std::runtime_error);
  EXPECT_EQ(store.list().size(), 3u);
  EXPECT_EQ(read_all(path), before);

  // The parent folder does not exist, so saving fails and the list has to return to its state
  // before the call.
  preset_store_t nowhere(dir.filePath("no-such-folder/stock.json").toStdString(), builtins());
  EXPECT_THROW(nowhere.add({{"name", "x"}}), std::runtime_error);
  EXPECT_THROW(nowhere.remove(0), std::runtime_error);
  EXPECT_EQ(nowhere.list(), builtins());
}

TEST(PresetStore, DamagedFileIsMovedAsideNotLost) {
  QTemporaryDir dir;
  const char* damaged_contents[] = {"{ not json", "{\"name\": \"an object, not a list\"}", "[{\"name\": \"a\"}, 7]", ""};
  for (const char* bytes : damaged_contents) {
    SCOPED_TRACE(bytes);
    // A folder for each case, so that the plain ".damaged" name is free every time.
    QTemporaryDir sub(dir.filePath("XXXXXX"));
    QString path = sub.filePath("stock.json");
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    preset_store_t store(path.toStdString(), builtins());
    EXPECT_TRUE(store.damaged());
    EXPECT_EQ(store.list(), builtins());
    EXPECT_EQ(store.damaged_path(), (path + ".damaged").toStdString());
    EXPECT_EQ(read_all(path + ".damaged"), bytes);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The store goes on working on a fresh file.
    store.add({{"name", "Mine"}});
    EXPECT_EQ(preset_store_t(path.toStdString(), {}).list().size(), 3u);
  }

  // A second damaged file does not replace the first one set aside.
  QString path = dir.filePath("twice.json");
  for (const char* bytes : {"first damage", "second damage"}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closed by hand because the store opens the path while f is still in scope; buffered bytes
    // would otherwise be missing.
    f.close();
    EXPECT_TRUE(preset_store_t(path.toStdString(), builtins()).damaged());
  }
  EXPECT_EQ(read_all(path + ".damaged"), "first damage");
  EXPECT_EQ(read_all(path + ".damaged.2"), "second damage");
}
