// The preset store's JSON file: read once, written whole through a save file
// on every change, a damaged file moved aside rather than overwritten.
#include "moravi/presets.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QVariant>

#include <cmath>
#include <stdexcept>

namespace moravi {

namespace {

// Doubles that JSON cannot tell from integers and still hold exactly.
constexpr double max_exact_integer = 9007199254740992.0;  // 2^53

// Kept apart from std::runtime_error so that the constructor can catch bad content and recover,
// while a file that cannot be opened still throws to the caller.
struct unreadable_t {};  // the file is not a list of records

// Recurses through lists and maps. where only serves the messages: a map member passes its own
// key, a list element the name of its enclosing value.
QJsonValue to_json(const value_t& v, const std::string& where) {
  switch (v.kind()) {
    case value_t::kind_t::null: return QJsonValue();
    case value_t::kind_t::boolean: return v.bool_value();
    // Passed as a 64-bit integer, not a double, so values beyond 2^53 keep all their digits.
    case value_t::kind_t::integer: return qint64(v.int_value());
    case value_t::kind_t::real:
      // JSON has no form for NaN or infinity.
      if (!std::isfinite(v.double_value())) throw std::runtime_error("The preset value \"" + where + "\" is not a finite number.");
      return v.double_value();
    case value_t::kind_t::string: return QString::fromStdString(v.string_value());
    case value_t::kind_t::list: {
      QJsonArray a;
      for (const value_t& e : v.list()) a.append(to_json(e, where));
      return a;
    }
    case value_t::kind_t::map: {
      QJsonObject o;
      for (const auto& [key, e] : v.map()) o.insert(QString::fromStdString(key), to_json(e, key));
      return o;
    }
    case value_t::kind_t::plans: break;
  }
  throw std::runtime_error("The preset value \"" + where + "\" cannot be stored in a preset file.");
}

value_t from_json(const QJsonValue& j) {
  switch (j.type()) {
    case QJsonValue::Bool: return j.toBool();
    case QJsonValue::Double: {
      // Integers written as such come back exactly; a whole double reads as int.
      QVariant var = j.toVariant();
      if (var.typeId() == QMetaType::LongLong) return std::int64_t(var.toLongLong());
      double d = j.toDouble();
      // The kind can change over a save and load: real 2.0 returns as integer 2, while 2.5 stays
      // real. The bound also keeps a value such as 1e300 away from a cast that would be undefined.
      if (d == std::floor(d) && std::fabs(d) <= max_exact_integer) return std::int64_t(d);
      return d;
    }
    case QJsonValue::String: return j.toString().toStdString();
    case QJsonValue::Array: {
      value_t::list_t list;
      for (const QJsonValue& e : j.toArray()) list.push_back(from_json(e));
      return list;
    }
    case QJsonValue::Object: {
      value_t::map_t map;
      QJsonObject o = j.toObject();
      for (auto it = o.begin(); it != o.end(); ++it) map[it.key().toStdString()] = from_json(it.value());
      return map;
    }
    default: return value_t();
  }
}

// Accepts only an array of objects: a single other element rejects the whole file. An empty array
// is a valid, empty store, whereas a file of zero bytes is a parse error.
value_t::list_t parse_records(const QByteArray& bytes) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) throw unreadable_t{};
  value_t::list_t records;
  for (const QJsonValue& e : doc.array()) {
    if (!e.isObject()) throw unreadable_t{};
    records.push_back(from_json(e));
  }
  return records;
}

// The first of "<path>.damaged", "<path>.damaged.2", ... that is free.
QString free_damaged_name(const QString& path) {
  QString name = path + ".damaged";
  // exists follows links and is false for a dangling one, so the link test is needed to see that
  // such a name is taken.
  for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); n++) name = path + ".damaged." + QString::number(n);
  return name;
}

}  // namespace

// With no file the builtins are held in memory only, and the first successful change writes them
// out with it. An existing file replaces them entirely, even if its list is empty.
preset_store_t::preset_store_t(std::string path, value_t::list_t builtins) : path_(std::move(path)) {
  QString qpath = QString::fromStdString(path_);
  QFileInfo info(qpath);
  // A dangling link does not count as a missing file; it goes on to the open below and is reported
  // as unreadable.
  if (!info.exists() && !info.isSymLink()) {
    records_ = std::move(builtins);
    return;
  }
  QFile file(qpath);
  if (info.isDir() || !file.open(QIODevice::ReadOnly))
    throw std::runtime_error("The preset file \"" + path_ + "\" cannot be read: " +
                             (info.isDir() ? std::string("it is a folder") : file.errorString().toStdString()) + ".");
  QByteArray bytes = file.readAll();
  // Closed before the rename below, which some platforms refuse for an open file.
  file.close();
  try {
    records_ = parse_records(bytes);
  } catch (const unreadable_t&) {
    damaged_ = true;
    records_ = std::move(builtins);
    QString aside = free_damaged_name(qpath);
    // If the rename fails, the builtins can still be listed, but read_only_ makes every save throw
    // so that the damaged file is kept.
    if (QFile::rename(qpath, aside)) damaged_path_ = aside.toStdString();
    else read_only_ = true;
  }
}

const value_t::list_t& preset_store_t::list() const { return records_; }
bool preset_store_t::damaged() const { return damaged_; }
const std::string& preset_store_t::damaged_path() const { return damaged_path_; }

// Changes a copy and hands it to save, which installs it only after the file is written. If save
// throws, records_ still holds the old list; modify and remove work the same way.
void preset_store_t::add(const value_t::map_t& record) {
  value_t::list_t next = records_;
  next.emplace_back(record);
  save(std::move(next));
}

// A bad index answers false, a failed save throws. The record is replaced whole, not merged with
// the old one.
bool preset_store_t::modify(int index, const value_t::map_t& record) {
  if (index < 0 || index >= static_cast<int>(records_.size())) return false;
  value_t::list_t next = records_;
  next[index] = value_t(record);
  save(std::move(next));
  return true;
}

// Later records move down by one, so indexes a caller kept from before need refreshing.
bool preset_store_t::remove(int index) {
  if (index < 0 || index >= static_cast<int>(records_.size())) return false;
  value_t::list_t next = records_;
  next.erase(next.begin() + index);
  save(std::move(next));
  return true;
}

void preset_store_t::save(value_t::list_t records) {
  if (read_only_)
    throw std::runtime_error("The preset file \"" + path_ + "\" is damaged and could not be moved aside; changes are not saved over it.");
  QJsonArray array;
  // to_json can throw here, before the file is opened, so a value that cannot be stored leaves the
  // existing file alone.
  for (const value_t& r : records) array.append(to_json(r, "record"));
  QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
  QSaveFile file(QString::fromStdString(path_));
  bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  std::string why = file.errorString().toStdString();
  if (!ok) file.cancelWriting();
  else if (!file.commit()) ok = false, why = file.errorString().toStdString();
  if (!ok) throw std::runtime_error("The preset file \"" + path_ + "\" cannot be written: " + why + ".");
  // Reached only after a successful commit, which keeps the list in memory equal to what was
  // saved.
  records_ = std::move(records);
}

}  // namespace moravi
