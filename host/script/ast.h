// The parsed script: a tree of expressions, each able to evaluate itself (evaluator.cpp).
// Variables are resolved while parsing: a local is a slot of its function's frame, a global a
// cell of the engine, so evaluation looks nothing up by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/script/engine.h"

namespace script {

struct Node {
  explicit Node(int l) : line(l) {}
  virtual ~Node() = default;
  virtual Value Eval(Engine& engine) = 0;
  // Targets of `=` (variables, properties, indexes) store a value; others cannot.
  virtual bool Assignable() const { return false; }
  virtual void Assign(Engine& engine, const Value& value);
  int line;
};
using NodePtr = std::unique_ptr<Node>;

struct Literal : Node {
  Literal(int l, Value v) : Node(l), value(std::move(v)) {}
  Value Eval(Engine&) override { return value; }
  Value value;
};

struct LocalVar : Node {
  LocalVar(int l, int s, std::string n) : Node(l), slot(s), name(std::move(n)) {}
  Value Eval(Engine& engine) override { return engine.frame[slot]; }
  bool Assignable() const override { return true; }
  void Assign(Engine& engine, const Value& value) override { engine.frame[slot] = value; }
  int slot;
  std::string name;
};

struct GlobalVar : Node {
  GlobalVar(int l, GlobalCell* c) : Node(l), cell(c) {}
  Value Eval(Engine& engine) override;
  bool Assignable() const override { return true; }
  void Assign(Engine& engine, const Value& value) override;
  GlobalCell* cell;
};

// $name: the scene node of that name; $ alone: the selection, which the host stand-in lacks.
struct PathName : Node {
  PathName(int l, std::string n) : Node(l), name(std::move(n)) {}
  Value Eval(Engine& engine) override;
  std::string name;
};

struct ArrayLiteral : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  std::vector<NodePtr> items;
};

struct BitArrayLiteral : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  std::vector<std::pair<NodePtr, NodePtr>> ranges;  // second is null for a single bit
};

struct PointLiteral : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  std::vector<NodePtr> parts;  // 2 or 3
};

struct Block : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  std::vector<NodePtr> items;
};

enum class Op { Add, Sub, Mul, Div, Pow, Eq, Ne, Lt, Gt, Le, Ge };
Value Arithmetic(Op op, const Value& a, const Value& b, int line);

struct Binary : Node {
  Binary(int l, Op o, NodePtr a, NodePtr b) : Node(l), op(o), left(std::move(a)), right(std::move(b)) {}
  Value Eval(Engine& engine) override;
  Op op;
  NodePtr left, right;
};

struct Logical : Node {
  Logical(int l, bool isAnd, NodePtr a, NodePtr b) : Node(l), andOp(isAnd), left(std::move(a)), right(std::move(b)) {}
  Value Eval(Engine& engine) override;
  bool andOp;
  NodePtr left, right;
};

struct Unary : Node {
  Unary(int l, bool isNot, NodePtr a) : Node(l), notOp(isNot), operand(std::move(a)) {}
  Value Eval(Engine& engine) override;
  bool notOp;  // else negation
  NodePtr operand;
};

struct AsCast : Node {
  AsCast(int l, NodePtr a, std::string t) : Node(l), operand(std::move(a)), type(std::move(t)) {}
  Value Eval(Engine& engine) override;
  NodePtr operand;
  std::string type;  // lower case: string, integer, float, name, array
};
Value Convert(const Value& v, const std::string& type, int line);

struct Property : Node {
  Property(int l, NodePtr o, std::string n) : Node(l), object(std::move(o)), name(std::move(n)) {}
  Value Eval(Engine& engine) override;
  bool Assignable() const override { return true; }
  void Assign(Engine& engine, const Value& value) override;
  NodePtr object;
  std::string name;  // lower case
};
Value GetProperty(Engine& engine, const Value& object, const std::string& name, int line);

