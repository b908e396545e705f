/*
 * Runs the stock and joinery preset editors, and the two sheets built on them, against a preset
 * store in memory. An editor reaches the store through dispatch functions that FakeStore registers
 * under the names its PresetKind gives, so a store must exist before an editor opens. The
 * document's properties supply current settings and bounds; tests change them with setValue and
 * setBounds, which are not recorded as writes. Results are read from the store's records and
 * counters and from the editor's state.
 */
#include "app/panels/PresetEditor.h"
#include "app/panels/PresetsController.h"
#include "app/panels/PresetsViewController.h"
#include "app/panels/panel_fakes.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zuzara;
using moravi::value_t;
using zuzara_test::FakeProperty;
using zuzara_test::kDown;
using zuzara_test::kUp;

namespace {

using Record = value_t::map_t;

// A stock preset as the store keeps it. Units are an index, with 0 for inches, 2 for centimetres
// and 3 for millimetres, and the lengths are in those units; the defaults suit inches, so a metric
// record should pass its own.
Record stockRecord(const std::string& name, bool builtin, int units, double height, double width = 48,
                   double depth = 0.25, double kerf = 0.0125, double tool = 0.125) {
  return {{"name", name},       {"builtin", builtin},    {"units", units},
          {"height", height},   {"width", width},        {"depth", depth},
          {"kerf", kerf},       {"toolDiameter", tool},  {"horizontalMargin", 0.5},
          {"verticalMargin", 0.5}};
}

// A joint preset. toothScale and tabFraction are plain numbers that keep their value when the
// units change; the other dimensions are lengths.
Record jointRecord(const std::string& name, bool builtin, int units, int joint) {
  return {{"name", name},          {"builtin", builtin},   {"units", units},       {"jointType", joint},
          {"holeRadius", 0.5},     {"tickRadius", 0.25},   {"toothRadius", 0.3},   {"seamRadius", 0.2},
          {"toothScale", 1.2},     {"jointSpace", 1.0},    {"tickSpace", 0.75},    {"tabFraction", 0.5}};
}

// Covers the scalar kinds that preset records hold. Any other kind becomes JSON null, which
// fromJson turns into an empty value.
QJsonValue toJson(const value_t& v) {
  switch (v.kind()) {
    case value_t::kind_t::boolean: return v.bool_value();
    // The cast picks one QJsonValue constructor; std::int64_t may be a different type from qint64
    // and make the call ambiguous.
    case value_t::kind_t::integer: return static_cast<qint64>(v.int_value());
    case value_t::kind_t::real: return v.double_value();
    case value_t::kind_t::string: return QString::fromStdString(v.string_value());
    default: return QJsonValue();
  }
}

// JSON has one number type, so the integer and real kinds have to be told apart again by value.
value_t fromJson(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  if (v.isString()) return v.toString().toStdString();
  if (v.isDouble()) {
    const double d = v.toDouble();
    // A whole number becomes an integer: units 3 comes back as 3, but a height stored as 24.0 also
    // comes back as the integer 24. Numbers with a fraction stay real.
    return d == static_cast<double>(static_cast<qint64>(d)) ? value_t(static_cast<std::int64_t>(d)) : value_t(d);
  }
  return {};
}

// The framework's preset store for one kind of presets, in memory, written
// to a JSON file after every change when given one.
class FakeStore {
 public:
  // Registers four functions that capture this, so the store must stay where it is, and two stores
  // of one kind must not live at the same time. The kind is kept by reference and has to outlive
  // the store.
  FakeStore(const PresetKind& kind, std::vector<Record> records, QString file = {})
      : kind_(kind), records_(std::move(records)), file_(std::move(file)) {
    // An existing file wins: load() throws away the records passed in.
    if (!file_.isEmpty() && QFile::exists(file_)) load();
    using moravi::args_t;
    // Builds a new list at each call, so what an editor holds is a snapshot and goes stale when
    // the store changes without it.
    moravi::dispatch::register_function(kind.listFunction, [this](const args_t&) {
      ++reads;
      value_t::list_t list;
      for (const auto& r : records_) list.push_back(value_t(r));
      return value_t(list);
    });
    moravi::dispatch::register_function(kind.addFunction, [this](const args_t& a) {
      ++adds;
      records_.push_back(a.at(0).map());
      save();
      return value_t();
    });
    // The argument is the whole record, not a change to it: a key the editor left out would be
    // gone from the store.
    moravi::dispatch::register_function(kind.modifyFunction, [this](const args_t& a) {
      ++modifies;
      records_.at(static_cast<std::size_t>(a.at(0).int_value())) = a.at(1).map();
      save();
      return value_t();
    });
    // Rows after the deleted one move up by one place, so the same index then means the next
    // preset.
    moravi::dispatch::register_function(kind.deleteFunction, [this](const args_t& a) {
      ++deletes;
      records_.erase(records_.begin() + a.at(0).int_value());
      save();
      return value_t();
    });
  }
  // The functions hold a pointer to this store; left registered, they would reach a destroyed
  // object in a later test.
  ~FakeStore() {
    for (const char* f : {kind_.listFunction, kind_.addFunction, kind_.modifyFunction, kind_.deleteFunction})
      moravi::dispatch::unregister_function(f);
  }

