/*
 * Reads typed values out of a parsed jsoncpp tree and reports each failure with the path of the
 * bad field. JsonField carries a value, its path text and whether it was present; Member and
 * Element build a child field and lengthen the path. Each Check and Read function tests the type
 * and range, writes its output and returns true. On failure it returns Refuse's false with "path:
 * reason" in error. Composite readers such as ReadMatrix or ReadTriangle call the simpler ones per
 * element and stop at the first refusal, so earlier outputs may already be written.
 */
#include "app/scene_file/json_fields.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/text.h"

namespace {

// A plain key is non-empty, does not start with a digit, and holds only letters, digits and
// underscores. Such keys print as ".key"; any other key, the empty one included, prints in
// brackets.
bool IsPlainKey(const std::string& key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// A key in bracket notation, quoted as a JSON string would be.
std::string QuotedKey(const std::string& key) {
  // Only quotes and backslashes are escaped: the key a"b becomes ["a\"b"].
  std::string quoted = "[\"";
  for (char c : key) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"]";
}

std::string FormatNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string JoinAllowed(std::initializer_list<const char*> allowed) {
  std::string list;
  for (const char* name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

}  // namespace

JsonField JsonField::Member(const std::string& key) const {
  // A missing member reads as this shared null value with present set to false, so Refuse reports
  // "missing" under a path that still names the key.
  static const Json::Value missing;
  const bool found = value.isObject() && value.isMember(key);
  return JsonField{found ? value[key] : missing, path + (IsPlainKey(key) ? "." + key : QuotedKey(key)), found};
}

JsonField JsonField::Element(Json::ArrayIndex index) const {
  // The index is not checked here; ReadNumbers, ReadMatrix and ReadTriangle check the array size
  // before calling it.
  return JsonField{value[index], path + "[" + std::to_string(index) + "]"};
}

bool Refuse(const JsonField& field, const std::string& what, std::string* error) {
  *error = field.path + ": " + (field.present ? what : "missing");
  return false;
}

bool CheckObject(const JsonField& field, std::initializer_list<const char*> allowed, std::string* error) {
  if (!field.value.isObject()) return Refuse(field, "expected an object", error);
  // Stops at the first key not in the list and names it in the path, together with every allowed
  // name.
  for (const std::string& key : field.value.getMemberNames()) {
    bool known = false;
    for (const char* name : allowed) known = known || key == name;
    if (!known) {
      return Refuse(field.Member(key), "unknown member (expected one of: " + JoinAllowed(allowed) + ")", error);
    }
  }
  return true;
}

bool CheckArray(const JsonField& field, std::string* error) {
  return field.value.isArray() || Refuse(field, "expected an array", error);
}

bool ReadUtf8Text(const JsonField& field, std::string* text, std::string* error) {
  if (!field.value.isString()) return Refuse(field, "expected a text", error);
  *text = field.value.asString();
  // Utf8ToWide gives nothing for malformed bytes: only an empty text may convert to nothing.
  if (!text->empty() && Utf8ToWide(*text).empty()) return Refuse(field, "not valid UTF-8", error);
  return true;
}

bool ReadText(const JsonField& field, std::wstring* text, std::string* error) {
  std::string utf8;
  if (!ReadUtf8Text(field, &utf8, error)) return false;
  *text = Utf8ToWide(utf8);
  return true;
}

bool ReadBool(const JsonField& field, bool* flag, std::string* error) {
  if (!field.value.isBool()) return Refuse(field, "expected true or false", error);
  *flag = field.value.asBool();
  return true;
}

bool ReadFloat(const JsonField& field, float* number, std::string* error) {
  if (!field.value.isNumeric() || field.value.isBool()) return Refuse(field, "expected a number", error);
  const double value = field.value.asDouble();
  // A value such as 1e39 is above FLT_MAX, so it is refused rather than becoming infinity in the
  // float.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return Refuse(field, "number out of range", error);
  *number = static_cast<float>(value);
  return true;
}

bool ReadFloatInRange(const JsonField& field, float low, float high, float* number, std::string* error) {
  if (!ReadFloat(field, number, error)) return false;
  // Both bounds are inclusive; %g prints them, so the limits 0 and 1 read "from 0 to 1".
  if (*number < low || *number > high) {
    return Refuse(field, "expected a number from " + FormatNumber(low) + " to " + FormatNumber(high), error);
  }
  return true;
}

bool ReadNumbers(const JsonField& field, Json::ArrayIndex count, float* values, const char* shape, std::string* error) {
  if (!field.value.isArray() || field.value.size() != count) {
    return Refuse(field, std::string("expected ") + shape, error);
  }
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    if (!ReadFloat(field.Element(i), &values[i], error)) return false;
  }
  return true;
}

bool ReadIntInRange(const JsonField& field, int low, int high, int* number, std::string* error) {
  const std::string range = "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  // 2.0 counts as whole; jsoncpp tells integers apart from reals by their text only.
  const Json::Value& value = field.value;
  if (!value.isNumeric() || value.isBool()) return Refuse(field, range, error);
  const double real = value.asDouble();
  // Tested as a double before the cast so that the cast stays in range. For ReadInt, 2.0 is
  // accepted, 2.5 is refused, and 3e9 is refused because it is above INT_MAX.
  if (real != std::floor(real) || real < low || real > high) return Refuse(field, range, error);
  *number = static_cast<int>(real);
  return true;
}

bool ReadInt(const JsonField& field, int* number, std::string* error) {
  return ReadIntInRange(field, INT_MIN, INT_MAX, number, error);
}

bool ReadUInt32(const JsonField& field, uint32_t* number, std::string* error) {
  const Json::Value& value = field.value;
  const bool whole = value.isNumeric() && !value.isBool() && value.asDouble() == std::floor(value.asDouble());
  // The upper bound is 2^32 - 1 and inclusive: 4294967296 and -1 are refused.
  if (!whole || value.asDouble() < 0 || value.asDouble() > 4294967295.0) {
    return Refuse(field, "expected a whole number from 0 to 4294967295", error);
  }
  *number = static_cast<uint32_t>(value.asDouble());
  return true;
}

bool ReadPoint3(const JsonField& field, Point3* point, std::string* error) {
  float v[3];
  if (!ReadNumbers(field, 3, v, "[x, y, z]", error)) return false;
  *point = {v[0], v[1], v[2]};
  return true;
}

bool ReadUVW(const JsonField& field, Point3* point, std::string* error) {
  // Two numbers give w = 0. Any other shape is checked as three numbers, so the refusal names both
  // accepted forms.
  if (field.value.isArray() && field.value.size() == 2) {
    float v[2];
    if (!ReadNumbers(field, 2, v, "[u, v] or [u, v, w]", error)) return false;
    *point = {v[0], v[1], 0};
    return true;
  }
  float v[3];
  if (!ReadNumbers(field, 3, v, "[u, v] or [u, v, w]", error)) return false;
  *point = {v[0], v[1], v[2]};
  return true;
}

bool ReadPair(const JsonField& field, float* u, float* v, std::string* error) {
  float values[2];
  if (!ReadNumbers(field, 2, values, "[u, v]", error)) return false;
  *u = values[0];
  *v = values[1];
  return true;
}

bool ReadColor(const JsonField& field, Color* color, std::string* error) {
  float v[3];
  if (!ReadNumbers(field, 3, v, "[red, green, blue]", error)) return false;
  *color = {v[0], v[1], v[2]};
  return true;
}

bool ReadAColor(const JsonField& field, AColor* color, std::string* error) {
  // Alpha stays 1 when only three numbers are given. Any length other than 4 is checked as 3, so
  // [1,2] or five numbers are refused.
  const Json::ArrayIndex count = field.value.isArray() && field.value.size() == 4 ? 4 : 3;
  float v[4] = {0, 0, 0, 1};
  if (!ReadNumbers(field, count, v, "[red, green, blue] or [red, green, blue, alpha]", error)) return false;
  *color = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ReadMatrix(const JsonField& field, Matrix3* matrix, std::string* error) {
  if (!field.value.isArray() || field.value.size() != 4) {
    return Refuse(field, "expected four rows [[x axis], [y axis], [z axis], [translation]]", error);
  }
  for (Json::ArrayIndex row = 0; row < 4; ++row) {
    if (!ReadPoint3(field.Element(row), &matrix->rows[row], error)) return false;
  }
  return true;
}

bool ReadTriangle(const JsonField& field, uint32_t count, const char* what, uint32_t corners[3], std::string* error) {
  if (!field.value.isArray() || field.value.size() != 3) return Refuse(field, "expected [a, b, c]", error);
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    if (!ReadUInt32(field.Element(i), &corners[i], error)) return false;
    // Each corner must be below count. With count 10, indices 0 to 9 pass and 10 gives "index 10
    // out of range (10 ...)", where the words after the number come from what.
    if (corners[i] >= count) {
      return Refuse(
          field.Element(i),
          "index " + std::to_string(corners[i]) + " out of range (" + std::to_string(count) + " " + what + ")", error);
    }
  }
  return true;
}
