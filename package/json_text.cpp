/*
 * Writes jsoncpp values as text in two layouts and parses text back. The styled layout indents
 * each nesting level by three spaces. It puts an array on one line when the array holds only
 * scalars or empty containers, has fewer than 25 elements, and stays under 74 columns. The compact
 * layout has no whitespace. Both print scalars the same way, order object keys by getMemberNames,
 * and end with a newline. HtmlInertJsonText escapes HTML-significant characters in text that is
 * already written, and ParseJsonText reads leniently.
 */
#include "package/json_text.h"

#include <json/reader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Lines break when a one-line array would reach this width.
constexpr size_t kRightMargin = 74;
// Arrays of this many elements or more are always broken over lines.
constexpr Json::ArrayIndex kMaxInlineElements = 25;
constexpr const char* kIndentUnit = "   ";

// %.17g keeps enough digits for a double to read back exactly. NaN becomes null, and infinity
// becomes an exponent too large for any double.
std::string RealText(double value) {
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) return value < 0 ? "-1e+9999" : "1e+9999";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  std::string text = buffer;
  // A locale with a decimal comma must not change the format.
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  // A whole number gains ".0" so that it still reads as a real: 3 becomes "3.0", while "1e+20" is
  // left as it is.
  if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
  return text;
}

void AppendQuoted(const std::string& text, std::string& out) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Scalars and empty containers: the same text in both layouts.
bool AppendScalar(const Json::Value& value, std::string& out) {
  switch (value.type()) {
    case Json::nullValue:
      out += "null";
      return true;
    case Json::intValue:
      out += std::to_string(value.asLargestInt());
      return true;
    case Json::uintValue:
      out += std::to_string(value.asLargestUInt());
      return true;
    case Json::realValue:
      out += RealText(value.asDouble());
      return true;
    case Json::stringValue:
      AppendQuoted(value.asString(), out);
      return true;
    case Json::booleanValue:
      out += value.asBool() ? "true" : "false";
      return true;
    case Json::arrayValue:
      if (value.empty()) {
        out += "[]";
        return true;
      }
      return false;
    case Json::objectValue:
      if (value.empty()) {
        out += "{}";
        return true;
      }
      return false;
  }
  return false;
}

bool IsNonEmptyContainer(const Json::Value& value) { return (value.isArray() || value.isObject()) && !value.empty(); }

void NewLine(int depth, std::string& out) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += kIndentUnit;
}

void AppendStyled(const Json::Value& value, int depth, std::string& out);

// Returns the element texts when the array fits on one line, else an empty list.
std::vector<std::string> InlineArrayTexts(const Json::Value& array) {
  Json::ArrayIndex n = array.size();
  if (n >= kMaxInlineElements) return {};
  std::vector<std::string> texts(n);
  // Counts "[ " and " ]" plus ", " between elements: [1, 2, 3] gives 4 + 4 + 3 = 11, the length of
  // "[ 1, 2, 3 ]". The indent and any key before the array are not counted. Callers pass only
  // non-empty arrays, so n - 1 cannot wrap.
  size_t lineLength = 4 + 2 * (n - 1);
  for (Json::ArrayIndex i = 0; i < n; ++i) {
    // Any nested non-empty container forces the broken layout.
    if (IsNonEmptyContainer(array[i])) return {};
    AppendScalar(array[i], texts[i]);
    lineLength += texts[i].size();
  }
  if (lineLength >= kRightMargin) return {};
  return texts;
}

void AppendStyledArray(const Json::Value& array, int depth, std::string& out) {
  std::vector<std::string> texts = InlineArrayTexts(array);
  // An empty result means the array is broken over lines; an inline result has one text per
  // element.
  if (!texts.empty()) {
    out += "[ ";
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ", ";
      out += texts[i];
    }
    out += " ]";
    return;
  }
  out += '[';
  for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
    NewLine(depth + 1, out);
    AppendStyled(array[i], depth + 1, out);
    if (i + 1 < array.size()) out += ',';
  }
  NewLine(depth, out);
  out += ']';
}

void AppendStyledObject(const Json::Value& object, int depth, std::string& out) {
  // getMemberNames is sorted by the bytes of the keys, a prefix first.
  Json::Value::Members keys = object.getMemberNames();
  out += '{';
  for (size_t i = 0; i < keys.size(); ++i) {
    NewLine(depth + 1, out);
    AppendQuoted(keys[i], out);
    out += " : ";
    AppendStyled(object[keys[i]], depth + 1, out);
    if (i + 1 < keys.size()) out += ',';
  }
  NewLine(depth, out);
  out += '}';
}

void AppendStyled(const Json::Value& value, int depth, std::string& out) {
  if (AppendScalar(value, out)) return;
  if (value.isArray()) {
    AppendStyledArray(value, depth, out);
  } else {
    AppendStyledObject(value, depth, out);
  }
}

void AppendCompact(const Json::Value& value, std::string& out) {
  if (AppendScalar(value, out)) return;
  if (value.isArray()) {
    out += '[';
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      AppendCompact(value[i], out);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const std::string& key : value.getMemberNames()) {
    if (!first) out += ',';
    first = false;
    AppendQuoted(key, out);
    out += ':';
    AppendCompact(value[key], out);
  }
  out += '}';
}

}  // namespace

std::string StyledJsonText(const Json::Value& root) {
  std::string out;
  AppendStyled(root, 0, out);
  out += '\n';
  return out;
}

std::string CompactJsonText(const Json::Value& root) {
  std::string out;
  AppendCompact(root, out);
  out += '\n';
  return out;
}

std::string HtmlInertJsonText(const std::string& jsonText) {
  std::string inert;
  inert.reserve(jsonText.size());
  for (char c : jsonText) {
    if (c == '<') {
      inert += "\\u003c";
    } else if (c == '>') {
      inert += "\\u003e";
    } else if (c == '&') {
      inert += "\\u0026";
    } else {
      inert += c;
    }
  }
  return inert;
}

bool ParseJsonText(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  // Accepts comments and a root of any type. failIfExtra false ignores text after the first value.
  builder["collectComments"] = true;
  builder["allowComments"] = true;
  builder["strictRoot"] = false;
  builder["failIfExtra"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // jsoncpp throws instead of failing when the nesting passes its stack limit; an answer from
  // the network must not end the host, so that counts as a failed parse like any other.
  try {
    // Error messages are not collected; only success or failure is reported.
    return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
  } catch (const Json::Exception&) {
    return false;
  }
}

bool JsonTextMember(const Json::Value& object, const char* member, std::string* text) {
  if (!object.isObject()) return false;
  const Json::Value* value = object.find(member, member + std::strlen(member));
  // A missing or non-string member returns false and leaves *text unchanged.
  if (value == nullptr || !value->isString()) return false;
  *text = value->asString();
  return true;
}