  // The reference points into the vector. A modify shows through it, but an add or a delete can
  // leave it dangling, so take it after the last such call.
  const Record& at(int row) const { return records_.at(row); }
  std::size_t size() const { return records_.size(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : records_) out.push_back(r.at("name").string_value());
    return out;
  }

  // Count the calls that reach the store, which lets a test show that a refused action was stopped
  // in the editor.
  int reads = 0, adds = 0, modifies = 0, deletes = 0;

 private:
  // Writes the whole list again after each change. It returns void because a gtest ASSERT needs
  // that.
  void save() const {
    if (file_.isEmpty()) return;
    QJsonArray list;
    for (const auto& r : records_) {
      QJsonObject o;
      for (const auto& [k, v] : r) o[QString::fromStdString(k)] = toJson(v);
      list.append(o);
    }
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(list).toJson());
  }
  // Kept apart from the constructor because an ASSERT cannot be used there. Content that is not a
  // JSON array leaves the list empty.
  void load() {
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    records_.clear();
    for (const auto& item : QJsonDocument::fromJson(f.readAll()).array()) {
      Record r;
      const QJsonObject o = item.toObject();
      for (auto it = o.begin(); it != o.end(); ++it) r[it.key().toStdString()] = fromJson(it.value());
      records_.push_back(r);
    }
  }

  const PresetKind& kind_;
  std::vector<Record> records_;
  QString file_;
};

// "unitConversion" by the unit table, counting its calls.
struct Conversion {
  // Registers "unitConversion" for as long as the object lives, so a test chooses by declaring one
  // whether the engine offers a conversion.
  int calls = 0;
  Conversion() {
    moravi::dispatch::register_function("unitConversion", [this](const moravi::args_t& a) {
      ++calls;
      return value_t(unitFactor(static_cast<int>(a.at(0).int_value()), static_cast<int>(a.at(1).int_value())));
    });
  }
  ~Conversion() { moravi::dispatch::unregister_function("unitConversion"); }
};

// The document's stock settings in inches, with bounds.
struct StockDocument {
  // Arguments are name, value, minimum and maximum. The property names differ from the record
  // keys: "stockHeight" here is "height" in a preset.
  FakeProperty units{"stockUnits", 0, 0, 3, FakeProperty::type_t::enumeration};
  FakeProperty height{"stockHeight", 24, 1, 100};
  FakeProperty width{"stockWidth", 48, 1, 100};
  FakeProperty depth{"stockDepth", 0.25, 0.01, 2};
  FakeProperty kerf{"kerf", 0.0125, 0, 0.05};
  FakeProperty tool{"toolDiameter", 0.125, 0, 1};
  FakeProperty hMargin{"horizontalMargin", 0.5, 0, 5};
  FakeProperty vMargin{"verticalMargin", 0.5, 0, 5};
  // Hands out pointers to this object's members, so the document has to outlive every editor bound
  // to it.
  PropertyDictionary dict() {
    return {{"stockUnits", &units}, {"stockHeight", &height}, {"stockWidth", &width},
            {"stockDepth", &depth}, {"kerf", &kerf},          {"toolDiameter", &tool},
            {"horizontalMargin", &hMargin}, {"verticalMargin", &vMargin}};
  }
  // Writes the editors must never make to the document.
  int writes() const {
    // Adds up the recorded unit switches and the values set. setValue and setBounds are not
    // recorded, so a test can prepare the document and still expect 0.
    std::size_t n = units.enumWrites.size();
    for (const FakeProperty* p : {&height, &width, &depth, &kerf, &tool, &hMargin, &vMargin})
      n += p->doubleWrites.size();
    return static_cast<int>(n);
  }
};

// The joint settings of a document: units, joint kind, and one property for each field the joinery
// kind lists.
struct JointDocument {
  FakeProperty units{"jointUnits", 0, 0, 3, FakeProperty::type_t::enumeration};
  FakeProperty joint{"jointType", 1, 0, 9, FakeProperty::type_t::enumeration};
  // Held by pointer, so the addresses given out by dict() do not depend on the vector's storage.
  std::vector<std::unique_ptr<FakeProperty>> dims;
  JointDocument() {
    // Each dimension starts at 0.4 with bounds 0.01 to 2, which the joinery tests below count on.
    for (const auto& f : joineryPresets().fields) dims.push_back(std::make_unique<FakeProperty>(f.property, 0.4, 0.01, 2));
  }
  // The joint units reach the editor under the name the bottom bar binds.
  PropertyDictionary dict() {
    PropertyDictionary d{{"jointUnits", &units}, {"jointType", &joint}};
    for (auto& p : dims) d[p->name()] = p.get();
    return d;
  }
};

// An editor opened on a store: the first opening selects row 0.
std::unique_ptr<PresetEditor> open(const PresetKind& kind, const PropertyDictionary& dict) {
  // The properties come before windowDidLoad, so the document's settings are there when the first
  // row is selected.
  auto e = std::make_unique<PresetEditor>(kind);
  e->updateWithProperties(dict);
  e->windowDidLoad();
  return e;
}

// The index counts the kind's fields and serves for fieldTexts, fieldEnabled and stepperEnabled
// alike.
int field(const PresetEditor& e, const char* name) { return e.fieldIndex(name); }

}  // namespace