struct Index : Node {
  Index(int l, NodePtr o, NodePtr i) : Node(l), object(std::move(o)), index(std::move(i)) {}
  Value Eval(Engine& engine) override;
  bool Assignable() const override { return true; }
  void Assign(Engine& engine, const Value& value) override;
  NodePtr object, index;
};

struct Call : Node {
  Call(int l, NodePtr c) : Node(l), callee(std::move(c)), method(dynamic_cast<Property*>(callee.get())) {}
  Value Eval(Engine& engine) override;
  NodePtr callee;
  Property* method;  // obj.name args: the callee when it is a property
  std::vector<NodePtr> positional;
  std::vector<std::pair<std::string, NodePtr>> keywords;
};

struct AssignNode : Node {
  AssignNode(int l, NodePtr t, NodePtr v, bool comp, Op o)
      : Node(l), target(std::move(t)), value(std::move(v)), compound(comp), op(o) {}
  Value Eval(Engine& engine) override;
  NodePtr target, value;
  bool compound;  // +=, -=, *=, /=
  Op op;
};

struct If : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  NodePtr condition, then, otherwise;
};

// case [subject] of ( label: e ... default: e ): the first label equal to the subject, or the
// first that is true when there is no subject.
struct Case : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  NodePtr subject;  // may be null
  std::vector<std::pair<NodePtr, NodePtr>> branches;
  NodePtr fallback;  // default, may be null
};

struct While : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  NodePtr condition, body;
  bool doFirst = false;  // do e while c
};

struct ForLoop : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  int slot = 0;
  NodePtr from, to, by;  // for v = from to to [by by]
  NodePtr sequence;      // for v in sequence
  NodePtr where, body;
  bool collect = false;
};

// A function the script defines: its parameters are the first slots of its frame.
struct FunctionInfo {
  std::string name;
  int positionalCount = 0;
  struct Keyword {
    std::string name;  // lower case
    int slot;
    NodePtr fallback;  // evaluated in the function's frame when the caller leaves it out
  };
  std::vector<Keyword> keywords;
  int frameSize = 0;
  NodePtr body;
};

struct FunctionDef : Node {
  FunctionDef(int l, std::shared_ptr<FunctionInfo> f, NodePtr t) : Node(l), info(std::move(f)), target(std::move(t)) {}
  Value Eval(Engine& engine) override;
  std::shared_ptr<FunctionInfo> info;
  NodePtr target;  // where the function is stored: a local or a global
};

// return, exit and continue unwind the evaluator as these, caught by the call or loop.
struct ReturnSignal {
  Value value;
};
struct ExitSignal {
  Value value;
  int line;
};
struct ContinueSignal {
  int line;
};

struct Return : Node {
  Return(int l, NodePtr v) : Node(l), value(std::move(v)) {}
  Value Eval(Engine& engine) override;
  NodePtr value;  // may be null
};

struct LoopExit : Node {
  LoopExit(int l, bool cont, NodePtr v) : Node(l), isContinue(cont), value(std::move(v)) {}
  Value Eval(Engine& engine) override;
  bool isContinue;
  NodePtr value;
};

struct Try : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  NodePtr body, handler;
};

// `max quick render` and the host's other menu commands, by their words.
struct MaxCommand : Node {
  MaxCommand(int l, std::string c) : Node(l), command(std::move(c)) {}
  Value Eval(Engine& engine) override;
  std::string command;
};
Value RunMaxCommand(Engine& engine, const std::string& command, int line);

// local/global declarations: each initialised variable, in order.
struct Declaration : Node {
  using Node::Node;
  Value Eval(Engine& engine) override;
  std::vector<std::pair<NodePtr, NodePtr>> variables;  // target, initial value (may be null)
};

// What the parser hands the engine: the tree and the frame the top level needs.
struct Program {
  NodePtr body;
  int frameSize = 0;
};

}  // namespace script
