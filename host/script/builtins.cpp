// Functions of the language itself: printing, texts, collections, arithmetic helpers,
// geometry values and `execute`.
#include <algorithm>
#include <cmath>

#include "host/script/ast.h"

namespace script {

// Registers the language's own functions on an engine. AddLanguageBuiltins defines the global pi,
// the entries of kBuiltins, the one-number math functions through DefineMath, and amax and amin,
// each as a Builtin that gets the engine and the already evaluated CallArgs. Builtins check their
// arguments through the helpers Arg, NumberArg, IntArg, TextArg, ArrayArg and PointArg, which
// raise a runtime error naming the function instead of returning a fallback. Text and array
// positions are 1-based, as the language's indexes are. Arrays are shared by reference, so append,
// deleteItem and join change the caller's array in place and return it. Arg, the base helper, only
// checks that at least n + 1 arguments were passed.
const Value& Arg(const CallArgs& args, size_t n, const char* function) {
  if (n >= args.positional.size()) {
    Fail(args.line, std::string("Wrong number of arguments in call to ") + function + "(): got " +
                        std::to_string(args.positional.size()) + ", expected at least " + std::to_string(n + 1));
  }
  return args.positional[n];
}

// NumberOf does the kind check and conversion; this helper only names the argument in its message.
double NumberArg(const CallArgs& args, size_t n, const char* function) {
  return NumberOf(Arg(args, n, function), args.line, (std::string(function) + "'s argument").c_str());
}

int64_t IntArg(const CallArgs& args, size_t n, const char* function) {
  const Value& v = Arg(args, n, function);
  if (v.kind == Kind::Int) return v.i;
  // A Float is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. Magnitudes of 9e18 and
  // above fail, since they would not fit an int64_t, whose limit is about 9.22e18.
  if (v.kind == Kind::Float && std::fabs(v.f) < 9.0e18) return static_cast<int64_t>(v.f);
  Fail(args.line, std::string(function) + " needs a number, got " + PrintForm(v));
}

const std::string& TextArg(const CallArgs& args, size_t n, const char* function) {
  const Value& v = Arg(args, n, function);
  // Name values count as texts here as well as String values.
  if (v.kind != Kind::String && v.kind != Kind::Name) {
    Fail(args.line, std::string(function) + " needs a string, got " + PrintForm(v));
  }
  return TextOf(v);
}

namespace {

// Needs an exact count, unlike Arg, which only needs enough arguments, so builtins that call it
// reject extra arguments as well as missing ones.
void CheckCount(const CallArgs& args, size_t count, const char* function) {
  if (args.positional.size() != count) {
    Fail(args.line, std::string("Wrong number of arguments in call to ") + function + "(): got " +
                        std::to_string(args.positional.size()) + ", expected " + std::to_string(count));
  }
}

ArrayHeap& ArrayArg(const CallArgs& args, size_t n, const char* function) {
  const Value& v = Arg(args, n, function);
  if (v.kind != Kind::Array) Fail(args.line, std::string(function) + " needs an array, got " + PrintForm(v));
  // The array comes back by reference to its shared heap, so changes show in every value that
  // refers to it.
  return *v.As<ArrayHeap>();
}

// Returned by value, so the caller's copy keeps the point's heap alive while its parts are read.
Value PointArg(const CallArgs& args, size_t n, const char* function) {
  const Value& v = Arg(args, n, function);
  if (v.kind != Kind::Point3 && v.kind != Kind::Point2) {
    Fail(args.line, std::string(function) + " needs a point, got " + PrintForm(v));
  }
  return v;
}

// Each % takes the TextForm of the next argument in order: format "% of %" 3 7 writes "3 of 7".
// There is no escape for a literal %. Arguments left over are ignored, and running out of them is
// an error.
std::string Format(const CallArgs& args) {
  const std::string& pattern = TextArg(args, 0, "format");
  std::string out;
  size_t next = 1;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '%') {
      out += pattern[k];
      continue;
    }
    if (next >= args.positional.size()) Fail(args.line, "format: more % than arguments");
    out += TextForm(args.positional[next++]);
  }
  return out;
}