// A name is the base, an underscore and the lowest number not taken, with "unnamed" as the base
// when none is given. With 0 and 2 taken the result is 1. A number already in the base is not
// read, so "Plywood_0" gives "Plywood_0_0", and case counts, so "Unnamed_0" does not block
// "unnamed_0".
TEST(PresetNames, UniqueNamesTakeTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> names;
    std::string base, expected;
  } cases[] = {
      {{"unnamed_0", "unnamed_2"}, "", "unnamed_1"},
      {{"Plywood", "Plywood_0"}, "Plywood", "Plywood_1"},
      {{"Plywood", "Plywood_0"}, "Plywood_0", "Plywood_0_0"},
      {{"Unnamed_0"}, "", "unnamed_0"},
      {{}, "", "unnamed_0"},
  };
  for (const auto& k : cases) {
    std::vector<Record> records;
    for (const auto& n : k.names) records.push_back(stockRecord(n, false, 0, 24));
    // Lives for one case only; its functions are unregistered before the next case registers its
    // own.
    FakeStore store(stockPresets(), records);
    PresetEditor e(stockPresets());
    e.updateWithProperties({});
    EXPECT_EQ(e.getUniqueName(k.base), k.expected) << k.base;
  }
}

TEST(StockPresets, AddTakesTheCurrentSettingsAndSelectsTheNewRow) {
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("unnamed_0", false, 0, 12),
                                   stockRecord("unnamed_2", false, 0, 12)});
  StockDocument doc;
  // 600 and 0.3 lie outside the bounds of 100 and 0.05 set in StockDocument. Both are stored
  // unchanged, which shows that adding copies the settings without clamping them.
  doc.units.setValue(3);
  doc.height.setValue(600);
  doc.kerf.setValue(0.3);
  auto e = open(stockPresets(), doc.dict());
  e->addButtonPressed();

  ASSERT_EQ(store.size(), 4u);
  const Record& added = store.at(3);
  // Numbers 0 and 2 are taken, so the new preset fills the gap between them.
  EXPECT_EQ(added.at("name").string_value(), "unnamed_1");
  EXPECT_EQ(added.at("builtin"), value_t(false));
  EXPECT_EQ(added.at("units"), value_t(3));
  EXPECT_EQ(added.at("height"), value_t(600.0));
  EXPECT_EQ(added.at("kerf"), value_t(0.3));
  EXPECT_EQ(added.at("verticalMargin"), value_t(0.5));
  EXPECT_EQ(e->state().selectedRow, 3);
  EXPECT_TRUE(e->state().deleteEnabled);
  EXPECT_EQ(e->state().fieldTexts[field(*e, "height")], "600.000");
  EXPECT_EQ(doc.writes(), 0);
}

TEST(StockPresets, BuiltinsAreListedButLocked) {
  FakeStore store(stockPresets(), {stockRecord("Plywood", false, 0, 24), stockRecord("Acrylic", true, 0, 12),
                                   stockRecord("Plywood_0", false, 0, 24)});
  StockDocument doc;
  auto e = open(stockPresets(), doc.dict());
  e->selectRow(1);
  // A reference to the live state, so the checks further down see the result of each later action.
  const auto& s = e->state();
  EXPECT_FALSE(s.unitsEnabled);
  EXPECT_FALSE(s.deleteEnabled);
  // Adding and duplicating stay possible on a locked row because they make a new record and leave
  // this one alone.
  EXPECT_TRUE(s.addEnabled);
  EXPECT_TRUE(s.duplicateEnabled);
  for (std::size_t i = 0; i < s.fieldEnabled.size(); ++i) {
    EXPECT_FALSE(s.fieldEnabled[i]);
    EXPECT_FALSE(s.stepperEnabled[i]);
  }
  EXPECT_FALSE(e->shouldEditRow(1));

  // Nothing the user does reaches the locked record.
  e->renameRow(1, "Mine");
  // The methods are called directly, past the disabled controls, so each has to refuse by itself.
  // The counters and the comparison of the whole record show that nothing got through.
  e->fieldUsed(field(*e, "height"), "30");
  e->stepperUsed(field(*e, "kerf"), kUp);
  e->unitsChanged(3);
  e->deleteButtonPressed();
  EXPECT_EQ(store.modifies, 0);
  EXPECT_EQ(store.deletes, 0);
  EXPECT_EQ(store.at(1), stockRecord("Acrylic", true, 0, 12));

  // Its duplicate is a user preset, selected and editable.
  e->duplicateButtonPressed();
  ASSERT_EQ(store.size(), 4u);
  EXPECT_EQ(store.at(3).at("name").string_value(), "Acrylic_0");
  EXPECT_EQ(store.at(3).at("builtin"), value_t(false));
  // The height is the 12 of the copied preset and not the document's 24.
  EXPECT_EQ(store.at(3).at("height").double_value(), 12);
  EXPECT_EQ(s.selectedRow, 3);
  EXPECT_TRUE(s.deleteEnabled);
  EXPECT_TRUE(s.unitsEnabled);
  EXPECT_TRUE(s.fieldEnabled[0]);
  EXPECT_TRUE(e->shouldEditRow(3));

  e->selectRow(0);
  e->duplicateButtonPressed();
  // "Plywood_0" is in the list already, so the copy takes number 1.
  EXPECT_EQ(store.at(4).at("name").string_value(), "Plywood_1");
}

