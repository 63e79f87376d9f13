// The host's script engine: runs script text against the host. Text is lexed (lexer.h), parsed
// into a tree whose variables are already resolved to frame slots or global cells (parser.h,
// ast.h), and evaluated by walking that tree (evaluator.cpp). Builtins of the language
// (builtins.cpp) and the host's facilities (host_*.cpp) are global functions and objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/script/value.h"

class Interface;

namespace script {

struct FunctionInfo;

// A fault that stops the run: its kind ("Syntax error", "Runtime error", ...), the message and
// the script line it came from.
struct ScriptError {
  std::string kind;
  std::string message;
  int line = 0;
};
[[noreturn]] void Fail(int line, const std::string& message);

struct CallArgs {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keywords;  // names in lower case
  int line = 0;

  // The keyword argument of that (lower-case) name, or nullptr.
  const Value* Keyword(const std::string& name) const;
};

class Engine;
using Builtin = std::function<Value(Engine&, CallArgs&)>;

struct FunctionHeap : Heap {
  std::string name;
  Builtin builtin;                       // a function of the language or the host
  std::shared_ptr<FunctionInfo> script;  // a function the script defined
};
Value BuiltinValue(const std::string& name, Builtin fn);

// An object of the host (a node, a bitmap, the renderer, a namespace such as renderers): its
// class, its properties and its methods. Unknown names answer false and the engine reports them.
struct HostObject : Heap {
  virtual std::string ClassName() const = 0;
  // Its text form, as `as string` and print show it.
  virtual std::string Text() const { return ClassName() + ":" + ClassName(); }
  // Two values are the same object when their identities are: wrappers of one scene node are.
  virtual const void* Identity() const { return this; }
  virtual bool Get(Engine& engine, const std::string& property, Value* out) {
    (void)engine;
    (void)property;
    (void)out;
    return false;
  }
  virtual bool Set(Engine& engine, const std::string& property, const Value& value) {
    (void)engine;
    (void)property;
    (void)value;
    return false;
  }
  virtual bool Call(Engine& engine, const std::string& method, CallArgs& args, Value* out) {
    (void)engine;
    (void)method;
    (void)args;
    (void)out;
    return false;
  }
};
inline Value HostValue(std::shared_ptr<HostObject> object) { return Value::Ref(Kind::Host, std::move(object)); }

struct GlobalCell {
  std::string name;  // as first written
  Value value;
  bool defined = false;
  // A variable of the host (renderWidth, ...): read and written through these, not `value`.
  std::function<Value()> get;
  std::function<void(const Value&, int line)> set;
};

struct RunResult {
  bool ok = false;  // ran to the end without an error
  Value value;      // the value of the last expression; undefined after an error
};

class Engine {
 public:
  explicit Engine(Interface* host);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Parses the whole text, then runs it in global scope. A syntax error runs nothing; either
  // kind of error is written to the listener as one "-- <Kind>: ..." line.
  RunResult Run(const std::string& text);
  // As `execute` does: parse and run in global scope; errors are thrown to the caller.
  Value Execute(const std::string& text, int callerLine);

  // The global cell of a name (any case), made on first ask.
  GlobalCell& Global(const std::string& name);
  void Define(const std::string& name, Value value);
  void DefineFunction(const std::string& name, Builtin fn);
  void DefineHostVariable(const std::string& name, std::function<Value()> get,
                          std::function<void(const Value&, int line)> set);

  // The listener: what scripts print and the errors they report. Write may end mid-line;
  // the listener gets whole lines, and the rest when the run ends.
  void Write(const std::string& text);
  void Print(const std::string& line) { Write(line + "\n"); }
  void FlushListener();
  const std::string& ListenerLog() const { return listenerLog; }

  // Calls a function value (script or builtin) with evaluated arguments.
  Value CallFunction(const Value& callee, CallArgs& args);
  // Ends the run with an error when the thread's stack is nearly used up: a guard against
  // runaway recursion, checked by every call and nested parse.
  void CheckDepth(int line);

  Interface* host;

  // The evaluator's state: the value stack that frames are cut from, and the current frame.
  std::vector<Value> stack;
  size_t stackTop = 0;
  Value* frame = nullptr;
  int callDepth = 0;

  // State the host's facilities keep per engine (host_*.cpp).
  std::shared_ptr<void> hostState;

 private:
  std::unordered_map<std::string, std::unique_ptr<GlobalCell>> globals;
  std::string listenerLog;
  std::string pendingLine;
  uintptr_t stackLimit = 0;  // the lowest stack address a run may reach
  int runDepth = 0;
};

// Scripts nest calls this deep at most; deeper is reported as an error, never a crash.
constexpr int kMaxCallDepth = 2000;
// Blocks and expressions nest this deep at most in one text.
constexpr int kMaxNesting = 200;
// Texts and arrays a script builds stay below these sizes: an error, not an exhausted host.
constexpr size_t kMaxTextBytes = size_t(1) << 26;
constexpr size_t kMaxArrayItems = size_t(1) << 26;

// Registered by builtins.cpp and the host_*.cpp files.
void AddLanguageBuiltins(Engine& engine);
void AddHostFacilities(Engine& engine);

// Wildcard match as matchPattern does it: '*' any run, '?' one character, without regard to
// case unless ignoreCase is false.
bool MatchPattern(const std::string& text, const std::string& pattern, bool ignoreCase = true);

// Argument helpers for builtins: the n-th positional argument (0-based) of the kind wanted, or
// a runtime error naming the function.
const Value& Arg(const CallArgs& args, size_t n, const char* function);
double NumberArg(const CallArgs& args, size_t n, const char* function);
int64_t IntArg(const CallArgs& args, size_t n, const char* function);
const std::string& TextArg(const CallArgs& args, size_t n, const char* function);
bool BoolOf(const Value& v, int line, const char* what);
double NumberOf(const Value& v, int line, const char* what);

}  // namespace script
