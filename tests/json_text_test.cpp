/*
 * Pins the exact text that StyledJsonText and CompactJsonText produce for jsoncpp values, and what
 * HtmlInertJsonText does to JSON text that is already written. Small builders make arrays of a
 * chosen element count or line width. Table-driven cases then cover scalar formatting, the rule
 * that keeps short scalar arrays on one line, member order and nesting, and a round trip through
 * Json::Reader showing that the text parses to an equal value. Both writers are expected to end
 * their output with a single newline.
 */
#include "package/json_text.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cmath>
#include <limits>

namespace {

// Builds an array of count integers cycling through 0 to 9, so each element is written as one
// digit and the styled line length grows by exactly 3 per element.
Json::Value Numbers(int count) {
  Json::Value array(Json::arrayValue);
  for (int i = 0; i < count; ++i) array.append(i % 10);
  return array;
}

// A one-string array is written "[ " + text + " ]": textLength + 4 characters on one line.
Json::Value OneString(size_t textLength) {
  Json::Value array(Json::arrayValue);
  // textLength counts the two quotes, so OneString(69) holds 67 letters and styles to a
  // 73-character line; textLength must be at least 2 because the subtraction is unsigned.
  array.append(std::string(textLength - 2, 'x'));  // the quotes count in the element text
  return array;
}

// Twelve float values, each exactly 0 or 1, widened to double, so every element prints as 1.0 or
// 0.0.
Json::Value Identity() {
  Json::Value array(Json::arrayValue);
  for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f}) array.append(double(v));
  return array;
}

std::string Styled(const Json::Value& value) { return StyledJsonText(value); }

// One scalar or empty container and the exact text both writers must give before the trailing
// newline; label identifies the case in failure output.
struct ScalarCase {
  const char* label;
  Json::Value value;
  const char* text;
};

TEST(StyledJsonText, WritesScalars) {
  // JSON has no literal for NaN or infinity, so NaN is expected as null and infinities as an
  // out-of-range exponent literal.
  const double kInf = std::numeric_limits<double>::infinity();
  // The cases fix where notation switches (1e16 fixed but 1e17 exponent, 1e-4 fixed but 1e-5
  // exponent), that reals print with up to 17 significant digits and keep ".0" when integral, and
  // which string bytes are escaped: quote, backslash and C0 controls, but not '/', DEL or UTF-8
  // sequences.
  const ScalarCase cases[] = {
      {"half", 0.5, "0.5"},
      {"one as real", 1.0, "1.0"},
      {"one as integer", 1, "1"},
      {"unsigned", Json::Value(4000000000u), "4000000000"},
      {"negative integer", -7, "-7"},
      {"float nearest 0.1", double(0.1f), "0.10000000149011612"},
      {"1e17 uses exponent", 1e17, "1e+17"},
      {"1e16 stays fixed", 1e16, "10000000000000000.0"},
      {"1e-5 uses exponent", 1e-5, "1.0000000000000001e-05"},
      {"1e-4 stays fixed", 1e-4, "0.0001"},
      {"negative zero", -0.0, "-0.0"},
      {"not a number", std::nan(""), "null"},
      {"infinity", kInf, "1e+9999"},
      {"minus infinity", -kInf, "-1e+9999"},
      {"true", true, "true"},
      {"null", Json::Value(), "null"},
      {"empty object", Json::Value(Json::objectValue), "{}"},
      {"empty array", Json::Value(Json::arrayValue), "[]"},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls upper-case hex", std::string("\x01\x1f\x1b", 3), "\"\\u0001\\u001F\\u001B\""},
      {"NUL inside a string", Json::Value(std::string("a\0b", 3)), "\"a\\u0000b\""},
      {"solidus and DEL unescaped", "a/b\x7f", "\"a/b\x7f\""},
      {"raw UTF-8", "\xc3\xa9t\xc3\xa9 \xe6\x9d\xb1", "\"\xc3\xa9t\xc3\xa9 \xe6\x9d\xb1\""},
  };
  // Styled and compact output must match exactly for every scalar and empty container here.
  for (const ScalarCase& c : cases) {
    EXPECT_EQ(Styled(c.value), std::string(c.text) + "\n") << c.label;
    EXPECT_EQ(CompactJsonText(c.value), std::string(c.text) + "\n") << c.label;
  }
}

// oneLine says whether the styled text must have its only newline at the very end.
struct ArrayCase {
  const char* label;
  Json::Value value;
  bool oneLine;
};

TEST(StyledJsonText, PutsShortScalarArraysOnOneLine) {
  // nested holds a non-empty array, withEmpty holds only empty containers and objectInside holds a
  // non-empty object; only withEmpty may stay on one line.
  Json::Value nested(Json::arrayValue);
  Json::Value inner(Json::arrayValue);
  inner.append(2);
  nested.append(1);
  nested.append(inner);
  Json::Value withEmpty(Json::arrayValue);
  withEmpty.append(Json::Value(Json::arrayValue));
  withEmpty.append(Json::Value(Json::objectValue));
  Json::Value objectInside(Json::arrayValue);
  objectInside.append(Json::Value(Json::objectValue));
  objectInside[0]["a"] = 1;

  const ArrayCase cases[] = {
      {"23 one-digit elements", Numbers(23), true},
      // 4 + 2 * 23 + 24 = 74: no array of 24 elements is short enough.
      {"24 one-digit elements", Numbers(24), false},
      {"25 elements", Numbers(25), false},
      // One element: 4 + text length, which must stay below 74.
      {"line of 73", OneString(69), true},
      {"line of 74", OneString(70), false},
      {"identity transform", Identity(), true},
      {"non-empty array inside", nested, false},
      {"empty containers inside", withEmpty, true},
      {"object inside", objectInside, false},
  };
  for (const ArrayCase& c : cases) {
    std::string text = Styled(c.value);
    // find returns the first newline, which is the last character only when the whole value fits
    // on one line.
    EXPECT_EQ(text.find('\n') == text.size() - 1, c.oneLine) << c.label << ": " << text;
  }
  EXPECT_EQ(Styled(Identity()), "[ 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0 ]\n");
  // 62 characters: 4 for "[ " and " ]", 12 values of 3 characters and 11 separators of 2.
  EXPECT_EQ(Styled(Identity()).size() - 1, 62u);
  EXPECT_EQ(Styled(withEmpty), "[ [], {} ]\n");
}