TEST(StockPresets, RenameInPlaceAndTheEmptyNameRepair) {
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Birch", false, 0, 24),
                                   stockRecord("unnamed_0", false, 0, 12), stockRecord("Oak", false, 0, 12)});
  StockDocument doc;
  auto e = open(stockPresets(), doc.dict());
  e->selectRow(1);
  e->renameRow(1, "Birch\nply\n");
  // Every line break becomes a space and nothing is trimmed, so the final one leaves a space at
  // the end.
  EXPECT_EQ(store.at(1).at("name").string_value(), "Birch ply ");
  EXPECT_EQ(e->state().names[1], "Birch ply ");
  // A typed name is kept as typed, even when another preset has it.
  e->renameRow(1, "Oak");
  EXPECT_EQ(store.names(), (std::vector<std::string>{"Plywood", "Oak", "unnamed_0", "Oak"}));
  // The record's other keys are untouched.
  EXPECT_EQ(store.at(1).at("height").double_value(), 24);

  // A cleared name becomes the first free unnamed_ name, in the record that
  // lost it, whichever row is selected.
  e->selectRow(3);
  // Row 3 is selected while row 1 loses its name, which tells a repair of the edited row from a
  // repair of the selected one. "unnamed_0" is taken, hence the number 1.
  e->renameRow(1, "");
  EXPECT_EQ(store.at(1).at("name").string_value(), "unnamed_1");
  EXPECT_EQ(store.at(3).at("name").string_value(), "Oak");
  EXPECT_EQ(e->state().names[1], "unnamed_1");
  // Rows outside the list change nothing.
  const int modifies = store.modifies;
  // One row past the end and one before the start; neither may reach the store's modify function.
  e->renameRow(9, "x");
  e->renameRow(-1, "x");
  EXPECT_EQ(store.modifies, modifies);
}

TEST(StockPresets, DeleteKeepsRowZeroAndTheListNeverLosesItsSelection) {
  FakeStore store(stockPresets(), {stockRecord("First", false, 0, 1), stockRecord("Second", false, 0, 2),
                                   stockRecord("Third", false, 0, 3)});
  StockDocument doc;
  auto e = open(stockPresets(), doc.dict());
  EXPECT_EQ(e->state().selectedRow, 0);
  // "First" is a user preset, so it is its place in row 0 that protects it here, not a builtin
  // lock.
  e->deleteButtonPressed();
  EXPECT_EQ(store.deletes, 0);
  e->selectRow(1);
  e->deleteButtonPressed();
  EXPECT_EQ(store.names(), (std::vector<std::string>{"First", "Third"}));
  // The index stays 1 and now means "Third", so the fields have to be filled again: height 3 and
  // not 2.
  EXPECT_EQ(e->state().selectedRow, 1);
  EXPECT_EQ(e->state().fieldTexts[0], "3.000");
  // A selection outside the list keeps the one there is.
  e->selectRow(-1);
  e->selectRow(7);
  EXPECT_EQ(e->state().selectedRow, 1);

  // The list shrank while the sheet was closed: the next opening selects
  // the last row that is left.
  moravi::dispatch::call("deleteMfgPreset", {1});
  e->updateWithProperties(doc.dict());
  EXPECT_EQ(e->state().selectedRow, 0);
  EXPECT_EQ(e->state().names, std::vector<std::string>{"First"});
}

TEST(StockPresets, AnEmptyListDisablesDuplicateAndDeleteUntilARowExists) {
  FakeStore store(stockPresets(), {});
  StockDocument doc;
  auto e = open(stockPresets(), doc.dict());
  // -1 stands for no selected row.
  EXPECT_EQ(e->state().selectedRow, -1);
  EXPECT_FALSE(e->state().duplicateEnabled);
  EXPECT_FALSE(e->state().deleteEnabled);
  // Called although the buttons are disabled: both must cope with having no row to work on.
  e->duplicateButtonPressed();
  e->deleteButtonPressed();
  EXPECT_EQ(store.adds + store.deletes, 0);
  e->addButtonPressed();
  EXPECT_EQ(e->state().selectedRow, 0);
  EXPECT_TRUE(e->state().duplicateEnabled);
}

// Bounds come in the preset's units, converted without switching the
// document's units: the document sees no write at all.
TEST(StockPresets, TypedValuesAreClampedToBoundsInThePresetsUnits) {
  // Row 1 is in millimetres while the document is in inches, so the bounds of 1 to 100 become 25.4
  // to 2540.
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Metric", false, 3, 600)});
  StockDocument doc;  // height 1 to 100 in
  auto e = open(stockPresets(), doc.dict());
  e->selectRow(1);
  const int h = field(*e, "height");
  EXPECT_DOUBLE_EQ(e->getMax("stockHeight"), 2540);
  EXPECT_DOUBLE_EQ(e->getMin("stockHeight"), 25.4);
  e->fieldUsed(h, "3000");
  EXPECT_EQ(store.at(1).at("height"), value_t(2540.0));
  EXPECT_EQ(e->state().fieldTexts[h], "2540.000");
  e->fieldUsed(h, "10");
  EXPECT_EQ(store.at(1).at("height"), value_t(25.4));
  e->fieldUsed(h, "1234.56789");
  // A value within the bounds keeps all its digits in the store, though the field shows three
  // decimals.
  EXPECT_EQ(store.at(1).at("height"), value_t(1234.56789));
  e->fieldUsed(h, "abc");
  // Text without a number counts as 0, which is then raised to the minimum.
  EXPECT_EQ(store.at(1).at("height"), value_t(25.4));

  // The document's units were read, never written.
  EXPECT_EQ(doc.writes(), 0);
  EXPECT_EQ(doc.units.enum_value(), 0);
  // A document in centimetres converts its own bounds to millimetres.
  doc.units.setValue(2);
  // 254 cm is 2540 mm, the same limit as before. The editor is not updated in between, so the
  // bounds must be worked out from the document at the time of the call.
  doc.height.setBounds(2.54, 254);
  EXPECT_DOUBLE_EQ(e->getMax("stockHeight"), 2540);
  EXPECT_EQ(doc.writes(), 0);
}

