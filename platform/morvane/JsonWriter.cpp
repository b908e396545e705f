/*
 * Builds JSON text by appending to one string, with a stack of open objects and arrays that
 * decides where commas go and which call may come next. Values and opening brackets pass through
 * beforeValue, while key does the matching work for object members. A call out of order throws
 * std::logic_error before anything is appended.
 */
#include "morvane/JsonWriter.h"

#include <cstdio>
#include <stdexcept>

namespace morvane {

std::string JsonWriter::quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

void JsonWriter::beforeValue() {
  if (levels_.empty()) {
    if (!out_.empty()) throw std::logic_error("JsonWriter: a second top-level value");
    return;
  }
  Level& level = levels_.back();
  // In an object the comma was already written by key, so the value only uses up the pending key.
  if (level.object) {
    if (!level.keyPending) throw std::logic_error("JsonWriter: a value without a key");
    level.keyPending = false;
    return;
  }
  if (!level.empty) out_ += ',';
  level.empty = false;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().object || levels_.back().keyPending)
    throw std::logic_error("JsonWriter: a key outside an object");
  Level& level = levels_.back();
  // With blankBeforeMember two members come out as { "a":1, "b":2}: the comma first, then the
  // blank.
  if (!level.empty) out_ += ',';
  if (style_.blankBeforeMember) out_ += ' ';
  level.empty = false;
  level.keyPending = true;
  out_ += quote(name);
  out_ += ':';
  return *this;
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  levels_.push_back({true});
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  levels_.push_back({false});
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  // A key still waiting for its value also blocks the closing brace.
  if (levels_.empty() || !levels_.back().object || levels_.back().keyPending)
    throw std::logic_error("JsonWriter: no object to end");
  levels_.pop_back();
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  if (levels_.empty() || levels_.back().object) throw std::logic_error("JsonWriter: no array to end");
  levels_.pop_back();
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  beforeValue();
  out_ += quote(text);
  return *this;
}

JsonWriter& JsonWriter::value(long long number) {
  beforeValue();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
  return *this;
}

std::string JsonWriter::text() const {
  if (!levels_.empty()) throw std::logic_error("JsonWriter: unfinished text");
  return out_;
}

}  // namespace morvane
