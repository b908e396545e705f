// The ordered JSON writer: members in writing order, every text escaped so
// that Qt's parser reads it back unchanged.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "morvane/JsonWriter.h"

namespace {

// Builds JSON through chained calls and compares the text exactly, or parses it back with Qt.
// Objects take a key before each value, arrays take bare values, and the text can be read only
// after each container is closed; the last test breaks these rules one at a time.
TEST(JsonWriter, MembersKeepTheirOrder) {
  morvane::JsonWriter w;
  w.beginObject().member("z", "1").key("a").beginObject().member("m", "2").endObject();
  w.key("list").beginArray().value("x").value(3LL).value(true).beginObject().endObject().endArray().endObject();
  EXPECT_EQ(w.text(), R"({"z":"1","a":{"m":"2"},"list":["x",3,true,{}]})");
}

TEST(JsonWriter, BlankBeforeEachMember) {
  // The flag puts a blank before each key, after the brace as well as after a comma, but none
  // between array elements or before a closing brace.
  morvane::JsonWriter w({true});
  w.beginArray().beginObject().member("a", "1").member("b", "2").endObject();
  w.beginObject().member("c", "3").endObject().endArray();
  EXPECT_EQ(w.text(), R"([{ "a":"1", "b":"2"},{ "c":"3"}])");
}

TEST(JsonWriter, TextsRoundTripThroughTheParser) {
  const std::string texts[] = {
      "plain",       "quote \" inside", "back\\slash",   "new\nline\ttab\r",  std::string("nul\0byte", 8),
      "\x01\x1f\x7f", "\b\f",           "caf\xc3\xa9 \xe2\x82\xac", "</script>", "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    morvane::JsonWriter w;
    // The same text is used as key and as value, so both ways through the escaping are covered.
    w.beginObject().member(text, text).endObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(w.text()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << w.text();
    // The size is passed along so that the text with a nul byte is compared in full.
    const QString expected = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    ASSERT_TRUE(doc.object().contains(expected));
    EXPECT_EQ(doc.object().value(expected).toString(), expected);
  }
}

// In order: a value without a key, a key inside an array, reading an unclosed text, the wrong
// closing call, and a second top-level value.
TEST(JsonWriter, MisuseIsRefused) {
  EXPECT_THROW(morvane::JsonWriter().beginObject().value("no key"), std::logic_error);
  EXPECT_THROW(morvane::JsonWriter().beginArray().key("k"), std::logic_error);
  EXPECT_THROW(morvane::JsonWriter().beginObject().text(), std::logic_error);
  EXPECT_THROW(morvane::JsonWriter().beginObject().endArray(), std::logic_error);
  EXPECT_THROW(morvane::JsonWriter().value("a").value("b"), std::logic_error);
}

}  // namespace