// A step stores the value the field shows, at the field's own precision.
TEST(StockPresets, SteppersStoreWhatTheFieldShows) {
  // Kerf moves by 0.01 and shows four decimals; height and thickness move by 0.1 and show three. A
  // step past a bound stops at it: 0.004 - 0.01 would be negative and gives 0.
  struct Case {
    const char* name;
    const char* field;
    // The record key, which can differ from the field's name: the "thickness" field edits "depth".
    const char* key;
    double start;
    bool up;
    double stored;
    const char* shown;
  } cases[] = {
      {"kerf up", "kerf", "kerf", 0.0125, true, 0.0225, "0.0225"},
      {"kerf down", "kerf", "kerf", 0.0125, false, 0.0025, "0.0025"},
      {"kerf up at the maximum", "kerf", "kerf", 0.05, true, 0.05, "0.0500"},
      {"kerf down to the minimum", "kerf", "kerf", 0.004, false, 0, "0.0000"},
      {"height up", "height", "height", 24, true, 24.1, "24.100"},
      {"thickness down", "thickness", "depth", 0.25, false, 0.15, "0.150"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto record = stockRecord("Mine", false, 0, 24);
    // Replaces the helper's default, so one record builder serves both kerf and lengths.
    record[k.key] = k.start;
    FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), record});
    StockDocument doc;
    auto e = open(stockPresets(), doc.dict());
    e->selectRow(1);
    const int f = field(*e, k.field);
    e->stepperUsed(f, k.up ? kUp : kDown);
    const double stored = store.at(1).at(k.key).double_value();
    EXPECT_NEAR(stored, k.stored, 1e-12);
    EXPECT_EQ(e->state().fieldTexts[f], k.shown);
    // Unlike the check above, this allows no tolerance. The stored number must be the one the text
    // reads as, with no digits that the user cannot see.
    EXPECT_EQ(stored, numberFromText(k.shown)) << "stored differs from shown";
  }
}

TEST(StockPresets, UnitsChangeConvertsEveryLengthAndClampsInTheNewUnits) {
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Mine", false, 0, 24, 48)});
  StockDocument doc;
  // Lowers the maximum below the preset's own 24 in, so that the change of units also has to
  // clamp.
  doc.height.setBounds(1, 20);  // 25.4 to 508 mm
  Conversion conversion;
  auto e = open(stockPresets(), doc.dict());
  e->selectRow(1);
  e->unitsChanged(3);
  // The factor is asked for once and used for all lengths, not fetched again for each field.
  EXPECT_EQ(conversion.calls, 1);
  const Record& r = store.at(1);
  EXPECT_EQ(r.at("units"), value_t(3));
  EXPECT_DOUBLE_EQ(r.at("height").double_value(), 508);  // 24 in = 609.6 mm, above the maximum
  // 48 in times 25.4 is 1219.2 mm, within the bound of 100 in or 2540 mm, so this length is
  // converted without clamping.
  EXPECT_NEAR(r.at("width").double_value(), 1219.2, 1e-9);
  EXPECT_NEAR(r.at("depth").double_value(), 6.35, 1e-9);
  EXPECT_NEAR(r.at("kerf").double_value(), 0.3175, 1e-9);
  EXPECT_EQ(e->state().unitsItem, 3);
  // getMax and getMin now answer in millimetres, as the preset does. The small slack allows for
  // rounding in the conversion.
  for (const auto& f : stockPresets().fields) {
    const double v = r.at(f.key).double_value();
    EXPECT_LE(v, e->getMax(f.property) + 1e-9) << f.key;
    EXPECT_GE(v, e->getMin(f.property) - 1e-9) << f.key;
  }
  EXPECT_EQ(doc.writes(), 0);
}

// A clamped value is stored as the bound itself: through a three-decimal
// text a kerf maximum of 0.0125 in came back as 0.013, above the maximum.
TEST(StockPresets, ClampAfterAUnitsChangeStoresTheBoundItself) {
  // The kerf of 0.5 mm is about 0.0197 in, above the maximum of 0.0125 set below, so going to
  // inches has to clamp it.
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Metric", false, 3, 600, 1200,
                                                                                        6, 0.5, 3)});
  StockDocument doc;
  doc.kerf.setBounds(0, 0.0125);
  Conversion conversion;
  auto e = open(stockPresets(), doc.dict());
  e->selectRow(1);
  e->unitsChanged(0);
  // Compared exactly, because a value rounded for display would no longer be the bound.
  EXPECT_EQ(store.at(1).at("kerf").double_value(), 0.0125);
  EXPECT_EQ(e->state().fieldTexts[field(*e, "kerf")], "0.0125");
}

