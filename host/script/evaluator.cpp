// Evaluation of the tree, and the engine around it: frames, calls, errors and the depth guard.
// What the operators do to values is operators.cpp's.
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_set>

#include "base/text.h"
#include "host/script/ast.h"
#include "host/script/operators.h"
#include "host/script/parser.h"
#include "sdk/host.h"

namespace script {

// Evaluates the parsed tree node by node and holds the engine that runs it. Run and Execute parse
// a text, cut a frame for its top level from the value stack and evaluate its body. Calls to
// script functions cut further frames above it, and FrameGuard gives each one back however the
// call ends. Flow other than a normal result travels as C++ exceptions. ScriptError is caught by
// try and by Run. ReturnSignal is caught by the function body. ExitSignal and ContinueSignal are
// caught by loops, or reported as errors when no loop encloses them. Depth is limited both by
// callDepth against kMaxCallDepth and by the machine stack address against a limit taken when the
// outermost run starts.
void Fail(int line, const std::string& message) { throw ScriptError{"Runtime error", message, line}; }

// A linear search; when a keyword is given twice, the first one wins.
const Value* CallArgs::Keyword(const std::string& name) const {
  for (const auto& [key, value] : keywords) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The script pointer stays null, which is how CallFunction and Call::Eval tell builtins from
// script functions.
Value BuiltinValue(const std::string& name, Builtin fn) {
  auto function = std::make_shared<FunctionHeap>();
  function->name = name;
  function->builtin = std::move(fn);
  return Value::Ref(Kind::Function, std::move(function));
}

// --- the engine ---

namespace {

// Frames of every active call are cut from one stack of values, allocated once: 64 Ki values
// (2 MiB) hold far more frames than kMaxCallDepth calls of any sensible function need.
constexpr size_t kValueStack = size_t(1) << 16;
// Stack kept free below the guard for the host's own calls (bitmaps, files) in the deepest call.
constexpr size_t kStackReserve = size_t(256) << 10;

uintptr_t StackLimitOfThisThread() {
  char here = 0;
  pthread_attr_t attributes;
  void* low = nullptr;
  size_t size = 0;
  // pthread_getattr_np reports the lowest address of this thread's stack and its size. The limit
  // is kStackReserve above that lowest address, as the stack grows down toward it. Stacks of 512
  // KiB or less use the 1 MiB rule below instead.
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (known && size > 2 * kStackReserve) return reinterpret_cast<uintptr_t>(low) + kStackReserve;
  }
  // Unknown bounds: allow 1 MiB from here, less than any thread's stack on this platform.
  return reinterpret_cast<uintptr_t>(&here) - (uintptr_t(1) << 20);
}

// Restores the caller's frame however the call ends, and clears the callee's slots so that
// values it held are freed now.
struct FrameGuard {
  Engine& engine;
  Value* savedFrame;
  size_t base;
  // Must be built after the frame is allocated and callDepth is raised, as the destructor undoes
  // both. If AllocateFrame fails first, neither was done and no guard exists to undo them.
  FrameGuard(Engine& e, size_t b) : engine(e), savedFrame(e.frame), base(b) {}
  ~FrameGuard() {
    // Clearing the slots drops the references the callee held, so what only it used is freed on
    // return rather than when the slot is next reused.
    for (size_t k = base; k < engine.stackTop; ++k) engine.stack[k] = Value();
    engine.stackTop = base;
    engine.frame = savedFrame;
    --engine.callDepth;
  }
};

size_t AllocateFrame(Engine& engine, int size, int line) {
  const size_t base = engine.stackTop;
  // Frames are bump-allocated from the stack vector, which this file never resizes, so pointers to
  // frames stay valid. A frame that would pass its end fails rather than growing it.
  if (base + static_cast<size_t>(size) > engine.stack.size()) Fail(line, "Stack overflow: calls nested too deeply");
  engine.stackTop += static_cast<size_t>(size);
  return base;
}

Value RunFunctionBody(Engine& engine, FunctionInfo& info, Value* frame, const std::vector<bool>& supplied) {
  engine.frame = frame;
  // Defaults are evaluated after engine.frame points at the callee's frame, so a fallback
  // expression sees the parameters already stored there. A default is evaluated only when the
  // caller did not supply that keyword.
  for (size_t k = 0; k < info.keywords.size(); ++k) {
    auto& keyword = info.keywords[k];
    if (!supplied[k] && keyword.fallback) frame[keyword.slot] = keyword.fallback->Eval(engine);
  }
  try {
    return info.body->Eval(engine);
  } catch (ReturnSignal& signal) {
    return std::move(signal.value);
  } catch (ExitSignal& signal) {
    Fail(signal.line, "exit outside a loop");
  } catch (ContinueSignal& signal) {
    Fail(signal.line, "continue outside a loop");
  }
}

[[noreturn]] void WrongArgumentCount(const FunctionInfo& info, size_t given, int line) {
  Fail(line, "Wrong number of arguments in call to " + info.name + "(): got " + std::to_string(given) + ", expected " +
                 std::to_string(info.positionalCount));
}

}  // namespace

// The language's builtins are registered first, so a host facility of the same name replaces one
// of them.
Engine::Engine(Interface* h) : host(h), stack(kValueStack) {
  AddLanguageBuiltins(*this);
  AddHostFacilities(*this);
}

Engine::~Engine() {
  // Arrays are shared by reference, so a script can make one hold itself ("append a a"); such a
  // cycle would outlive the engine. Empty every array the globals reach before they go.
  std::vector<std::shared_ptr<Heap>> arrays;
  std::unordered_set<const Heap*> seen;
  std::vector<const Value*> pending;
  for (const auto& [name, cell] : globals) pending.push_back(&cell->value);
  while (!pending.empty()) {
    const Value* value = pending.back();
    pending.pop_back();
    // seen stops both revisits and endless walks when an array holds itself. pending points at
    // items inside arrays, which stay unchanged until the walk ends.
    if (value->kind != Kind::Array || !seen.insert(value->ref.get()).second) continue;
    arrays.push_back(value->ref);
    for (const Value& item : value->As<ArrayHeap>()->items) pending.push_back(&item);
  }
  // Clearing only after the walk keeps pending's pointers valid. Emptying each array drops the
  // references that form the cycles.
  for (const auto& array : arrays) static_cast<ArrayHeap*>(array.get())->items.clear();
}

GlobalCell& Engine::Global(const std::string& name) {
  // Names are case-insensitive: Lower gives the key, so Foo and FOO share one cell, and the cell
  // keeps the spelling first asked for. Cells are held by unique_ptr, so a GlobalCell reference
  // stays valid as the map grows, which lets tree nodes keep pointers to cells.
  auto& cell = globals[Lower(name)];
  if (!cell) {
    cell = std::make_unique<GlobalCell>();
    cell->name = name;
  }
  return *cell;
}

void Engine::Define(const std::string& name, Value value) {
  GlobalCell& cell = Global(name);
  cell.value = std::move(value);
  cell.defined = true;
}

void Engine::DefineFunction(const std::string& name, Builtin fn) { Define(name, BuiltinValue(name, std::move(fn))); }

namespace {
// Listener lines are host text; bytes that are no UTF-8 (a script may build any string) show
// as U+FFFD rather than emptying the line.
std::wstring ListenerText(const std::string& line) {
  std::wstring wide = Utf8ToWide(line);
  if (!wide.empty() || line.empty()) return wide;
  for (unsigned char c : line) wide += c < 0x80 ? static_cast<wchar_t>(c) : L'\uFFFD';
  return wide;
}
}  // namespace

void Engine::Write(const std::string& text) {
  listenerLog += text;
  // listenerLog keeps all text. pendingLine holds what follows the last newline; each complete
  // line goes to the host's listener without its newline, and the rest waits for a later Write or
  // FlushListener.
  pendingLine += text;
  size_t end;
  while ((end = pendingLine.find('\n')) != std::string::npos) {
    if (host != nullptr && host->scriptListener) host->scriptListener(ListenerText(pendingLine.substr(0, end)));
    pendingLine.erase(0, end + 1);
  }
}

void Engine::FlushListener() {
  // Writing a newline sends the pending partial line on its own. With nothing pending, it does
  // nothing, so calling it twice adds no empty line.
  if (!pendingLine.empty()) Write("\n");
}

void Engine::DefineHostVariable(const std::string& name, std::function<Value()> get,
                                std::function<void(const Value&, int line)> set) {
  GlobalCell& cell = Global(name);
  cell.get = std::move(get);
  cell.set = std::move(set);
  // Marked defined so that reads reach the getter; the cell's value is not used for such
  // variables.
  cell.defined = true;
}

void Engine::CheckDepth(int line) {
  char here = 0;
  // The stack test compares the address of a local with stackLimit, as the stack grows downward. A
  // limit of 0 means none has been taken yet, and only the call count is checked.
  if (callDepth > kMaxCallDepth || (stackLimit != 0 && reinterpret_cast<uintptr_t>(&here) < stackLimit)) {
    Fail(line, "Stack overflow: calls or expressions nested too deeply");
  }
}

namespace {
struct RunScope {
  Engine& engine;
  int& depth;
  // Counts nested runs, such as an execute inside a run, so the stack limit is taken and the final
  // flush is done only by the outermost one.
  RunScope(Engine& e, int& d) : engine(e), depth(d) { ++depth; }
  ~RunScope() { --depth; }
};

Value RunProgram(Engine& engine, Program& program, int line) {
  const size_t base = AllocateFrame(engine, program.frameSize, line);
  // The top level gets a frame like a call, with callDepth raised before the guard that lowers it
  // again. line is reported if the stack has no room for the frame.
  ++engine.callDepth;
  FrameGuard guard(engine, base);
  engine.frame = &engine.stack[base];
  return program.body->Eval(engine);
}
}  // namespace

RunResult Engine::Run(const std::string& text) {
  if (runDepth == 0) stackLimit = StackLimitOfThisThread();
  RunScope scope(*this, runDepth);
  RunResult result;
  try {
    Program program = Parse(*this, text);
    result.value = RunProgram(*this, program, 1);
    result.ok = true;
  } catch (const ScriptError& error) {
    // Flushing first keeps partial output on a line of its own before the error line.
    FlushListener();
    Print("-- " + error.kind + ": line " + std::to_string(error.line) + ": " + error.message);
    result.value = Value();
  } catch (const std::bad_alloc&) {
    // A script that asks for more memory than there is ends like any other runtime error.
    FlushListener();
    Print("-- Runtime error: out of memory");
  } catch (const ExitSignal& signal) {
    // An exit or continue at global scope has no loop to catch it, so it reaches Run and is
    // reported as a runtime error.
    FlushListener();
    Print("-- Runtime error: line " + std::to_string(signal.line) + ": exit outside a loop");
  } catch (const ContinueSignal& signal) {
    FlushListener();
    Print("-- Runtime error: line " + std::to_string(signal.line) + ": continue outside a loop");
  }
  // Only the outermost Run sees runDepth at 1 here, since scope still counts this run. Nested runs
  // leave the final flush to it.
  if (runDepth == 1) FlushListener();
  return result;
}

Value Engine::Execute(const std::string& text, int callerLine) {
  if (runDepth == 0) stackLimit = StackLimitOfThisThread();
  RunScope scope(*this, runDepth);
  // Checked on entry because each execute nests a parse and a run on the machine stack.
  CheckDepth(callerLine);
  Program program;
  try {
    program = Parse(*this, text);
  } catch (ScriptError& error) {
    // The caller's line: the executed text has lines of its own that the reader cannot see.
    error.message = "in execute, line " + std::to_string(error.line) + " of the text: " + error.message;
    error.kind = "Runtime error";
    error.line = callerLine;
    throw;
  }
  // The text runs in a frame above the caller's but shares the engine's globals, so what it
  // defines stays after it returns.
  return RunProgram(*this, program, callerLine);
}

Value Engine::CallFunction(const Value& callee, CallArgs& args) {
  if (callee.kind != Kind::Function) Fail(args.line, "Call needs function or class, got: " + PrintForm(callee));
  FunctionHeap* function = callee.As<FunctionHeap>();
  // Builtins are called directly, without a depth check or an argument count check, and check
  // their own arguments.
  if (!function->script) return function->builtin(*this, args);
  FunctionInfo& info = *function->script;
  CheckDepth(args.line);
  // A script function needs exactly positionalCount positional arguments. Keywords are matched by
  // name to its keyword slots, and keywords it does not declare are ignored.
  if (args.positional.size() != static_cast<size_t>(info.positionalCount)) {
    WrongArgumentCount(info, args.positional.size(), args.line);
  }
  const size_t base = AllocateFrame(*this, info.frameSize, args.line);
  ++callDepth;
  FrameGuard guard(*this, base);
  Value* newFrame = &stack[base];
  // Positional parameters take slots 0 to n - 1 of the new frame.
  for (size_t k = 0; k < args.positional.size(); ++k) newFrame[k] = args.positional[k];
  std::vector<bool> supplied(info.keywords.size(), false);
  for (size_t k = 0; k < info.keywords.size(); ++k) {
    if (const Value* given = args.Keyword(info.keywords[k].name)) {
      newFrame[info.keywords[k].slot] = *given;
      supplied[k] = true;
    }
  }
  return RunFunctionBody(*this, info, newFrame, supplied);
}

// --- nodes ---

void Node::Assign(Engine&, const Value&) { Fail(line, "cannot assign to this expression"); }

Value GlobalVar::Eval(Engine&) {
  // A name is an error until it is defined. For a host variable, the getter then wins over the
  // stored value.
  if (!cell->defined) Fail(line, "No variable named \"" + cell->name + "\"");
  if (cell->get) return cell->get();
  return cell->value;
}

void GlobalVar::Assign(Engine&, const Value& value) {
  // A host setter takes the value, and a getter without a setter makes the variable read-only.
  // Otherwise the value is stored and the name becomes defined, so a first assignment creates the
  // global.
  if (cell->set) return cell->set(value, line);
  if (cell->get) Fail(line, "\"" + cell->name + "\" cannot be set");
  cell->value = value;
  cell->defined = true;
}

Value ArrayLiteral::Eval(Engine& engine) {
  std::vector<Value> values;
  values.reserve(items.size());
  for (auto& item : items) values.push_back(item->Eval(engine));
  return ArrayValue(std::move(values));
}

Value BitArrayLiteral::Eval(Engine& engine) {
  auto bits = std::make_shared<BitArrayHeap>();
  for (auto& [first, last] : ranges) {
    // Each range is 1-based and inclusive: a range 2 to 4 grows the bits to 4 and sets indexes 2,
    // 3 and 4, stored at bits[1] to bits[3]. A single item is a range of one.
    const int64_t from = BitIndex(first->Eval(engine), line);
    const int64_t to = last ? BitIndex(last->Eval(engine), line) : from;
    if (to >= static_cast<int64_t>(bits->bits.size())) bits->bits.resize(static_cast<size_t>(to), false);
    for (int64_t k = from; k <= to; ++k) bits->bits[static_cast<size_t>(k - 1)] = true;
  }
  return Value::Ref(Kind::BitArray, std::move(bits));
}

Value PointLiteral::Eval(Engine& engine) {
  double v[3] = {0, 0, 0};
  for (size_t k = 0; k < parts.size(); ++k) v[k] = NumberOf(parts[k]->Eval(engine), line, "a point's part");
  // Two parts make a Point2. Any other count gives a Point3, and parts not given are 0.
  return parts.size() == 2 ? Point2Value(v[0], v[1]) : Point3Value(v[0], v[1], v[2]);
}

Value Block::Eval(Engine& engine) {
  Value last;
  // A block's value is that of its last item; an empty block gives undefined.
  for (auto& item : items) last = item->Eval(engine);
  return last;
}

Value Binary::Eval(Engine& engine) {
  const Value a = left->Eval(engine);
  const Value b = right->Eval(engine);
  // Integers take the short road: the loops of a script are mostly counting.
  if (a.kind == Kind::Int && b.kind == Kind::Int) {
    int64_t r = 0;
    switch (op) {
      case Op::Add:
        if (!__builtin_add_overflow(a.i, b.i, &r)) return Value::Int(r);
        break;
      case Op::Sub:
        if (!__builtin_sub_overflow(a.i, b.i, &r)) return Value::Int(r);
        break;
      case Op::Mul:
        if (!__builtin_mul_overflow(a.i, b.i, &r)) return Value::Int(r);
        break;
      case Op::Lt:
        return Value::Bool(a.i < b.i);
      case Op::Gt:
        return Value::Bool(a.i > b.i);
      case Op::Le:
        return Value::Bool(a.i <= b.i);
      case Op::Ge:
        return Value::Bool(a.i >= b.i);
      case Op::Eq:
        return Value::Bool(a.i == b.i);
      case Op::Ne:
        return Value::Bool(a.i != b.i);
      default:
        break;
    }
  }
  return Arithmetic(op, a, b, line);
}

Value Logical::Eval(Engine& engine) {
  const bool a = BoolOf(left->Eval(engine), line, andOp ? "\"and\"'s operand" : "\"or\"'s operand");
  // Short-circuit: and stops on false and or stops on true, without evaluating the right side.
  // Both operands must be booleans, and the result is a Bool.
  if (andOp ? !a : a) return Value::Bool(a);
  return Value::Bool(BoolOf(right->Eval(engine), line, andOp ? "\"and\"'s operand" : "\"or\"'s operand"));
}

Value Unary::Eval(Engine& engine) {
  const Value v = operand->Eval(engine);
  if (notOp) return Value::Bool(!BoolOf(v, line, "\"not\"'s operand"));
  return Negated(v, line);
}

Value AsCast::Eval(Engine& engine) { return Convert(operand->Eval(engine), type, line); }

namespace {

// Properties of the language's own values; false when the value has none of that name.
bool ValueProperty(const Value& v, const std::string& name, Value* out) {
  switch (v.kind) {
    case Kind::Array:
      if (name == "count") {
        *out = Value::Int(static_cast<int64_t>(v.As<ArrayHeap>()->items.size()));
        return true;
      }
      return false;
    case Kind::BitArray:
      // count is the bit array's length, while numberset counts its true bits: bits set at 2 and 4
      // give count 4 and numberset 2.
      if (name == "count" || name == "numberset") {
        const auto& bits = v.As<BitArrayHeap>()->bits;
        int64_t count = 0;
        if (name == "count") {
          count = static_cast<int64_t>(bits.size());
        } else {
          for (bool bit : bits) count += bit;
        }
        *out = Value::Int(count);
        return true;
      }
      return false;
    case Kind::String:
      if (name == "count") {
        *out = Value::Int(static_cast<int64_t>(TextOf(v).size()));
        return true;
      }
      return false;
    case Kind::Point2:
    case Kind::Point3:
    case Kind::Box2: {
      const double* p = v.As<VectorHeap>()->v;
      static const char* const pointNames[] = {"x", "y", "z"};
      static const char* const boxNames[] = {"x", "y", "w", "h"};
      // The number of parts: 2 for Point2, 3 for Point3, and 4 for a box, named x, y, w and h.
      const int n = v.kind == Kind::Point2 ? 2 : v.kind == Kind::Point3 ? 3 : 4;
      for (int k = 0; k < n; ++k) {
        if (name == (v.kind == Kind::Box2 ? boxNames[k] : pointNames[k])) {
          *out = Value::Float(p[k]);
          return true;
        }
      }
      // width and height read the same parts as w and h.
      if (v.kind == Kind::Box2 && (name == "width" || name == "height")) {
        *out = Value::Float(p[name == "width" ? 2 : 3]);
        return true;
      }
      return false;
    }
    case Kind::Matrix3: {
      const ::Matrix3& m = v.As<MatrixHeap>()->m;
      static const char* const rowNames[] = {"row1", "row2", "row3", "row4"};
      for (int r = 0; r < 4; ++r) {
        if (name == rowNames[r]) {
          *out = Point3Value(m.rows[r]);
          return true;
        }
      }
      // pos and translation are other names for row4.
      if (name == "pos" || name == "translation") {
        *out = Point3Value(m.rows[3]);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// A copy of a point, box or matrix with one part replaced; false when it has no such part.
bool WithProperty(const Value& v, const std::string& name, const Value& part, int line, Value* out) {
  if (v.kind == Kind::Point2 || v.kind == Kind::Point3 || v.kind == Kind::Box2) {
    static const char* const pointNames[] = {"x", "y", "z", ""};
    static const char* const boxNames[] = {"x", "y", "w", "h"};
    const int n = v.kind == Kind::Point2 ? 2 : v.kind == Kind::Point3 ? 3 : 4;
    for (int k = 0; k < n; ++k) {
      if (name == (v.kind == Kind::Box2 ? boxNames[k] : pointNames[k])) {
        // A new heap is made rather than writing into the shared one, so other values that refer
        // to the old point keep their parts.
        auto copy = std::make_shared<VectorHeap>(*v.As<VectorHeap>());
        copy->v[k] = NumberOf(part, line, "a point's part");
        *out = Value::Ref(v.kind, std::move(copy));
        return true;
      }
    }
    return false;
  }
  if (v.kind == Kind::Matrix3) {
    static const char* const rowNames[] = {"row1", "row2", "row3", "row4"};
    for (int r = 0; r < 4; ++r) {
      // row4, pos and translation all replace the fourth row.
      if (name == rowNames[r] || (r == 3 && (name == "pos" || name == "translation"))) {
        if (part.kind != Kind::Point3) Fail(line, "a matrix row must be a Point3, got " + PrintForm(part));
        auto copy = std::make_shared<MatrixHeap>(*v.As<MatrixHeap>());
        copy->m.rows[r] = ToPoint3(part);
        *out = Value::Ref(Kind::Matrix3, std::move(copy));
        return true;
      }
    }
  }
  return false;
}

}  // namespace

namespace {
// Host objects raise errors with line 0 where they do not know the line: the caller's.
struct LineFiller {
  int line;
  template <class F>
  auto operator()(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (ScriptError& error) {
      // Only errors without a line are changed. The error is rethrown as is, so its kind and
      // message stay as thrown.
      if (error.line == 0) error.line = line;
      throw;
    }
  }
};
}  // namespace

Value GetProperty(Engine& engine, const Value& object, const std::string& name, int line) {
  Value out;
  if (object.kind == Kind::Host) {
    // A host object is asked first. When it answers false, or the value is not a host object and
    // has no such property, the error names the property and the value.
    if (LineFiller{line}([&] { return object.As<HostObject>()->Get(engine, name, &out); })) return out;
  } else if (ValueProperty(object, name, &out)) {
    return out;
  }
  if (object.kind == Kind::Undefined) Fail(line, "Unknown property: \"" + name + "\" in undefined");
  Fail(line, "Unknown property: \"" + name + "\" in " + PrintForm(object));
}

Value Property::Eval(Engine& engine) { return GetProperty(engine, object->Eval(engine), name, line); }

void Property::Assign(Engine& engine, const Value& value) {
  // The object expression gives the target. For points, boxes and matrices that expression is then
  // assigned the changed copy, so p.x = 5 on a global p replaces p with a copy whose x is 5.
  const Value target = object->Eval(engine);
  if (target.kind == Kind::Host) {
    if (LineFiller{line}([&] { return target.As<HostObject>()->Set(engine, name, value); })) return;
  } else {
    // Points and matrices are values: the changed copy goes back where the old one came from,
    // so `$cam.transform.row4 = p` moves the camera.
    Value changed;
    if (WithProperty(target, name, value, line, &changed)) {
      // A value made on the spot, such as a call's result, has no place to take the copy back.
      if (!object->Assignable()) Fail(line, "cannot assign to a property of a value that is not stored anywhere");
      object->Assign(engine, changed);
      return;
    }
  }
  Fail(line, "Unknown property: \"" + name + "\" in " + PrintForm(target) + " (or it cannot be set)");
}

namespace {
size_t ItemIndex(const Value& index, size_t count, bool forWriting, int line) {
  if (index.kind != Kind::Int) Fail(line, "an index must be an integer, got " + PrintForm(index));
  if (index.i < 1) Fail(line, "Array index out of range: " + std::to_string(index.i) + " (indexes start at 1)");
  // Writing just past the end is fine (the array grows), but not a jump of millions of slots.
  const int64_t limit = forWriting ? static_cast<int64_t>(count) + (int64_t(1) << 20) : static_cast<int64_t>(count);
  if (index.i > limit) {
    Fail(line, "Array index out of range: " + std::to_string(index.i) + " (count " + std::to_string(count) + ")");
  }
  return static_cast<size_t>(index.i - 1);
}
}  // namespace

Value Index::Eval(Engine& engine) {
  const Value target = object->Eval(engine);
  const Value k = index->Eval(engine);
  switch (target.kind) {
    case Kind::Array: {
      const auto& items = target.As<ArrayHeap>()->items;
      return items[ItemIndex(k, items.size(), false, line)];
    }
    case Kind::BitArray: {
      const auto& bits = target.As<BitArrayHeap>()->bits;
      const int64_t bit = BitIndex(k, line);
      // Reading a bit past the end gives false rather than an error; the size test short-circuits
      // before bits is indexed.
      return Value::Bool(bit <= static_cast<int64_t>(bits.size()) && bits[static_cast<size_t>(bit - 1)]);
    }
    case Kind::String: {
      const std::string& text = TextOf(target);
      // A string is indexed by byte, and each item is a one-byte string.
      return String(std::string(1, text[ItemIndex(k, text.size(), false, line)]));
    }
    case Kind::Point2:
    case Kind::Point3: {
      const size_t n = target.kind == Kind::Point2 ? 2 : 3;
      return Value::Float(target.As<VectorHeap>()->v[ItemIndex(k, n, false, line)]);
    }
    case Kind::Matrix3:
      // A matrix index picks row 1 to 4, returned as a Point3.
      return Point3Value(target.As<MatrixHeap>()->m.rows[ItemIndex(k, 4, false, line)]);
    default:
      Fail(line, "cannot index " + PrintForm(target));
  }
}

void Index::Assign(Engine& engine, const Value& value) {
  const Value target = object->Eval(engine);
  const Value k = index->Eval(engine);
  if (target.kind == Kind::Array) {
    auto& items = target.As<ArrayHeap>()->items;
    const size_t at = ItemIndex(k, items.size(), true, line);
    // Writing past the end grows the array, and the slots in between hold default Values, which
    // read as undefined.
    if (at >= items.size()) items.resize(at + 1);
    items[at] = value;
    return;
  }
  if (target.kind == Kind::BitArray) {
    auto& bits = target.As<BitArrayHeap>()->bits;
    const int64_t bit = BitIndex(k, line);
    // A bit array grows with false bits up to the written index, and the value written must be a
    // boolean.
    if (bit > static_cast<int64_t>(bits.size())) bits.resize(static_cast<size_t>(bit), false);
    bits[static_cast<size_t>(bit - 1)] = BoolOf(value, line, "a bit");
    return;
  }
  Fail(line, "cannot assign to an index of " + PrintForm(target));
}

Value Call::Eval(Engine& engine) {
  Value function;
  // obj.method args: a host object answers its own methods; otherwise the property is called.
  if (method != nullptr) {
    const Value object = method->object->Eval(engine);
    if (object.kind == Kind::Host) {
      CallArgs args;
      args.line = line;
      for (auto& argument : positional) args.positional.push_back(argument->Eval(engine));
      for (auto& [name, argument] : keywords) args.keywords.emplace_back(name, argument->Eval(engine));
      Value out;
      // The arguments are evaluated once, before the host object sees the method. If it does not
      // know the method, the property of that name is fetched and called with the same arguments.
      if (object.As<HostObject>()->Call(engine, method->name, args, &out)) return out;
      return engine.CallFunction(GetProperty(engine, object, method->name, line), args);
    }
    // For other values the property is fetched and called as a plain function, and the object
    // itself is not passed to it.
    function = GetProperty(engine, object, method->name, line);
  } else {
    function = callee->Eval(engine);
  }
  if (function.kind != Kind::Function) Fail(line, "Call needs function or class, got: " + PrintForm(function));

  FunctionHeap* heap = function.As<FunctionHeap>();
  if (!heap->script) {
    CallArgs args;
    args.line = line;
    args.positional.reserve(positional.size());
    // A builtin gets every argument evaluated into CallArgs: the positionals first, then the
    // keywords in source order.
    for (auto& argument : positional) args.positional.push_back(argument->Eval(engine));
    for (auto& [name, argument] : keywords) args.keywords.emplace_back(name, argument->Eval(engine));
    return heap->builtin(engine, args);
  }

  // A script function: arguments are evaluated in the caller's frame straight into the slots
  // of the callee's, cut from the stack before the first argument so nested calls go above.
  FunctionInfo& info = *heap->script;
  engine.CheckDepth(line);
  // The count is checked before anything is evaluated, so with a wrong count none of the arguments
  // run.
  if (positional.size() != static_cast<size_t>(info.positionalCount)) {
    WrongArgumentCount(info, positional.size(), line);
  }
  const size_t base = AllocateFrame(engine, info.frameSize, line);
  ++engine.callDepth;
  FrameGuard guard(engine, base);
  for (size_t k = 0; k < positional.size(); ++k) {
    Value argument = positional[k]->Eval(engine);
    engine.stack[base + k] = std::move(argument);
  }
  std::vector<bool> supplied(info.keywords.size(), false);
  // A keyword the function does not declare is still evaluated, then dropped. The names are
  // compared exactly, and a repeated keyword is stored twice, the later one winning.
  for (auto& [name, argument] : keywords) {
    Value given = argument->Eval(engine);
    for (size_t k = 0; k < info.keywords.size(); ++k) {
      if (info.keywords[k].name == name) {
        engine.stack[base + static_cast<size_t>(info.keywords[k].slot)] = given;
        supplied[k] = true;
      }
    }
  }
  return RunFunctionBody(engine, info, &engine.stack[base], supplied);
}

Value AssignNode::Eval(Engine& engine) {
  Value result = value->Eval(engine);
  // In a compound assignment the right side is evaluated before the target is read. For x += 2
  // with x = 3, the 3 is read, combined with 2 through Arithmetic, and the result is assigned and
  // is also the expression's value.
  if (compound) result = Arithmetic(op, target->Eval(engine), result, line);
  target->Assign(engine, result);
  return result;
}

Value If::Eval(Engine& engine) {
  if (BoolOf(condition->Eval(engine), line, "\"if\"'s test")) return then->Eval(engine);
  if (otherwise) return otherwise->Eval(engine);
  // An if without an else whose test is false gives undefined.
  return Value();
}

Value Case::Eval(Engine& engine) {
  const Value test = subject ? subject->Eval(engine) : Value();
  for (auto& [label, body] : branches) {
    const Value key = label->Eval(engine);
    // With a subject, the first label Equal to it is chosen; without one, each label is a boolean
    // test. Labels are evaluated in order only until one is chosen. If none is chosen, the default
    // body runs, and without one the result is undefined.
    const bool chosen = subject ? Equal(test, key) : BoolOf(key, label->line, "a case label");
    if (chosen) return body->Eval(engine);
  }
  return fallback ? fallback->Eval(engine) : Value();
}

Value While::Eval(Engine& engine) {
  try {
    // doFirst runs the body once before the first test. In both forms, continue is caught around
    // each pass, so it skips to the test. exit is caught around the whole loop and ends it; its
    // value becomes the loop's value, or Ok when it had none.
    if (doFirst) {
      do {
        try {
          body->Eval(engine);
        } catch (ContinueSignal&) {
        }
      } while (BoolOf(condition->Eval(engine), line, "\"while\"'s test"));
    } else {
      while (BoolOf(condition->Eval(engine), line, "\"while\"'s test")) {
        try {
          body->Eval(engine);
        } catch (ContinueSignal&) {
        }
      }
    }
  } catch (ExitSignal& signal) {
    return signal.value.kind == Kind::Undefined ? Value::Ok() : std::move(signal.value);
  }
  return Value::Ok();
}

Value ForLoop::Eval(Engine& engine) {
  std::vector<Value> collected;
  // One pass of the body with the loop variable set; false when the loop is to end.
  auto pass = [&](Value item) {
    engine.frame[slot] = std::move(item);
    // A false where test skips the body for this item, and a collecting loop then adds nothing for
    // it.
    if (where && !BoolOf(where->Eval(engine), line, "\"where\"'s test")) return;
    try {
      if (collect) {
        collected.push_back(body->Eval(engine));
      } else {
        body->Eval(engine);
      }
    } catch (ContinueSignal&) {
    }
  };
  try {
    if (sequence) {
      const Value items = sequence->Eval(engine);
      if (items.kind == Kind::Array) {
        // The body may change the array: each pass reads the item afresh.
        const auto& array = items.As<ArrayHeap>()->items;
        // array.size() is read on each pass, so items the body appends are visited too. Each item
        // is copied into pass, so the vector may grow while the body runs.
        for (size_t k = 0; k < array.size(); ++k) pass(array[k]);
      } else if (items.kind == Kind::BitArray) {
        const auto& bits = items.As<BitArrayHeap>()->bits;
        for (size_t k = 0; k < bits.size(); ++k) {
          if (bits[k]) pass(Value::Int(static_cast<int64_t>(k + 1)));
        }
      } else if (items.kind == Kind::String) {
        const std::string text = TextOf(items);
        // The text is copied first, and each byte becomes a one-byte string item.
        for (char c : text) pass(String(std::string(1, c)));
      } else {
        Fail(line, "cannot loop over " + PrintForm(items));
      }
    } else {
      const Value first = from->Eval(engine);
      const Value last = to->Eval(engine);
      const Value step = by ? by->Eval(engine) : Value::Int(1);
      if (first.kind == Kind::Int && last.kind == Kind::Int && step.kind == Kind::Int) {
        if (step.i == 0) Fail(line, "a loop step of 0 never ends");
        // The bounds are inclusive, and the sign of the step picks the direction: 1 to 10 by 3
        // visits 1, 4, 7 and 10, and 5 to 1 by -2 visits 5, 3 and 1.
        for (int64_t i = first.i; step.i > 0 ? i <= last.i : i >= last.i; i += step.i) pass(Value::Int(i));
      } else {
        const double a = NumberOf(first, line, "the loop's start");
        const double b = NumberOf(last, line, "the loop's end");
        const double s = NumberOf(step, line, "the loop's step");
        // If any bound or the step is not an Int, the whole loop runs in Floats. A step that is
        // zero, infinite or NaN fails before the first pass.
        if (s == 0 || !std::isfinite(s)) Fail(line, "a loop step of 0 never ends");
        for (double x = a; s > 0 ? x <= b : x >= b; x += s) pass(Value::Float(x));
      }
    }
  } catch (ExitSignal& signal) {
    // An exit in a collecting loop returns what was collected so far, and the exit's own value is
    // dropped.
    if (collect) return ArrayValue(std::move(collected));
    return signal.value.kind == Kind::Undefined ? Value::Ok() : std::move(signal.value);
  }
  return collect ? ArrayValue(std::move(collected)) : Value::Ok();
}

Value FunctionDef::Eval(Engine& engine) {
  auto function = std::make_shared<FunctionHeap>();
  function->name = info->name;
  // The function value shares info with the tree. Defining a function is an assignment to target,
  // so a later definition of the same name replaces it.
  function->script = info;
  Value value = Value::Ref(Kind::Function, std::move(function));
  target->Assign(engine, value);
  return value;
}

// Unwinds to RunFunctionBody, which makes it the call's result; a return without a value gives
// undefined.
Value Return::Eval(Engine& engine) { throw ReturnSignal{value ? value->Eval(engine) : Value()}; }

Value LoopExit::Eval(Engine& engine) {
  // continue carries only its line. exit also carries its value, undefined when none is given,
  // which the loops turn into Ok.
  if (isContinue) throw ContinueSignal{line};
  throw ExitSignal{value ? value->Eval(engine) : Value(), line};
}

Value Try::Eval(Engine& engine) {
  // stackTop and frame are saved so that the handler runs in the frame the try was entered in.
  const size_t stackTop = engine.stackTop;
  Value* frame = engine.frame;
  try {
    return body->Eval(engine);
  } catch (const ScriptError& error) {
    // Frames unwind by their guards; the check is for a fault in the guards themselves.
    engine.stackTop = stackTop;
    engine.frame = frame;
    // The text kept for getCurrentException has the error's kind and message but not its line.
    // Only ScriptError is caught here: return, exit, continue and running out of memory pass
    // through a try.
    engine.Define("__lastException", String("-- " + error.kind + ": " + error.message));
    return handler->Eval(engine);
  }
}

Value MaxCommand::Eval(Engine& engine) { return RunMaxCommand(engine, command, line); }

Value Declaration::Eval(Engine& engine) {
  Value last;
  for (auto& [target, init] : variables) {
    // The variables are handled in order, and the declaration's value is that of the last one.
    if (init) {
      last = init->Eval(engine);
      target->Assign(engine, last);
    } else if (auto* global = dynamic_cast<GlobalVar*>(target.get())) {
      // `global g` keeps the value g has; it only makes the name known.
      global->cell->defined = true;
      last = global->cell->value;
    } else {
      // A local declared without a value is reset to undefined, even if its slot held a value
      // before.
      target->Assign(engine, Value());
      last = Value();
    }
  }
  return last;
}

}  // namespace script
