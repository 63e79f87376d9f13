// The language's operators on values: arithmetic and comparison, negation, truth and number
// checks, and the conversions of "as". The evaluator (evaluator.cpp) walks the tree and calls
// these; they know nothing of frames or calls.
#include "host/script/operators.h"

#include <cmath>
#include <cstdint>

#include "host/script/ast.h"

namespace script {

// Bit arrays are dense: a script asking for bit 100 million is refused, not given 12 MB.
constexpr int64_t kMaxBit = 1 << 24;
// Serves both indexing and conversion to a bit array. Indices are 1-based, so 0 and negative
// values are refused as out of range, just like indices above kMaxBit.
int64_t BitIndex(const Value& v, int line) {
  if (v.kind != Kind::Int) Fail(line, "a bit array index must be an integer, got " + PrintForm(v));
  if (v.i < 1 || v.i > kMaxBit) Fail(line, "bit array index out of range: " + std::to_string(v.i));
  return v.i;
}

namespace {

bool IsVector(Kind k) { return k == Kind::Point2 || k == Kind::Point3; }

Value VectorOp(Op op, const Value& a, const Value& b, int line) {
  // The result takes the kind of whichever operand is a point, and a plain number is spread over
  // every component, so [1,2] * 3 gives [3,6].
  const Kind kind = IsVector(a.kind) ? a.kind : b.kind;
  const int n = kind == Kind::Point2 ? 2 : 3;
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = IsVector(a.kind) ? a.As<VectorHeap>()->v[k] : a.Number();
    y[k] = IsVector(b.kind) ? b.As<VectorHeap>()->v[k] : b.Number();
  }
  // Two points must be the same kind; a number goes with either kind.
  if (IsVector(a.kind) && IsVector(b.kind) && a.kind != b.kind) Fail(line, "cannot combine a Point2 and a Point3");
  double r[3];
  for (int k = 0; k < 3; ++k) {
    switch (op) {
      case Op::Add:
        r[k] = x[k] + y[k];
        break;
      case Op::Sub:
        r[k] = x[k] - y[k];
        break;
      case Op::Mul:
        r[k] = x[k] * y[k];
        break;
      case Op::Div:
        // Only the components the result keeps are checked for zero. Dividing a Point2 never fails
        // on the third slot, which is set to 0.
        if (y[k] == 0 && k < n) Fail(line, "Divide by zero");
        r[k] = k < n ? x[k] / y[k] : 0;
        break;
      default:
        // Only + - * / apply to points; every other operator ends here.
        Fail(line, "no such operation on points");
    }
  }
  return n == 2 ? Point2Value(r[0], r[1]) : Point3Value(r[0], r[1], r[2]);
}

const char* OpText(Op op) {
  switch (op) {
    case Op::Add:
      return "+";
    case Op::Sub:
      return "-";
    case Op::Mul:
      return "*";
    case Op::Div:
      return "/";
    case Op::Pow:
      return "^";
    case Op::Eq:
      return "==";
    case Op::Ne:
      return "!=";
    case Op::Lt:
      return "<";
    case Op::Gt:
      return ">";
    case Op::Le:
      return "<=";
    case Op::Ge:
      return ">=";
  }
  return "?";
}

// The message names the operator and the print form of both operands.
[[noreturn]] void NoOperation(Op op, const Value& a, const Value& b, int line) {
  Fail(line, std::string("No \"") + OpText(op) + "\" function for " + PrintForm(a) + " and " + PrintForm(b));
}

}  // namespace