TEST(StyledJsonText, BreaksLongArraysOneElementPerLine) {
  // Each widened value needs 17 significant digits, so six of them run past the one-line limit;
  // elements then go one per line, indented three spaces per nesting level.
  Json::Value transform(Json::arrayValue);
  for (float v : {0.707106769f, -0.707106769f, 0.f, 0.707106769f, 0.707106769f, 0.f}) transform.append(double(v));
  Json::Value root;
  root["transform"] = transform;
  EXPECT_EQ(Styled(root),
            "{\n"
            "   \"transform\" : [\n"
            "      0.70710676908493042,\n"
            "      -0.70710676908493042,\n"
            "      0.0,\n"
            "      0.70710676908493042,\n"
            "      0.70710676908493042,\n"
            "      0.0\n"
            "   ]\n"
            "}\n");
}

TEST(StyledJsonText, OrdersMembersByKeyBytesAndNestsObjects) {
  // Keys are inserted out of order; the expected output sorts them by byte value, so upper-case
  // keys come before lower-case ones and "a" comes before "ab". An empty object stays inline as
  // {}, while an array holding a non-empty object breaks one element per line.
  Json::Value root;
  root["primitive"] = "triangles";
  root["POSITION"]["size"] = 3;
  root["POSITION"]["index"] = 0;
  root["TEXCOORD_0"] = Json::Value(Json::objectValue);
  root["NORMAL"] = 1;
  root["ab"] = 1;
  root["a"] = 2;
  Json::Value list(Json::arrayValue);
  list.append(Json::Value(Json::objectValue));
  list[0]["k"] = "v";
  list.append(5);
  root["list"] = list;
  EXPECT_EQ(Styled(root),
            "{\n"
            "   \"NORMAL\" : 1,\n"
            "   \"POSITION\" : {\n"
            "      \"index\" : 0,\n"
            "      \"size\" : 3\n"
            "   },\n"
            "   \"TEXCOORD_0\" : {},\n"
            "   \"a\" : 2,\n"
            "   \"ab\" : 1,\n"
            "   \"list\" : [\n"
            "      {\n"
            "         \"k\" : \"v\"\n"
            "      },\n"
            "      5\n"
            "   ],\n"
            "   \"primitive\" : \"triangles\"\n"
            "}\n");
  // The compact form keeps the same member order with no spaces or newlines except the final one.
  EXPECT_EQ(CompactJsonText(root),
            "{\"NORMAL\":1,\"POSITION\":{\"index\":0,\"size\":3},\"TEXCOORD_0\":{},\"a\":2,\"ab\":1,"
            "\"list\":[{\"k\":\"v\"},5],\"primitive\":\"triangles\"}\n");
}

TEST(StyledJsonText, EscapesKeysAndReadsBackThroughJsoncpp) {
  Json::Value root;
  root["na\"me\t\xc3\xa9"] = "line\nbreak";
  root["nums"] = Numbers(30);
  root["reals"].append(0.1);
  root["reals"].append(1e300);
  // Both outputs must parse back to a value equal to root: an escaped key, a 30-element array long
  // enough to break across lines, and reals that need full precision.
  for (const std::string& text : {StyledJsonText(root), CompactJsonText(root)}) {
    Json::Value back;
    ASSERT_TRUE(Json::Reader().parse(text, back)) << text;
    EXPECT_EQ(back, root);
  }
}

// Text stored where a browser may read it as HTML: the three characters become escapes, the
// value and every other byte stay.
TEST(HtmlInertJsonText, EscapesMarkupCharactersAndKeepsTheValue) {
  const struct {
    const char* json;
    const char* inert;
  } cases[] = {
      {"{\"a\" : \"<b>\"}\n", "{\"a\" : \"\\u003cb\\u003e\"}\n"},
      {"[\"R&D\", \"x\\\"<\"]", "[\"R\\u0026D\", \"x\\\"\\u003c\"]"},
      {"{\"<key>\":1}", "{\"\\u003ckey\\u003e\":1}"},
      {"[ 1.5, \"plain\" ]", "[ 1.5, \"plain\" ]"},
  };
  for (const auto& c : cases) {
    const std::string inert = HtmlInertJsonText(c.json);
    EXPECT_EQ(inert, c.inert);
    // Parsing the input and the inert text must give equal values, so the escapes change only how
    // characters are spelled.
    Json::Value before, after;
    ASSERT_TRUE(Json::Reader().parse(c.json, before)) << c.json;
    ASSERT_TRUE(Json::Reader().parse(inert, after)) << inert;
    EXPECT_EQ(after, before) << c.json;
  }
}

}  // namespace
