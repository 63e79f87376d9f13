/*
 * Builds script values, turns them into text and compares them. Each constructor wraps a heap
 * record in a Value through Value::Ref. Printed and EqualAt walk a value by its kind and call
 * themselves for array items, passing a depth that grows by one per nesting level, so an array
 * that holds itself stops at kPrintDepth. PrintForm, TextForm and Equal start that walk at depth
 * zero. The array destructor frees nested arrays from an explicit work list instead of recursing.
 */
#include "host/script/value.h"

#include <cstdio>

#include "host/script/engine.h"

namespace script {

// The items move into a local work list. A popped value that is the last holder of an array hands
// that array's items to the list. Its destructor then runs on an empty vector. Values still held
// elsewhere only lose one reference.
ArrayHeap::~ArrayHeap() {
  std::vector<Value> pending = std::move(items);
  while (!pending.empty()) {
    Value value = std::move(pending.back());
    pending.pop_back();
    // Only an array nobody else holds is freed now; take its items first so that freeing it
    // recurses no further.
    if (value.kind == Kind::Array && value.ref.use_count() == 1) {
      // Moving each item out leaves moved-from Values behind, and clear drops them. When value is
      // destroyed at the end of this pass, its own destructor has nothing left to walk.
      auto& inner = value.As<ArrayHeap>()->items;
      for (Value& item : inner) pending.push_back(std::move(item));
      inner.clear();
    }
  }
}

Value String(std::string text) { return Value::Ref(Kind::String, std::make_shared<StringHeap>(std::move(text))); }
Value NameValue(std::string text) { return Value::Ref(Kind::Name, std::make_shared<StringHeap>(std::move(text))); }
Value ArrayValue(std::vector<Value> items) {
  auto array = std::make_shared<ArrayHeap>();
  array->items = std::move(items);
  return Value::Ref(Kind::Array, std::move(array));
}

namespace {
// All four slots are always written, so the unused slots of a Point2 or Point3 are zero. EqualAt
// relies on this because it compares all four.
Value Vector(Kind kind, double a, double b, double c, double d) {
  auto vec = std::make_shared<VectorHeap>();
  vec->v[0] = a;
  vec->v[1] = b;
  vec->v[2] = c;
  vec->v[3] = d;
  return Value::Ref(kind, std::move(vec));
}
}  // namespace

Value Point2Value(double x, double y) { return Vector(Kind::Point2, x, y, 0, 0); }
Value Point3Value(double x, double y, double z) { return Vector(Kind::Point3, x, y, z, 0); }
Value Point3Value(::Point3 p) { return Point3Value(p.x, p.y, p.z); }
Value Box2Value(double x, double y, double w, double h) { return Vector(Kind::Box2, x, y, w, h); }
Value Matrix3Value(const ::Matrix3& m) {
  auto matrix = std::make_shared<MatrixHeap>();
  matrix->m = m;
  return Value::Ref(Kind::Matrix3, std::move(matrix));
}

// As is an unchecked static_cast, so callers must pass a String or Name here and a Point3 to
// ToPoint3.
const std::string& TextOf(const Value& v) { return v.As<StringHeap>()->text; }
::Point3 ToPoint3(const Value& v) {
  const double* p = v.As<VectorHeap>()->v;
  // The doubles are narrowed to float for the SDK point.
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::Undefined:
      return "UndefinedClass";
    case Kind::Ok:
      return "OkClass";
    case Kind::Bool:
      return "BooleanClass";
    case Kind::Int:
      return "Integer";
    case Kind::Float:
      return "Float";
    case Kind::String:
      return "String";
    case Kind::Name:
      return "Name";
    case Kind::Array:
      return "Array";
    case Kind::BitArray:
      return "BitArray";
    case Kind::Point2:
      return "Point2";
    case Kind::Point3:
      return "Point3";
    case Kind::Matrix3:
      return "Matrix3";
    case Kind::Box2:
      return "Box2";
    case Kind::Function:
      return "MAXScriptFunction";
    case Kind::Host:
      return "HostObject";
  }
  // Reached only for a kind value outside the enumerators.
  return "?";
}

// Only ASCII A to Z change. UTF-8 bytes of multibyte characters are 0x80 or above and pass through
// untouched.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Folds case the same way as Lower, so the result matches comparing Lower(a) with Lower(b),
// without building copies.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string FloatText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  std::string text = buffer;
  // %.6g keeps up to six significant digits and drops a trailing ".0". Adding it back makes 3.0
  // print as "3.0", not "3". "1e+20" has an 'e' and "inf" or "nan" has an 'n', so these stay
  // unchanged.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

namespace {

// Collections can hold themselves: printing stops this deep.
constexpr int kPrintDepth = 32;

// Only quote, backslash, newline and tab are escaped. For example, a"b becomes "a\"b", and other
// control characters pass through as they are.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// Each run of set bits prints as a range, one-based. For bits 1,1,1,0,1 the first run ends at
// index 2 and gives "1..3", index 3 is skipped, and index 4 gives ", 5", so the result is "#{1..3,
// 5}". No set bits give "#{}".
std::string BitsText(const std::vector<bool>& bits) {
  std::string out = "#{";
  bool first = true;
  for (size_t k = 0; k < bits.size();) {
    if (!bits[k]) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end + 1 < bits.size() && bits[end + 1]) ++end;
    out += (first ? "" : ", ") + std::to_string(k + 1);
    if (end > k) out += ".." + std::to_string(end + 1);
    first = false;
    k = end + 1;
  }
  return out + "}";
}