using UnaryMath = double (*)(double);
// Wraps a one-number function as a builtin of exactly one argument. With degrees set, the argument
// is converted first, so sin 90 computes std::sin(pi / 2) and gives 1. The result is a Float even
// for floor or ceil of an Int.
void DefineMath(Engine& engine, const char* name, UnaryMath fn, bool degrees) {
  engine.DefineFunction(name, [name, fn, degrees](Engine&, CallArgs& args) {
    CheckCount(args, 1, name);
    double x = NumberArg(args, 0, name);
    if (degrees) x *= M_PI / 180.0;
    return Value::Float(fn(x));
  });
}

}  // namespace

// When it meets a '*', it records the star and the text position the star started at. On a later
// mismatch it retries with the star taking one more character. Example: text "abcd" with pattern
// "a*d": 'a' matches, the star is saved at t = 1, 'd' fails against 'b' and then 'c', moving starT
// on each time, then matches at t = 3, and the pattern is used up, so the result is true.
bool MatchPattern(const std::string& text, const std::string& pattern, bool ignoreCase) {
  auto same = [ignoreCase](char a, char b) {
    if (!ignoreCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // Iterative with one backtrack point: linear in practice, no recursion on long texts.
  size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over after the text is used up match nothing, and the loop above skips them. So
  // "ab*" matches "ab", while "ab?" does not.
  return p == pattern.size();
}

namespace {

// The language's own functions, by the name scripts call them.
struct BuiltinEntry {
  const char* name;
  // A plain function pointer: the lambdas in the table capture nothing, so they convert to it.
  Value (*function)(Engine&, CallArgs&);
};

const BuiltinEntry kBuiltins[] = {
    {"print",
     [](Engine& e, CallArgs& args) -> Value {
       // Prints the first argument as one listener line and returns the argument itself, so print
       // can wrap an expression without changing its value. Extra arguments are ignored.
       const Value& v = Arg(args, 0, "print");
       e.Print(PrintForm(v));
       return v;
     }},
    {"format",
     [](Engine& e, CallArgs& args) -> Value {
       // Written without a line end, so several format calls can build one line; Engine::Write
       // passes a line on only once a newline arrives.
       e.Write(Format(args));
       return Value::Ok();
     }},
    {"execute",
     [](Engine& e, CallArgs& args) -> Value {
       CheckCount(args, 1, "execute");
       // Only text the script hands over is ever evaluated: values are data everywhere else.
       return e.Execute(TextArg(args, 0, "execute"), args.line);
     }},
    {"getCurrentException",
     [](Engine& e, CallArgs&) -> Value {
       // __lastException is the global Try::Eval defines when it catches an error. Until then the
       // cell is not defined, and the result is undefined.
       const GlobalCell& last = e.Global("__lastException");
       return last.defined ? last.value : Value();
     }},
    {"matchPattern",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 1, "matchPattern");
       // The pattern comes as the keyword pattern:, and the text is the only positional argument.
       const Value* pattern = args.Keyword("pattern");
       if (pattern == nullptr || (pattern->kind != Kind::String && pattern->kind != Kind::Name)) {
         Fail(args.line, "matchPattern needs pattern:<string>");
       }
       const Value* ignoreCase = args.Keyword("ignorecase");
       // The case of letters is ignored unless ignorecase: is given; when given, it must be a
       // boolean.
       const bool noCase = ignoreCase == nullptr || BoolOf(*ignoreCase, args.line, "ignoreCase:");
       return Value::Bool(MatchPattern(TextArg(args, 0, "matchPattern"), TextOf(*pattern), noCase));
     }},
    // Texts.
    {"substring",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 3, "substring");
       const std::string& text = TextArg(args, 0, "substring");
       const int64_t start = IntArg(args, 1, "substring");
       int64_t count = IntArg(args, 2, "substring");
       // Start and count are 1-based. For substring "hello" 2 10, the count is clipped to 5 - 2 +
       // 1 = 4, giving "ello". A start outside 1..size gives an empty text rather than an error,
       // and a negative count means the rest of the text.
       if (start < 1 || start > static_cast<int64_t>(text.size())) return String("");
       if (count < 0 || count > static_cast<int64_t>(text.size()) - start + 1)
         count = static_cast<int64_t>(text.size()) - start + 1;
       return String(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
     }},
    {"findString",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "findString");
       const size_t at = TextArg(args, 0, "findString").find(TextArg(args, 1, "findString"));
       // Gives the 1-based position of the first occurrence, or undefined when there is none;
       // findItem gives 0 instead.
       return at == std::string::npos ? Value() : Value::Int(static_cast<int64_t>(at + 1));
     }},
    {"toLower",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 1, "toLower");
       return String(Lower(TextArg(args, 0, "toLower")));
     }},
    {"toUpper",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 1, "toUpper");
       std::string text = TextArg(args, 0, "toUpper");
       // Each byte is converted on its own, passed through unsigned char because std::toupper must
       // not get a negative char.
       for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       return String(std::move(text));
     }},
    // Collections.
    {"append",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "append");
       // Texts are values here, not buffers: `s += t` builds a longer one.
       ArrayArg(args, 0, "append").items.push_back(args.positional[1]);
       // Returns the same array value, now one item longer, so calls can be chained.
       return args.positional[0];
     }},
    {"deleteItem",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "deleteItem");
       auto& items = ArrayArg(args, 0, "deleteItem").items;
       const int64_t k = IntArg(args, 1, "deleteItem");
       // k is 1-based: deleteItem on an array of 10, 20, 30 with k = 2 erases items[1] and leaves
       // 10, 30.
       if (k < 1 || k > static_cast<int64_t>(items.size())) {
         Fail(args.line,
              "Array index out of range: " + std::to_string(k) + " (count " + std::to_string(items.size()) + ")");
       }
       items.erase(items.begin() + (k - 1));
       return args.positional[0];
     }},
    {"findItem",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "findItem");
       const auto& items = ArrayArg(args, 0, "findItem").items;
       for (size_t k = 0; k < items.size(); ++k) {
         // Compares with Equal and gives the 1-based index of the first equal item, or 0 when none
         // is equal.
         if (Equal(items[k], args.positional[1])) return Value::Int(static_cast<int64_t>(k + 1));
       }
       return Value::Int(0);
     }},
    {"join",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "join");
       auto& target = ArrayArg(args, 0, "join").items;
       // more is a copy, not a reference. In join a a the target and the source are one vector,
       // and std::vector::insert does not allow a range taken from the vector itself.
       const std::vector<Value> more = ArrayArg(args, 1, "join").items;
       target.insert(target.end(), more.begin(), more.end());
       return args.positional[0];
     }},
    // Numbers.
    {"abs",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 1, "abs");
       const Value& v = Arg(args, 0, "abs");
       // An Int stays an Int. Anything else goes through NumberArg, so a non-number fails there
       // and a number comes back as a Float.
       if (v.kind == Kind::Int) return Value::Int(v.i < 0 ? -v.i : v.i);
       return Value::Float(std::fabs(NumberArg(args, 0, "abs")));
     }},
    {"mod",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "mod");
       const double b = NumberArg(args, 1, "mod");
       if (b == 0) Fail(args.line, "Divide by zero");
       // std::fmod keeps the sign of the dividend: mod -7 3 gives -1.0 and mod 7 -3 gives 1.0. The
       // result is a Float even for two Ints.
       return Value::Float(std::fmod(NumberArg(args, 0, "mod"), b));
     }},
    // Geometry values.
    {"point2",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "point2");
       return Point2Value(NumberArg(args, 0, "point2"), NumberArg(args, 1, "point2"));
     }},
    {"point3",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 3, "point3");
       return Point3Value(NumberArg(args, 0, "point3"), NumberArg(args, 1, "point3"), NumberArg(args, 2, "point3"));
     }},
    {"box2",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 4, "box2");
       return Box2Value(NumberArg(args, 0, "box2"), NumberArg(args, 1, "box2"), NumberArg(args, 2, "box2"),
                        NumberArg(args, 3, "box2"));
     }},
    {"matrix3",
     [](Engine&, CallArgs& args) -> Value {
       ::Matrix3 m;
       // One argument picks a preset. Otherwise exactly four Point3 values become rows 1 to 4; the
       // fourth is the row the pos property reads.
       if (args.positional.size() == 1) {
         // matrix3 1: the identity; matrix3 0: all zero.
         const int64_t which = IntArg(args, 0, "matrix3");
         if (which == 0) {
           // Zero sets every row to zeros; 1 leaves m as it was constructed.
           for (auto& row : m.rows) row = {0, 0, 0};
         } else if (which != 1) {
           Fail(args.line, "matrix3 takes 0, 1 or four Point3 rows");
         }
         return Matrix3Value(m);
       }
       CheckCount(args, 4, "matrix3");
       for (int r = 0; r < 4; ++r) {
         if (args.positional[static_cast<size_t>(r)].kind != Kind::Point3)
           Fail(args.line, "matrix3 rows must be Point3 values");
         m.rows[r] = ToPoint3(args.positional[static_cast<size_t>(r)]);
       }
       return Matrix3Value(m);
     }},
    {"normalize",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 1, "normalize");
       const Value p = PointArg(args, 0, "normalize");
       const double* v = p.As<VectorHeap>()->v;
       const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
       // A point of zero length has no direction, so it comes back unchanged instead of being
       // divided by zero.
       if (length == 0) return p;
       // The result keeps the kind of its input, so a Point2 stays a Point2.
       if (p.kind == Kind::Point2) return Point2Value(v[0] / length, v[1] / length);
       return Point3Value(v[0] / length, v[1] / length, v[2] / length);
     }},
    {"length",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 1, "length");
       const Value p = PointArg(args, 0, "length");
       const double* v = p.As<VectorHeap>()->v;
       return Value::Float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
     }},
    {"cross",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "cross");
       const double* a = PointArg(args, 0, "cross").As<VectorHeap>()->v;
       const double* b = PointArg(args, 1, "cross").As<VectorHeap>()->v;
       // The result is a Point3, whatever the kinds of the two points.
       return Point3Value(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
     }},
    {"dot",
     [](Engine&, CallArgs& args) -> Value {
       CheckCount(args, 2, "dot");
       const double* a = PointArg(args, 0, "dot").As<VectorHeap>()->v;
       const double* b = PointArg(args, 1, "dot").As<VectorHeap>()->v;
       return Value::Float(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
     }},
};