Value Arithmetic(Op op, const Value& a, const Value& b, int line) {
  // Equality is settled for every pair of kinds through Equal, before any dispatch on type.
  if (op == Op::Eq) return Value::Bool(Equal(a, b));
  if (op == Op::Ne) return Value::Bool(!Equal(a, b));
  if (a.kind == Kind::Int && b.kind == Kind::Int) {
    int64_t r = 0;
    switch (op) {
      // An integer result that does not fit becomes a float rather than wrapping around.
      case Op::Add:
        // For example, 9223372036854775807 + 1 overflows int64 and yields the float
        // 9.223372036854775808e18.
        return __builtin_add_overflow(a.i, b.i, &r) ? Value::Float(double(a.i) + double(b.i)) : Value::Int(r);
      case Op::Sub:
        return __builtin_sub_overflow(a.i, b.i, &r) ? Value::Float(double(a.i) - double(b.i)) : Value::Int(r);
      case Op::Mul:
        return __builtin_mul_overflow(a.i, b.i, &r) ? Value::Float(double(a.i) * double(b.i)) : Value::Int(r);
      case Op::Div:
        if (b.i == 0) Fail(line, "Divide by zero");
        // Division by -1 is done by negation because INT64_MIN / -1 does not fit. Other divisions
        // truncate toward zero, so 7 / 2 is 3 and -7 / 2 is -3.
        if (b.i == -1) return a.i == INT64_MIN ? Value::Float(-double(a.i)) : Value::Int(-a.i);
        return Value::Int(a.i / b.i);
      case Op::Pow: {
        const double p = std::pow(static_cast<double>(a.i), static_cast<double>(b.i));
        // A non-negative exponent gives an integer while the double result stays under 9e18, so
        // 2^10 is 1024. 2^-1 gives the float 0.5, and 10^19 also gives a float.
        if (b.i >= 0 && std::fabs(p) < 9.0e18) return Value::Int(static_cast<int64_t>(p));
        return Value::Float(p);
      }
      case Op::Lt:
        return Value::Bool(a.i < b.i);
      case Op::Gt:
        return Value::Bool(a.i > b.i);
      case Op::Le:
        return Value::Bool(a.i <= b.i);
      case Op::Ge:
        return Value::Bool(a.i >= b.i);
      default:
        break;
    }
  }
  // Any other mix of numbers, such as 1 + 2.5, is computed in double and yields a float.
  // Comparisons of two ints never reach this point, so large ints compare exactly.
  if (a.IsNumber() && b.IsNumber()) {
    const double x = a.Number(), y = b.Number();
    switch (op) {
      case Op::Add:
        return Value::Float(x + y);
      case Op::Sub:
        return Value::Float(x - y);
      case Op::Mul:
        return Value::Float(x * y);
      case Op::Div:
        if (y == 0) Fail(line, "Divide by zero");
        return Value::Float(x / y);
      case Op::Pow:
        return Value::Float(std::pow(x, y));
      case Op::Lt:
        return Value::Bool(x < y);
      case Op::Gt:
        return Value::Bool(x > y);
      case Op::Le:
        return Value::Bool(x <= y);
      case Op::Ge:
        return Value::Bool(x >= y);
      default:
        break;
    }
  }
  // Strings compare byte by byte, as std::string does, and only + joins them, with the result
  // capped at kMaxTextBytes.
  if (a.kind == Kind::String && b.kind == Kind::String) {
    const std::string& x = TextOf(a);
    const std::string& y = TextOf(b);
    switch (op) {
      case Op::Add:
        if (x.size() + y.size() > kMaxTextBytes) Fail(line, "string too long (over 64 MiB)");
        return String(x + y);
      case Op::Lt:
        return Value::Bool(x < y);
      case Op::Gt:
        return Value::Bool(x > y);
      case Op::Le:
        return Value::Bool(x <= y);
      case Op::Ge:
        return Value::Bool(x >= y);
      default:
        break;
    }
  }
  // Handles points combined with points or numbers. The test on op passes only operators ordered
  // up to Div in Op, and VectorOp refuses any that is not + - * /.
  if ((IsVector(a.kind) || a.IsNumber()) && (IsVector(b.kind) || b.IsNumber()) && op <= Op::Div) {
    return VectorOp(op, a, b, line);
  }
  // Array + array builds a new item list, a's items first and then b's, leaving both operands'
  // lists unchanged.
  if (a.kind == Kind::Array && b.kind == Kind::Array && op == Op::Add) {
    const auto& more = b.As<ArrayHeap>()->items;
    if (a.As<ArrayHeap>()->items.size() + more.size() > kMaxArrayItems) Fail(line, "array too long");
    std::vector<Value> joined = a.As<ArrayHeap>()->items;
    joined.insert(joined.end(), more.begin(), more.end());
    return ArrayValue(std::move(joined));
  }
  NoOperation(op, a, b, line);
}