// An engine without a usable conversion leaves the lengths converted by the
// unit table rather than zeroed.
TEST(StockPresets, UnitsChangeWithoutAConversionUsesTheUnitTable) {
  // Makes sure that no conversion is registered, so the result does not depend on the tests that
  // ran before.
  moravi::dispatch::unregister_function("unitConversion");
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Mine", false, 3, 254)});
  StockDocument doc;
  auto e = open(stockPresets(), doc.dict());
  e->selectRow(1);
  e->unitsChanged(0);
  // 254 mm divided by 25.4 is 10 in.
  EXPECT_NEAR(store.at(1).at("height").double_value(), 10, 1e-9);
}

TEST(JoineryPresets, FieldsInUseFollowTheJointKind) {
  FakeStore store(joineryPresets(), {jointRecord("Standard", true, 0, 0), jointRecord("Gears", false, 0, 1),
                                     jointRecord("Laces", false, 0, 2)});
  JointDocument doc;
  auto e = open(joineryPresets(), doc.dict());
  const auto& s = e->state();
  // Lists the fields that can be edited and checks on the way that field, stepper and label tone
  // agree. The test uses it for unlocked presets; the builtin one is checked on its own.
  auto enabled = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.fieldEnabled.size(); ++i) {
      const bool inUse = s.labelTones[i] == LabelTone::inUse;
      EXPECT_EQ(s.fieldEnabled[i], s.stepperEnabled[i]);
      EXPECT_EQ(s.fieldEnabled[i], inUse);
      if (s.fieldEnabled[i]) out.push_back(joineryPresets().fields[i].field);
    }
    return out;
  };

  e->selectRow(1);
  // Kind 1 uses these three. The joint kind decides this, not the values, as all the records hold
  // the same dimensions.
  EXPECT_EQ(enabled(), (std::vector<std::string>{"toothRadius", "toothScale", "tickSpace"}));
  EXPECT_TRUE(s.jointEnabled);
  EXPECT_TRUE(s.unitsEnabled);

  e->selectRow(0);
  // The builtin preset locks the joint kind and the units too, whatever fields its kind uses.
  EXPECT_FALSE(s.jointEnabled);
  EXPECT_FALSE(s.unitsEnabled);
  for (std::size_t i = 0; i < s.fieldEnabled.size(); ++i) {
    EXPECT_FALSE(s.fieldEnabled[i]);
    EXPECT_FALSE(s.stepperEnabled[i]);
  }

  // Laced to Seam: the kind is stored, only the seam radius is in use, and
  // the values of the fields out of use stay.
  e->selectRow(2);
  EXPECT_EQ(enabled(), (std::vector<std::string>{"holeRadius", "tickRadius", "jointSpace"}));
  e->jointTypeChanged(6);
  EXPECT_EQ(store.at(2).at("jointType").int_value(), 6);
  EXPECT_EQ(enabled(), std::vector<std::string>{"seamRadius"});
  // Built again from the same helper, so it holds the values from before the change of kind.
  auto expected = jointRecord("Laces", false, 0, 2);
  for (const char* key : {"holeRadius", "tickRadius", "jointSpace", "tabFraction"})
    EXPECT_EQ(store.at(2).at(key).double_value(), expected.at(key).double_value()) << key;

  // A kind outside the ten leaves the fields as they were.
  e->jointTypechange(-1);
  EXPECT_EQ(enabled(), std::vector<std::string>{"seamRadius"});
  EXPECT_TRUE(s.unitsEnabled);
}

TEST(JoineryPresets, UnitsChangeConvertsTheLengthsOnly) {
  FakeStore store(joineryPresets(), {jointRecord("Standard", true, 0, 0), jointRecord("Mine", false, 0, 2)});
  JointDocument doc;
  Conversion conversion;
  auto e = open(joineryPresets(), doc.dict());
  e->selectRow(1);
  // From inches to centimetres the factor is 2.54: 0.5 becomes 1.27 and 0.75 becomes 1.905.
  e->unitsChanged(2);
  const Record& r = store.at(1);
  EXPECT_NEAR(r.at("holeRadius").double_value(), 1.27, 1e-9);
  EXPECT_NEAR(r.at("tickSpace").double_value(), 1.905, 1e-9);
  EXPECT_NEAR(r.at("toothScale").double_value(), 1.2, 1e-12);
  EXPECT_NEAR(r.at("tabFraction").double_value(), 0.5, 1e-12);
  // Bounds in centimetres for lengths; the scale and fraction have no unit.
  EXPECT_DOUBLE_EQ(e->getMax("holeRadius"), 2 * 2.54);
  // The bound of 2 in is 5.08 cm for a length but stays 2 for the scale. Converting it would let a
  // scale of 5 through.
  EXPECT_DOUBLE_EQ(e->getMax("toothScale"), 2);
  for (const auto& f : joineryPresets().fields) {
    const double v = r.at(f.key).double_value();
    EXPECT_LE(v, e->getMax(f.property) + 1e-9) << f.key;
    EXPECT_GE(v, e->getMin(f.property) - 1e-9) << f.key;
  }
  for (const auto& p : doc.dims) EXPECT_TRUE(p->doubleWrites.empty());
  EXPECT_TRUE(doc.units.enumWrites.empty());
}