// Functions of one number, by name; the trigonometric ones take degrees.
struct MathEntry {
  const char* name;
  UnaryMath function;
  bool degrees;
};

const MathEntry kMathFunctions[] = {
    {"sqrt", [](double x) { return std::sqrt(x); }, false},
    {"floor", [](double x) { return std::floor(x); }, false},
    {"ceil", [](double x) { return std::ceil(x); }, false},
    // Angles in degrees, as the host's scripts use them.
    {"sin", [](double x) { return std::sin(x); }, true},
    {"cos", [](double x) { return std::cos(x); }, true},
    {"tan", [](double x) { return std::tan(x); }, true},
};

}  // namespace

void AddLanguageBuiltins(Engine& engine) {
  // pi is an ordinary global value, so a script can assign over it.
  engine.Define("pi", Value::Float(M_PI));
  for (const BuiltinEntry& entry : kBuiltins) engine.DefineFunction(entry.name, entry.function);
  for (const MathEntry& entry : kMathFunctions) DefineMath(engine, entry.name, entry.function, entry.degrees);
  for (const char* name : {"amax", "amin"}) {
    // The two names differ in their third letter, so isMax is true for "amax" and false for
    // "amin".
    const bool isMax = name[1] == 'm' && name[2] == 'a';
    engine.DefineFunction(name, [name, isMax](Engine&, CallArgs& args) {
      std::vector<Value> items = args.positional;
      // A single array argument is searched in place of the argument list, so amax of an array
      // holding 3, 9, 4 and amax 3 9 4 both give 9. With no items the result is undefined.
      if (items.size() == 1 && items[0].kind == Kind::Array) items = items[0].As<ArrayHeap>()->items;
      if (items.empty()) return Value();
      Value best = items[0];
      for (const Value& v : items) {
        // Every item, the first included, must be a number. The winner keeps its own kind: amax 2
        // 3.5 gives the Float 3.5 and amax 2 1 the Int 2. Ties keep the earlier item, because the
        // comparison is strict.
        NumberOf(v, args.line, name);
        if (isMax ? v.Number() > best.Number() : v.Number() < best.Number()) best = v;
      }
      return best;
    });
  }
}

}  // namespace script
