// A small JSON writer for bodies whose member order is fixed. Members come
// out in the order they are written; strings are escaped as JSON requires
// (double quote, backslash, control characters), so any text arrives
// unchanged. Parsing goes through Qt's JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class JsonWriter {
 public:
  struct Style {
    // A blank before every object member (" \"key\":...").
    bool blankBeforeMember = false;
  };
  JsonWriter() = default;
  explicit JsonWriter(Style style) : style_(style) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);  // inside an object, before its value
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(long long number);
  JsonWriter& value(bool flag);
  JsonWriter& member(std::string_view name, std::string_view text) { return key(name).value(text); }

  // The text written so far. Throws std::logic_error when objects or arrays
  // are still open.
  std::string text() const;

  // The JSON string literal of a UTF-8 text, quotes included.
  static std::string quote(std::string_view text);

 private:
  struct Level {
    bool object;
    bool empty = true;
    bool keyPending = false;
  };
  void beforeValue();
  Style style_;
  std::vector<Level> levels_;
  std::string out_;
};

}  // namespace morvane
