// Values of the host's script language: a small tagged record. Numbers, booleans and the
// markers live inline; texts, collections, geometry values, functions and host objects live
// behind one shared pointer, so copying a number costs no allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/geom.h"

namespace script {

enum class Kind : uint8_t {
  Undefined,
  Ok,
  Bool,
  Int,
  Float,
  String,
  Name,
  Array,
  BitArray,
  Point2,
  Point3,
  Matrix3,
  Box2,
  Function,
  Host
};

struct Heap {
  virtual ~Heap() = default;
};

struct Value {
  Kind kind = Kind::Undefined;
  union {
    bool b;
    int64_t i;
    double f;
  };
  std::shared_ptr<Heap> ref;

  Value() : i(0) {}
  static Value Ok() {
    Value v;
    v.kind = Kind::Ok;
    return v;
  }
  static Value Bool(bool x) {
    Value v;
    v.kind = Kind::Bool;
    v.b = x;
    return v;
  }
  static Value Int(int64_t x) {
    Value v;
    v.kind = Kind::Int;
    v.i = x;
    return v;
  }
  static Value Float(double x) {
    Value v;
    v.kind = Kind::Float;
    v.f = x;
    return v;
  }
  static Value Ref(Kind k, std::shared_ptr<Heap> heap) {
    Value v;
    v.kind = k;
    v.ref = std::move(heap);
    return v;
  }

  bool IsNumber() const { return kind == Kind::Int || kind == Kind::Float; }
  double Number() const { return kind == Kind::Int ? static_cast<double>(i) : f; }
  template <class T>
  T* As() const {
    return static_cast<T*>(ref.get());
  }
};

// Texts are UTF-8. Names keep their spelling; they compare without regard to case.
struct StringHeap : Heap {
  explicit StringHeap(std::string t) : text(std::move(t)) {}
  std::string text;
};
struct ArrayHeap : Heap {
  // Frees nested arrays one after another, not by recursion: an array nested a million deep
  // (a = #(a) in a loop) must not exhaust the stack when it goes.
  ~ArrayHeap() override;
  std::vector<Value> items;
};
struct BitArrayHeap : Heap {
  std::vector<bool> bits;  // bit k is bits[k - 1]
};
// Point2 (x, y), Point3 (x, y, z) and Box2 (x, y, w, h) in one record.
struct VectorHeap : Heap {
  double v[4] = {0, 0, 0, 0};
};
struct MatrixHeap : Heap {
  ::Matrix3 m;
};

Value String(std::string text);
Value NameValue(std::string text);
Value ArrayValue(std::vector<Value> items);
Value Point2Value(double x, double y);
Value Point3Value(double x, double y, double z);
Value Point3Value(::Point3 p);
Value Box2Value(double x, double y, double w, double h);
Value Matrix3Value(const ::Matrix3& m);

const std::string& TextOf(const Value& v);  // of a String or Name
::Point3 ToPoint3(const Value& v);          // of a Point3

std::string KindName(Kind kind);
// ASCII lower case: identifiers, property and name comparisons.
std::string Lower(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);

// The text `print` shows: texts in quotes, names with '#', collections with their items.
std::string PrintForm(const Value& v);
// The text `as string` gives: texts bare, everything else as printed.
std::string TextForm(const Value& v);
std::string FloatText(double value);

// Equality as `==` tests it: numbers by value across integer and float, texts exactly, names
// without regard to case, host objects by identity, arrays item by item.
bool Equal(const Value& a, const Value& b);

}  // namespace script