TEST(JoineryPresets, AddAndSteps) {
  FakeStore store(joineryPresets(), {jointRecord("Standard", true, 0, 0), jointRecord("Mine", false, 0, 3)});
  JointDocument doc;
  // Units and joint kind are set away from the selected preset's 0 and 3, so the check at the end
  // can tell which of the two a new preset copies.
  doc.units.setValue(2);
  doc.joint.setValue(5);
  auto e = open(joineryPresets(), doc.dict());
  e->selectRow(1);
  const int fraction = field(*e, "tabFraction");
  e->stepperUsed(fraction, kUp);
  // The fraction moves by 0.01 and shows four decimals, as kerf does.
  EXPECT_DOUBLE_EQ(store.at(1).at("tabFraction").double_value(), 0.51);
  EXPECT_EQ(e->state().fieldTexts[fraction], "0.5100");

  auto atMax = jointRecord("Top", false, 0, 1);
  atMax["toothScale"] = 2.0;
  // Puts a preset into the store without the editor, which then has to read the list again before
  // row 2 can be selected.
  moravi::dispatch::call("addJoineryPreset", {value_t(atMax)});
  e->updateWithProperties(doc.dict());
  e->selectRow(2);
  e->stepperUsed(field(*e, "toothScale"), kUp);
  // A step up from the maximum of 2 leaves the value there.
  EXPECT_DOUBLE_EQ(store.at(2).at("toothScale").double_value(), 2.0);

  e->addButtonPressed();
  const Record& added = store.at(3);
  EXPECT_EQ(added.at("name").string_value(), "unnamed_0");
  EXPECT_EQ(added.at("units"), value_t(2));
  EXPECT_EQ(added.at("jointType"), value_t(5));
  // 0.4 is the document's value; the presets in the list hold 0.5, so nothing was copied from the
  // selected row.
  EXPECT_EQ(added.at("holeRadius"), value_t(0.4));
  EXPECT_EQ(e->state().jointItem, 5);
}

// The list survives a restart: a store kept in a file, created again, gives
// the editor the same presets.
TEST(PresetStore, TheListSurvivesARestart) {
  // Declared before the stores, so the directory and its file are still there while they save and
  // load.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("stock-presets.json");
  std::vector<std::string> before;
  StockDocument doc;
  {
    // The inner block ends this store before the next is made. Were both alive, the old destructor
    // would remove the functions that the new store had just registered.
    FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Board", false, 0, 12)},
                    file);
    auto e = open(stockPresets(), doc.dict());
    // The new preset lands in row 2 and is renamed. The copy of "Board" goes to row 3, and
    // deleting "Board" moves both up, which leaves Plywood, Cardboard, Board_0.
    e->addButtonPressed();
    e->renameRow(2, "Cardboard");
    e->selectRow(1);
    e->duplicateButtonPressed();
    e->selectRow(1);
    e->deleteButtonPressed();
    before = e->state().names;
  }
  // Gets no records, so whatever it lists was read from the file.
  FakeStore again(stockPresets(), {}, file);
  auto e = open(stockPresets(), doc.dict());
  EXPECT_EQ(before, (std::vector<std::string>{"Plywood", "Cardboard", "Board_0"}));
  EXPECT_EQ(e->state().names, before);
  // Also shows that a boolean comes back from the file as a boolean and not as a number.
  EXPECT_EQ(again.at(2).at("builtin"), value_t(false));
  EXPECT_EQ(e->state().selectedRow, 0);
}

// The sheets: outlets by name, the up half found by its cell class, typed
// values after editing, the selection kept, Done ending the sheet.
TEST(PresetSheets, ControlsAreTheOutletsAndForwardTheUsersActions) {
  // A locked row and an editable one, so that both states of the controls can be seen by moving
  // the selection.
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Mine", false, 0, 24)});
  StockDocument doc;
  PresetsController sheet;
  EXPECT_EQ(sheet.objectName(), "PresetsController");
  for (const char* name : {"presetList", "unitsButton", "addButton", "duplicateButton", "deleteButton",
                           "doneButton", "addIcon", "duplicateIcon", "deleteIcon"})
    EXPECT_NE(sheet.findChild<QWidget*>(name), nullptr) << name;
  // The steppers are found by the field's name with "Up" or "Down" added, so renaming a field
  // renames its buttons too.
  for (const auto& f : stockPresets().fields)
    for (const QString& n : {QString(f.field), QString(f.field) + "Up", QString(f.field) + "Down"})
      EXPECT_NE(sheet.findChild<QWidget*>(n), nullptr) << n.toStdString();

  sheet.updateWithProperties(doc.dict());
  auto* list = sheet.findChild<QListWidget*>("presetList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_FALSE(sheet.findChild<QLineEdit*>("height")->isEnabled());
  EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsEditable);

  list->setCurrentRow(1);
  auto* height = sheet.findChild<QLineEdit*>("height");
  EXPECT_TRUE(height->isEnabled());
  EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsEditable);
  sheet.findChild<QToolButton*>("heightUp")->click();
  EXPECT_NEAR(store.at(1).at("height").double_value(), 24.1, 1e-12);
  sheet.findChild<QToolButton*>("heightDown")->click();
  sheet.findChild<QToolButton*>("heightDown")->click();
  // One step up and two down from 24 pass 24.1 and 24 and end at 23.9.
  EXPECT_NEAR(store.at(1).at("height").double_value(), 23.9, 1e-12);
  EXPECT_EQ(height->text(), "23.900");

  // Editing that ends without typing writes nothing; typing does.
  const int modifies = store.modifies;
  emit height->editingFinished();
  EXPECT_EQ(store.modifies, modifies);
  height->setText("1000");
  // setText clears the modified flag, so it is set again by hand to make the text count as typed.
  height->setModified(true);
  emit height->editingFinished();
  EXPECT_DOUBLE_EQ(store.at(1).at("height").double_value(), 100);
  EXPECT_EQ(height->text(), "100.000");

  // Changing the item's text sends the same signal as editing it in place, so this goes the way of
  // a user's rename.
  list->item(1)->setText("Renamed");
  EXPECT_EQ(store.at(1).at("name").string_value(), "Renamed");

  // The list would end up without a selection, so the sheet has to put the last one back.
  list->clearSelection();
  EXPECT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->currentRow(), 1);

  sheet.findChild<QPushButton*>("addButton")->click();
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);

  QSignalSpy finished(&sheet, &QDialog::finished);
  // Returns while the sheet is still open; otherwise the click on Done below could not be reached.
  sheet.beginSheet();
  sheet.findChild<QPushButton*>("doneButton")->click();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(doc.writes(), 0);
}

