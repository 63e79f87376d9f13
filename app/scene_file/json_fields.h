// Reading the values of a JSON document with the path of each at hand, so that every refusal
// names where in the file the fault lies ("$.nodes[2].transform[3]: expected [x, y, z]").
// Each reader returns false with *error set to "<path>: <what is wrong>".
#pragma once

#include <json/value.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "sdk/geom.h"
#include "sdk/texmap.h"

// A value of the document and the JSONPath that leads to it ("$" for the root).
struct JsonField {
  const Json::Value& value;
  std::string path;
  bool present = true;  // false for a member the object lacks (value is then null)

  bool Has(const char* key) const { return value.isObject() && value.isMember(key); }
  // The member (a null value when it is missing) and the element, with their paths.
  JsonField Member(const std::string& key) const;
  JsonField Element(Json::ArrayIndex index) const;
};

// Always false, for `return Refuse(...)`: sets *error to "<path>: <what>", or to "<path>:
// missing" when the field is a member the document lacks.
bool Refuse(const JsonField& field, const std::string& what, std::string* error);

// An object whose members are all among `allowed`: a misspelt member is refused rather than
// silently ignored.
bool CheckObject(const JsonField& field, std::initializer_list<const char*> allowed, std::string* error);
bool CheckArray(const JsonField& field, std::string* error);

// UTF-8 text, as the host's wide text.
bool ReadText(const JsonField& field, std::wstring* text, std::string* error);
bool ReadUtf8Text(const JsonField& field, std::string* text, std::string* error);
bool ReadBool(const JsonField& field, bool* flag, std::string* error);
// A finite number that a 32-bit float holds.
bool ReadFloat(const JsonField& field, float* number, std::string* error);
bool ReadInt(const JsonField& field, int* number, std::string* error);
bool ReadUInt32(const JsonField& field, uint32_t* number, std::string* error);
// A whole number from low to high.
bool ReadIntInRange(const JsonField& field, int low, int high, int* number, std::string* error);

// An array of exactly `count` numbers; `shape` says what is expected in the refusal ("[u, v]").
bool ReadNumbers(const JsonField& field, Json::ArrayIndex count, float* values, const char* shape, std::string* error);
// A number from low to high.
bool ReadFloatInRange(const JsonField& field, float low, float high, float* number, std::string* error);
// [x, y, z]; [u, v] or [u, v, w] for texture vertices (w 0 when left out).
bool ReadPoint3(const JsonField& field, Point3* point, std::string* error);
bool ReadUVW(const JsonField& field, Point3* point, std::string* error);
// [u, v].
bool ReadPair(const JsonField& field, float* u, float* v, std::string* error);
// [r, g, b], components as floats (1 is full intensity).
bool ReadColor(const JsonField& field, Color* color, std::string* error);
// [r, g, b] or [r, g, b, a] (a 1 when left out).
bool ReadAColor(const JsonField& field, AColor* color, std::string* error);
// Four rows [[x axis], [y axis], [z axis], [translation]], as the host keeps transformations.
bool ReadMatrix(const JsonField& field, Matrix3* matrix, std::string* error);
// [a, b, c] of indices below `count`; `what` names the indexed list in the refusal.
bool ReadTriangle(const JsonField& field, uint32_t count, const char* what, uint32_t corners[3], std::string* error);