Value Negated(const Value& v, int line) {
  // Negating INT64_MIN gives a float, since its positive value does not fit in int64.
  if (v.kind == Kind::Int) return v.i == INT64_MIN ? Value::Float(-double(v.i)) : Value::Int(-v.i);
  if (v.kind == Kind::Float) return Value::Float(-v.f);
  if (IsVector(v.kind)) return VectorOp(Op::Mul, v, Value::Int(-1), line);
  Fail(line, "No \"-\" function for " + PrintForm(v));
}

bool BoolOf(const Value& v, int line, const char* what) {
  // The what argument names the checked thing at the start of the error message.
  if (v.kind != Kind::Bool) Fail(line, std::string(what) + " must be true or false, got " + PrintForm(v));
  return v.b;
}

double NumberOf(const Value& v, int line, const char* what) {
  if (!v.IsNumber()) Fail(line, std::string(what) + " must be a number, got " + PrintForm(v));
  return v.Number();
}

Value Convert(const Value& v, const std::string& type, int line) {
  // Any value converts to a string through TextForm.
  if (type == "string") return String(TextForm(v));
  if (type == "name") {
    // Only strings and names become names; other kinds fall through to the error at the end.
    if (v.kind == Kind::String || v.kind == Kind::Name) return NameValue(TextOf(v));
  } else if (type == "integer" || type == "float") {
    const bool toInt = type == "integer";
    if (v.kind == Kind::Int) return toInt ? v : Value::Float(static_cast<double>(v.i));
    if (v.kind == Kind::Float) {
      if (!toInt) return v;
      if (!std::isfinite(v.f) || std::fabs(v.f) > 9.0e18)
        Fail(line, "cannot convert " + PrintForm(v) + " to an integer");
      // Float to integer truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Values beyond 9e18,
      // infinities and NaN are refused.
      return Value::Int(static_cast<int64_t>(v.f));
    }
    // true converts to 1 or 1.0, and false to 0.
    if (v.kind == Kind::Bool) return toInt ? Value::Int(v.b) : Value::Float(v.b);
    if (v.kind == Kind::String) {
      // A text that is no number converts to undefined, as the language has it.
      const std::string& text = TextOf(v);
      char* end = nullptr;
      const double number = std::strtod(text.c_str(), &end);
      // The whole text must be a number: "12abc" and "" give undefined, "1e3" gives 1000 as an
      // integer, and "inf" gives undefined because it is not finite. strtod skips leading white
      // space, so " 5" converts but "5 " does not.
      if (text.empty() || *end != '\0' || !std::isfinite(number)) return Value();
      if (toInt) return std::fabs(number) < 9.0e18 ? Value::Int(static_cast<int64_t>(number)) : Value();
      return Value::Float(number);
    }
  } else if (type == "array") {
    if (v.kind == Kind::Array) return v;
    if (v.kind == Kind::BitArray) {
      std::vector<Value> items;
      const auto& bits = v.As<BitArrayHeap>()->bits;
      for (size_t k = 0; k < bits.size(); ++k) {
        // Set bits become their 1-based indices, so a bit array with bits 1 and 3 set gives #(1,
        // 3).
        if (bits[k]) items.push_back(Value::Int(static_cast<int64_t>(k + 1)));
      }
      return ArrayValue(std::move(items));
    }
  } else if (type == "point3" && v.kind == Kind::Point2) {
    const double* p = v.As<VectorHeap>()->v;
    // A Point2 gains a zero third component; the reverse conversion below drops the third.
    return Point3Value(p[0], p[1], 0);
  } else if (type == "point2" && v.kind == Kind::Point3) {
    const double* p = v.As<VectorHeap>()->v;
    return Point2Value(p[0], p[1]);
  } else if (type == "bitarray" && v.kind == Kind::Array) {
    auto bits = std::make_shared<BitArrayHeap>();
    for (const Value& item : v.As<ArrayHeap>()->items) {
      const int64_t k = BitIndex(item, line);
      // The bit array grows to the largest index seen, and a repeated index just sets the same bit
      // again.
      if (k > static_cast<int64_t>(bits->bits.size())) bits->bits.resize(static_cast<size_t>(k), false);
      bits->bits[static_cast<size_t>(k - 1)] = true;
    }
    return Value::Ref(Kind::BitArray, std::move(bits));
  }
  Fail(line, "Unable to convert: " + PrintForm(v) + " to type: " + type);
}

}  // namespace script