// Points print their parts bare: [1,2,3], [0.5,0,1].
std::string PartText(double value) {
  char buffer[64];
  // Any zero, including -0.0, prints as "0", never "-0". Unlike FloatText, no ".0" is added, so
  // 2.0 prints as "2".
  std::snprintf(buffer, sizeof buffer, "%.6g", value == 0 ? 0.0 : value);
  return buffer;
}

std::string PointText(const double* v, int n) {
  std::string out = "[";
  for (int k = 0; k < n; ++k) out += (k ? "," : "") + PartText(v[k]);
  return out + "]";
}

std::string Printed(const Value& v, int depth) {
  switch (v.kind) {
    case Kind::Undefined:
      return "undefined";
    case Kind::Ok:
      return "OK";
    case Kind::Bool:
      return v.b ? "true" : "false";
    case Kind::Int:
      return std::to_string(v.i);
    case Kind::Float:
      return FloatText(v.f);
    case Kind::String:
      return Quoted(TextOf(v));
    case Kind::Name:
      return "#" + TextOf(v);
    case Kind::Array: {
      // With a = #(a), the items nest 33 levels deep before this cut-off prints "#(...)".
      if (depth > kPrintDepth) return "#(...)";
      std::string out = "#(";
      const auto& items = v.As<ArrayHeap>()->items;
      for (size_t k = 0; k < items.size(); ++k) out += (k ? ", " : "") + Printed(items[k], depth + 1);
      return out + ")";
    }
    case Kind::BitArray:
      return BitsText(v.As<BitArrayHeap>()->bits);
    case Kind::Point2:
      return PointText(v.As<VectorHeap>()->v, 2);
    case Kind::Point3:
      return PointText(v.As<VectorHeap>()->v, 3);
    case Kind::Box2: {
      const double* b = v.As<VectorHeap>()->v;
      return "(Box2 " + FloatText(b[0]) + " " + FloatText(b[1]) + " " + FloatText(b[2]) + " " + FloatText(b[3]) + ")";
    }
    case Kind::Matrix3: {
      std::string out = "(matrix3";
      for (const ::Point3& row : v.As<MatrixHeap>()->m.rows) {
        // Each row's float parts are widened to double so they can share PointText with the
        // points.
        const double r[3] = {row.x, row.y, row.z};
        out += " " + PointText(r, 3);
      }
      return out + ")";
    }
    case Kind::Function:
      return v.As<FunctionHeap>()->name + "()";
    case Kind::Host:
      return v.As<HostObject>()->Text();
  }
  return "?";
}

bool EqualAt(const Value& a, const Value& b, int depth) {
  if (a.IsNumber() && b.IsNumber()) {
    // Two integers compare exactly. Converting both to double could make distinct large values
    // such as 2^53 and 2^53+1 equal.
    if (a.kind == Kind::Int && b.kind == Kind::Int) return a.i == b.i;
    return a.Number() == b.Number();
  }
  // Past the number case, an Int never equals a Float-free kind such as a String holding the same
  // digits.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Undefined:
    case Kind::Ok:
      return true;
    case Kind::Bool:
      return a.b == b.b;
    case Kind::String:
      return TextOf(a) == TextOf(b);
    case Kind::Name:
      return EqualNoCase(TextOf(a), TextOf(b));
    case Kind::Array: {
      // The same heap is equal at once, which also ends comparing a self-holding array with
      // itself.
      if (a.ref == b.ref) return true;
      const auto& x = a.As<ArrayHeap>()->items;
      const auto& y = b.As<ArrayHeap>()->items;
      // Arrays nested deeper than kPrintDepth compare unequal instead of recursing further.
      if (x.size() != y.size() || depth > kPrintDepth) return false;
      for (size_t k = 0; k < x.size(); ++k) {
        if (!EqualAt(x[k], y[k], depth + 1)) return false;
      }
      return true;
    }
    case Kind::BitArray:
      return a.As<BitArrayHeap>()->bits == b.As<BitArrayHeap>()->bits;
    case Kind::Point2:
    case Kind::Point3:
    case Kind::Box2: {
      const double* x = a.As<VectorHeap>()->v;
      const double* y = b.As<VectorHeap>()->v;
      // Point2, Point3 and Box2 with different kinds were already rejected above. A NaN part makes
      // the values unequal.
      return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
    }
    case Kind::Matrix3: {
      const auto& x = a.As<MatrixHeap>()->m;
      const auto& y = b.As<MatrixHeap>()->m;
      for (int r = 0; r < 4; ++r) {
        if (!(x.rows[r] == y.rows[r])) return false;
      }
      return true;
    }
    case Kind::Function:
      // Functions are equal only when they share the same heap record, not by name.
      return a.ref == b.ref;
    case Kind::Host:
      return a.As<HostObject>()->Identity() == b.As<HostObject>()->Identity();
    default:
      return false;
  }
}

}  // namespace

std::string PrintForm(const Value& v) { return Printed(v, 0); }
// Only a top-level String or Name comes out bare. Texts inside an array still print quoted through
// Printed.
std::string TextForm(const Value& v) {
  if (v.kind == Kind::String || v.kind == Kind::Name) return TextOf(v);
  return Printed(v, 0);
}
bool Equal(const Value& a, const Value& b) { return EqualAt(a, b, 0); }

}  // namespace script