TEST(PresetSheets, JoinerySheetShowsTheKindsFields) {
  FakeStore store(joineryPresets(), {jointRecord("Standard", true, 0, 0), jointRecord("Gears", false, 0, 1)});
  JointDocument doc;
  PresetsViewController sheet;
  EXPECT_EQ(sheet.objectName(), "PresetsView");
  sheet.updateWithProperties(doc.dict());
  auto* joint = sheet.findChild<QComboBox*>("jointButton");
  ASSERT_NE(joint, nullptr);
  // Row 0 is selected on opening and is builtin, so the joint kind starts out locked.
  EXPECT_FALSE(joint->isEnabled());
  sheet.findChild<QListWidget*>("presetList")->setCurrentRow(1);
  EXPECT_TRUE(joint->isEnabled());
  EXPECT_EQ(joint->currentIndex(), 1);
  for (const auto& f : joineryPresets().fields) {
    // The expected state comes from jointFieldInUse for kind 1. This test is about the widgets
    // following that rule; the field names themselves are spelled out in the editor's test.
    const bool inUse = jointFieldInUse(1, f.field);
    EXPECT_EQ(sheet.findChild<QLineEdit*>(f.field)->isEnabled(), inUse) << f.field;
    EXPECT_EQ(sheet.findChild<QToolButton*>(QString(f.field) + "Up")->isEnabled(), inUse) << f.field;
    EXPECT_NE(sheet.findChild<QLabel*>(QString(f.field) + "Label"), nullptr) << f.field;
  }
  joint->setCurrentIndex(6);
  // setCurrentIndex does not send activated, which Qt keeps for a user's choice, so it is sent
  // here by hand.
  emit joint->activated(6);
  EXPECT_EQ(store.at(1).at("jointType").int_value(), 6);
  EXPECT_TRUE(sheet.findChild<QLineEdit*>("seamRadius")->isEnabled());
  EXPECT_FALSE(sheet.findChild<QLineEdit*>("toothRadius")->isEnabled());
}

// Return in a field committed and closed the sheet (its Done button was the
// dialog's default): it commits and goes on to the next field now.
TEST(PresetSheets, ReturnInAFieldCommitsAndMovesToTheNextField) {
  FakeStore store(stockPresets(), {stockRecord("Plywood", true, 0, 24), stockRecord("Mine", false, 0, 24)});
  StockDocument doc;
  PresetsController sheet;
  sheet.updateWithProperties(doc.dict());
  QSignalSpy finished(&sheet, &QDialog::finished);
  sheet.beginSheet();
  sheet.findChild<QListWidget*>("presetList")->setCurrentRow(1);
  // Without an active window focusWidget() gives null, and the checks of where the focus went
  // would fail.
  QApplication::setActiveWindow(&sheet);
  auto* height = sheet.findChild<QLineEdit*>("height");
  auto* length = sheet.findChild<QLineEdit*>("length");
  height->setFocus();
  height->selectAll();
  QTest::keyClicks(height, "30");
  QTest::keyClick(height, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(store.at(1).at("height").double_value(), 30);
  EXPECT_EQ(finished.count(), 0) << "the sheet closed on Return";
  EXPECT_TRUE(sheet.isVisible());
  // Moving on is checked by the focus itself; the commit above would pass even if the cursor
  // stayed in the height field.
  EXPECT_EQ(QApplication::focusWidget(), length);
  // The last field goes round to the first.
  auto* vertical = sheet.findChild<QLineEdit*>("verticalMargin");
  vertical->setFocus();
  // Nothing was typed here: Return moves on even when there is nothing to commit.
  QTest::keyClick(vertical, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), height);
  EXPECT_EQ(finished.count(), 0);
  // Shows that the spy does count a closing sheet, which gives the zeros above their meaning.
  sheet.findChild<QPushButton*>("doneButton")->click();
  EXPECT_EQ(finished.count(), 1);
}
