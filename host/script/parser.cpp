/*
 * Turns script text into a tree for the evaluator. Parse lexes the whole text, then Parser reads
 * the tokens by recursive descent, with one method per precedence level from assignment down to
 * literals and the keyword statements dispatched at the top of ParseExpr. While parsing it
 * resolves each variable name, either to a slot in the frame of the function being parsed or to a
 * global cell from the engine. It does this with a stack of Contexts whose scopes are pushed and
 * popped around blocks, loops and function bodies. A shared nesting count, kept by NestingGuard
 * and ChainDepth, bounds how deep the tree may grow.
 */
#include "host/script/parser.h"

#include <unordered_map>
#include <unordered_set>

#include "host/script/lexer.h"

namespace script {
namespace {

// These words cannot name variables, functions or parameters, though a few of them are literal
// values that may still start an argument (see StartsArgument).
bool IsReserved(const std::string& word) {
  static const std::unordered_set<std::string> reserved = {
      "and",   "or",    "not",   "if",        "then", "else",       "do",     "while",  "for",    "in",
      "to",    "by",    "where", "collect",   "fn",   "function",   "mapped", "return", "exit",   "continue",
      "try",   "catch", "local", "global",    "max",  "as",         "of",     "case",   "struct", "true",
      "false", "on",    "off",   "undefined", "ok",   "unsupplied", "with"};
  return reserved.count(word) != 0;
}

struct Scope {
  // Maps a lower-case name to its slot in the frame of the enclosing Context.
  std::unordered_map<std::string, int> locals;
  std::unordered_set<std::string> globals;  // declared with `global` here
};

// One function being parsed (or the top level): its block scopes and its frame.
struct Context {
  bool isFunction = false;
  std::vector<Scope> scopes;
  // The next free slot. It is reset when a block or loop ends, so later sibling blocks reuse the
  // same slots.
  int nextSlot = 0;
  // The highest slot count ever in use at once, which is the frame size the evaluator is given.
  int frameSize = 0;
};

class Parser {
 public:
  Parser(Engine& e, std::vector<Token> t) : engine(e), tokens(std::move(t)) {}

  // The top level gets its own Context whose isFunction stays false, so its plain assignments make
  // globals; top-level locals still get slots counted in program.frameSize.
  Program ParseProgram() {
    contexts.push_back(Context{});
    contexts.back().scopes.emplace_back();
    auto block = std::make_unique<Block>(Peek().line);
    SkipSeparators();
    while (Peek().kind != Tok::End) {
      block->items.push_back(ParseExpr());
      EndOfItem(Tok::End);
    }
    Program program;
    program.body = std::move(block);
    program.frameSize = contexts.back().frameSize;
    return program;
  }

 private:
  Engine& engine;
  std::vector<Token> tokens;
  size_t pos = 0;
  std::vector<Context> contexts;
  // The current depth, raised by NestingGuard and ChainDepth and checked against kMaxNesting.
  int nesting = 0;
  // Globals assigned or defined at the top level so far: functions parsed later use them.
  std::unordered_set<std::string> topLevelGlobals;

  const Token& Peek(size_t ahead = 0) const {
    const size_t k = pos + ahead;
    // Past the end, Peek returns the last token, which Lex always makes End.
    return k < tokens.size() ? tokens[k] : tokens.back();
  }
  // Never steps past the last token, so repeated calls at the end keep returning End.
  const Token& Next() { return tokens[pos < tokens.size() - 1 ? pos++ : pos]; }
  bool At(Tok kind) const { return Peek().kind == kind; }
  bool AtWord(const char* word) const { return Peek().kind == Tok::Ident && Peek().text == word; }
  bool Accept(Tok kind) {
    if (!At(kind)) return false;
    Next();
    return true;
  }
  bool AcceptWord(const char* word) {
    if (!AtWord(word)) return false;
    Next();
    return true;
  }

  // Errors are reported at the line of the first token not yet consumed.
  [[noreturn]] void Error(const std::string& message) { throw ScriptError{"Syntax error", message, Peek().line}; }
  [[noreturn]] void Expected(const std::string& what) { Error("expected " + what + ", got " + TokenText(Peek())); }
  void Expect(Tok kind, const char* what) {
    if (!Accept(kind)) Expected(what);
  }
  void ExpectWord(const char* word) {
    SkipNewlines();
    if (!AcceptWord(word)) Expected(std::string("\"") + word + "\"");
  }
  void SkipNewlines() {
    while (At(Tok::Newline)) Next();
  }
  void SkipSeparators() {
    while (At(Tok::Newline) || At(Tok::Semicolon)) Next();
  }
  // After an item of a block: a separator, or the block's end.
  void EndOfItem(Tok closing) {
    if (At(closing)) return;
    // Inside a parenthesised block, running out of tokens is reported as a missing ')'.
    if (At(Tok::End)) Expected(closing == Tok::RParen ? ")" : "end of script");
    if (!At(Tok::Newline) && !At(Tok::Semicolon)) Expected("end of line or ;");
    SkipSeparators();
  }
  // True when a keyword follows, possibly on a later line; consumes the line ends only then.
  bool AcceptWordAcrossLines(const char* word) {
    size_t k = 0;
    while (Peek(k).kind == Tok::Newline) ++k;
    if (Peek(k).kind != Tok::Ident || Peek(k).text != word) return false;
    // Consumes the skipped line ends together with the keyword. When the keyword is absent, pos is
    // left alone so the line end still ends the statement: in `if a then b` followed by a line
    // `c`, c stays separate.
    pos += k + 1;
    return true;
  }

  // Each further operator of a left-to-right chain (a + b + c, a.b.c) deepens the tree by one
  // level; counted like nesting so that evaluating and freeing the tree stays shallow.
  struct ChainDepth {
    Parser& parser;
    int levels = 0;
    explicit ChainDepth(Parser& p) : parser(p) {}
    void Deepen() {
      ++levels;
      if (++parser.nesting > kMaxNesting) parser.Error("nested too deeply");
    }
    // Undoes every level of the chain at once, whether the parsing method returns or throws.
    ~ChainDepth() { parser.nesting -= levels; }
  };

  struct NestingGuard {
    Parser& parser;
    explicit NestingGuard(Parser& p) : parser(p) {
      if (++parser.nesting > kMaxNesting) parser.Error("nested too deeply");
      // Also passes the current line to the engine's CheckDepth on every nested level.
      parser.engine.CheckDepth(parser.Peek().line);
    }
    ~NestingGuard() { --parser.nesting; }
  };

  // --- scopes ---

  Context& Current() { return contexts.back(); }
  void PushScope() { Current().scopes.emplace_back(); }
  void PopScope() { Current().scopes.pop_back(); }

  // Each call takes a fresh slot, so declaring a name twice in one scope gives it a new slot and
  // leaves the old one idle until the scope ends. Declaring a local also drops any global
  // declaration of the name in the same scope, so Lookup then finds the local.
  int DeclareLocal(const std::string& name) {
    Context& c = Current();
    const int slot = c.nextSlot++;
    if (c.nextSlot > c.frameSize) c.frameSize = c.nextSlot;
    c.scopes.back().locals[name] = slot;
    c.scopes.back().globals.erase(name);
    return slot;
  }

  // The innermost declaration of the name in the current function, or none.
  enum class Found { None, Local, Global };
  // Searches scopes innermost first and stops at the first one that declares the name either way.
  // Only the current function's scopes are searched, so locals of an enclosing function resolve as
  // globals here.
  Found Lookup(const std::string& name, int* slot) {
    auto& scopes = Current().scopes;
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
      auto local = scope->locals.find(name);
      if (local != scope->locals.end()) {
        *slot = local->second;
        return Found::Local;
      }
      if (scope->globals.count(name)) return Found::Global;
    }
    return Found::None;
  }

  NodePtr Variable(const Token& t) {
    int slot = 0;
    if (Lookup(t.text, &slot) == Found::Local) return std::make_unique<LocalVar>(t.line, slot, t.spelling);
    // Any name that is not a local, including one never declared, becomes a global cell fetched
    // from the engine at parse time.
    return std::make_unique<GlobalVar>(t.line, &engine.Global(t.spelling));
  }

  // True if the top level assigned or defined the name earlier in the text, or if the engine
  // already holds it as defined.
  bool KnownGlobal(const std::string& name) { return topLevelGlobals.count(name) || engine.Global(name).defined; }

  // A name assigned without declaration: see parser.h for the rule.
  NodePtr ImplicitTarget(NodePtr target) {
    // Only a bare global name is affected; properties, indexes and locals are returned as they
    // are.
    auto* global = dynamic_cast<GlobalVar*>(target.get());
    if (global == nullptr) return target;
    const std::string name = Lower(global->cell->name);
    int slot = 0;
    if (Lookup(name, &slot) == Found::Global) return target;
    if (!Current().isFunction) {
      topLevelGlobals.insert(name);
      return target;
    }
    // Inside a function, `x = 1` makes x a new local unless x is declared global here, was
    // assigned at the top level above this function, or is already defined in the engine. A
    // top-level `x = 1` placed after the function does not count.
    if (KnownGlobal(name)) return target;
    // The new local goes into the innermost scope, so it ends with the block that holds the
    // assignment.
    return std::make_unique<LocalVar>(target->line, DeclareLocal(name), global->cell->name);
  }

  // --- expressions ---

  NodePtr ParseExpr() {
    // Counts one level per expression, so deeply nested parentheses or keyword statements reach
    // kMaxNesting.
    NestingGuard guard(*this);
    const Token& t = Peek();
    if (t.kind == Tok::Ident) {
      const std::string& w = t.text;
      if (w == "if") return ParseIf();
      if (w == "for") return ParseFor();
      if (w == "while") return ParseWhile();
      if (w == "do") return ParseDoWhile();
      if (w == "fn" || w == "function" || w == "mapped") return ParseFunction();
      if (w == "return") return ParseReturn();
      if (w == "exit" || w == "continue") return ParseLoopExit();
      if (w == "try") return ParseTry();
      if (w == "local" || w == "global") return ParseDeclaration();
      if (w == "max") return ParseMaxCommand();
      if (w == "case") return ParseCase();
    }
    NodePtr left = ParseOr();
    Op op = Op::Add;
    bool compound = true;
    switch (Peek().kind) {
      case Tok::Assign:
        compound = false;
        break;
      case Tok::PlusAssign:
        op = Op::Add;
        break;
      case Tok::MinusAssign:
        op = Op::Sub;
        break;
      case Tok::TimesAssign:
        op = Op::Mul;
        break;
      case Tok::DivAssign:
        op = Op::Div;
        break;
      default:
        return left;
    }
    // Compound forms skip ImplicitTarget, so `x += 1` inside a function with no local x updates
    // the global.
    const int line = Next().line;
    if (!left->Assignable()) throw ScriptError{"Syntax error", "cannot assign to this expression", line};
    if (!compound) left = ImplicitTarget(std::move(left));
    SkipNewlines();
    // The target is resolved before the value is parsed, so in a function `x = x + 1` with a new
    // local x reads that local on the right. Recursing into ParseExpr makes `a = b = 1` parse as a
    // = (b = 1).
    NodePtr value = ParseExpr();
    return std::make_unique<AssignNode>(line, std::move(left), std::move(value), compound, op);
  }

  NodePtr ParseOr() {
    NodePtr left = ParseAnd();
    ChainDepth chain(*this);
    // or binds looser than and, so `a or b and c` is a or (b and c); each further or wraps the
    // tree built so far.
    while (AtWord("or")) {
      chain.Deepen();
      const int line = Next().line;
      SkipNewlines();
      left = std::make_unique<Logical>(line, false, std::move(left), ParseAnd());
    }
    return left;
  }

  NodePtr ParseAnd() {
    NodePtr left = ParseNot();
    ChainDepth chain(*this);
    while (AtWord("and")) {
      chain.Deepen();
      const int line = Next().line;
      SkipNewlines();
      left = std::make_unique<Logical>(line, true, std::move(left), ParseNot());
    }
    return left;
  }

  NodePtr ParseNot() {
    if (AtWord("not")) {
      NestingGuard guard(*this);
      const int line = Next().line;
      // not applies to another not or to a whole comparison, so `not a == b` negates the
      // comparison.
      return std::make_unique<Unary>(line, true, ParseNot());
    }
    return ParseCompare();
  }

  NodePtr ParseCompare() {
    NodePtr left = ParseSum();
    ChainDepth chain(*this);
    while (true) {
      Op op;
      switch (Peek().kind) {
        case Tok::Eq:
          op = Op::Eq;
          break;
        case Tok::Ne:
          op = Op::Ne;
          break;
        case Tok::Lt:
          op = Op::Lt;
          break;
        case Tok::Gt:
          op = Op::Gt;
          break;
        case Tok::Le:
          op = Op::Le;
          break;
        case Tok::Ge:
          op = Op::Ge;
          break;
        default:
          return left;
      }
      chain.Deepen();
      const int line = Next().line;
      SkipNewlines();
      // Comparisons chain left to right: `a < b < c` compares the result of a < b with c.
      left = std::make_unique<Binary>(line, op, std::move(left), ParseSum());
    }
  }

  NodePtr ParseSum() {
    NodePtr left = ParseProduct();
    ChainDepth chain(*this);
    while (At(Tok::Plus) || At(Tok::Minus)) {
      chain.Deepen();
      const Op op = At(Tok::Plus) ? Op::Add : Op::Sub;
      const int line = Next().line;
      SkipNewlines();
      left = std::make_unique<Binary>(line, op, std::move(left), ParseProduct());
    }
    return left;
  }

  NodePtr ParseProduct() {
    NodePtr left = ParsePower();
    ChainDepth chain(*this);
    while (At(Tok::Times) || At(Tok::Divide)) {
      chain.Deepen();
      const Op op = At(Tok::Times) ? Op::Mul : Op::Div;
      const int line = Next().line;
      SkipNewlines();
      left = std::make_unique<Binary>(line, op, std::move(left), ParsePower());
    }
    return left;
  }

  NodePtr ParsePower() {
    NodePtr left = ParseAs();
    if (!At(Tok::Power)) return left;
    NestingGuard guard(*this);
    const int line = Next().line;
    SkipNewlines();
    // Right-associative, so `2^3^2` parses as 2^(3^2). Each level recurses here, which is why it
    // uses NestingGuard rather than ChainDepth.
    return std::make_unique<Binary>(line, Op::Pow, std::move(left), ParsePower());
  }

  NodePtr ParseAs() {
    NodePtr left = ParseUnary();
    ChainDepth chain(*this);
    while (AtWord("as")) {
      chain.Deepen();
      const int line = Next().line;
      // The class name arrives lower-cased, which is how Convert compares it: `x as String` passes
      // "string".
      if (!At(Tok::Ident)) Expected("a class name after \"as\"");
      left = std::make_unique<AsCast>(line, std::move(left), Next().text);
    }
    return left;
  }

  NodePtr ParseUnary() {
    if (At(Tok::Minus)) {
      NestingGuard guard(*this);
      const int line = Next().line;
      // Minus sits below ^ and as, so `-2^2` parses as (-2)^2.
      return std::make_unique<Unary>(line, false, ParseUnary());
    }
    return ParseCall();
  }

  // Tokens that may start an argument of a call by juxtaposition.
  bool StartsArgument() const {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::Int:
      case Tok::Float:
      case Tok::String:
      case Tok::Name:
      case Tok::Path:
      case Tok::HashParen:
      case Tok::HashBrace:
      case Tok::LParen:
        return true;
      case Tok::LBracket:
        // `f [1,2]` passes a point, while `a[1]` with no space is an index, handled in
        // ParseOperand.
        return t.spaceBefore;
      // `f -3` passes minus three, as `f [1,2]` passes a point; `f - 3` and `f-3` subtract.
      case Tok::Minus:
        return t.spaceBefore && !Peek(1).spaceBefore;
      case Tok::Ident:
        // Reserved words end the argument list, except those that are literal values.
        return !IsReserved(t.text) || t.text == "true" || t.text == "false" || t.text == "on" || t.text == "off" ||
               t.text == "undefined" || t.text == "ok" || t.text == "unsupplied";
      default:
        return false;
    }
  }

  NodePtr ParseCall() {
    NodePtr callee = ParseOperand();
    // f(): a call without arguments.
    if (At(Tok::LParen) && Peek(1).kind == Tok::RParen) {
      const int line = Next().line;
      Next();
      return std::make_unique<Call>(line, std::move(callee));
    }
    // With nothing that can start an argument, the operand is returned as it is: a bare `f` is the
    // value of f, not a call.
    if (!StartsArgument()) return callee;
    auto call = std::make_unique<Call>(callee->line, std::move(callee));
    // Arguments are single operands, not full expressions, so `f a + b` is (f a) + b and `f g x`
    // passes both g and x to f.
    while (StartsArgument()) {
      // `name:` starts a keyword argument; its name is the lower-cased identifier.
      if (At(Tok::Ident) && Peek(1).kind == Tok::Colon) {
        std::string name = Next().text;
        Next();
        NodePtr value = At(Tok::Minus) ? ParseUnary() : ParseOperand();
        call->keywords.emplace_back(std::move(name), std::move(value));
      } else if (At(Tok::Minus)) {
        const int line = Next().line;
        // In `f -3` the minus wraps only the operand right after it.
        call->positional.push_back(std::make_unique<Unary>(line, false, ParseOperand()));
      } else {
        call->positional.push_back(ParseOperand());
      }
    }
    return call;
  }

  NodePtr ParseOperand() {
    NodePtr node = ParseFactor();
    ChainDepth chain(*this);
    while (true) {
      // Each . or unspaced [ adds one tree level. A [ with a space before it ends the chain, so
      // that ParseCall can take it as an argument.
      if (At(Tok::Dot) || (At(Tok::LBracket) && !Peek().spaceBefore)) chain.Deepen();
      if (At(Tok::Dot)) {
        const int line = Next().line;
        if (!At(Tok::Ident)) Expected("a property name after \".\"");
        node = std::make_unique<Property>(line, std::move(node), Next().text);
      } else if (At(Tok::LBracket) && !Peek().spaceBefore) {
        NestingGuard guard(*this);
        const int line = Next().line;
        SkipNewlines();
        NodePtr index = ParseExpr();
        SkipNewlines();
        Expect(Tok::RBracket, "]");
        node = std::make_unique<Index>(line, std::move(node), std::move(index));
      } else {
        return node;
      }
    }
  }

  NodePtr ParseFactor() {
    NestingGuard guard(*this);
    const Token& t = Peek();
    const int line = t.line;
    switch (t.kind) {
      case Tok::Int:
        Next();
        return std::make_unique<Literal>(line, Value::Int(t.intValue));
      case Tok::Float:
        Next();
        return std::make_unique<Literal>(line, Value::Float(t.floatValue));
      case Tok::String:
        Next();
        return std::make_unique<Literal>(line, String(t.text));
      case Tok::Name:
        Next();
        return std::make_unique<Literal>(line, NameValue(t.text));
      case Tok::Path:
        Next();
        return std::make_unique<PathName>(line, t.text);
      case Tok::LParen:
        // Parentheses always make a Block, which opens a scope: `(1 + 2)` is a block with one
        // item.
        return ParseBlock();
      case Tok::HashParen:
        return ParseArray();
      case Tok::HashBrace:
        return ParseBitArray();
      case Tok::LBracket:
        return ParsePoint();
      case Tok::Ident: {
        const std::string& w = t.text;
        if (w == "true" || w == "on") {
          Next();
          return std::make_unique<Literal>(line, Value::Bool(true));
        }
        if (w == "false" || w == "off") {
          Next();
          return std::make_unique<Literal>(line, Value::Bool(false));
        }
        if (w == "undefined" || w == "unsupplied") {
          Next();
          return std::make_unique<Literal>(line, Value());
        }
        if (w == "ok") {
          Next();
          return std::make_unique<Literal>(line, Value::Ok());
        }
        // Any other reserved word, such as a stray `then`, cannot start an expression.
        if (IsReserved(w)) Expected("an expression");
        return Variable(Next());
      }
      default:
        Expected("an expression");
    }
  }

  NodePtr ParseBlock() {
    auto block = std::make_unique<Block>(Next().line);
    PushScope();
    // Slots taken inside the block are freed at its end while frameSize keeps the peak. Two
    // sibling blocks that each declare one local share the same slot and add only one to the
    // frame.
    const int savedSlot = Current().nextSlot;
    SkipSeparators();
    while (!At(Tok::RParen)) {
      if (At(Tok::End)) Expected(")");
      block->items.push_back(ParseExpr());
      EndOfItem(Tok::RParen);
    }
    Next();
    PopScope();
    // Slots of the block's locals are free again once it ends.
    Current().nextSlot = savedSlot;
    return block;
  }

  NodePtr ParseArray() {
    auto array = std::make_unique<ArrayLiteral>(Next().line);
    SkipNewlines();
    // `#()` is an empty array, and items may run across lines after their commas.
    if (Accept(Tok::RParen)) return array;
    while (true) {
      array->items.push_back(ParseExpr());
      SkipNewlines();
      if (Accept(Tok::RParen)) return array;
      Expect(Tok::Comma, ", or )");
      SkipNewlines();
    }
  }

  NodePtr ParseBitArray() {
    auto bits = std::make_unique<BitArrayLiteral>(Next().line);
    SkipNewlines();
    if (Accept(Tok::RBrace)) return bits;
    while (true) {
      // Each bound is parsed at sum level, so `#{1..3, 7}` holds the range 1..3 and the single
      // index 7; last stays null for a single index.
      NodePtr first = ParseSum();
      NodePtr last;
      if (Accept(Tok::DotDot)) last = ParseSum();
      bits->ranges.emplace_back(std::move(first), std::move(last));
      SkipNewlines();
      if (Accept(Tok::RBrace)) return bits;
      Expect(Tok::Comma, ", or }");
      SkipNewlines();
    }
  }

  NodePtr ParsePoint() {
    auto point = std::make_unique<PointLiteral>(Next().line);
    SkipNewlines();
    while (true) {
      point->parts.push_back(ParseExpr());
      SkipNewlines();
      if (Accept(Tok::RBracket)) break;
      Expect(Tok::Comma, ", or ]");
      SkipNewlines();
    }
    // The count is checked after the closing bracket, so the error carries the line of the opening
    // [.
    if (point->parts.size() < 2 || point->parts.size() > 3) {
      throw ScriptError{"Syntax error", "a point has 2 or 3 parts", point->line};
    }
    return point;
  }

  // --- statements that are expressions too ---

  NodePtr ParseIf() {
    auto node = std::make_unique<If>(Next().line);
    node->condition = ParseExpr();
    SkipNewlines();
    // `if c do x` has no else branch; only the then form looks for an else, which may be on a
    // later line.
    if (AcceptWord("do")) {
      SkipNewlines();
      node->then = ParseExpr();
      return node;
    }
    ExpectWord("then");
    SkipNewlines();
    node->then = ParseExpr();
    if (AcceptWordAcrossLines("else")) {
      SkipNewlines();
      node->otherwise = ParseExpr();
    }
    return node;
  }

  NodePtr ParseFor() {
    auto node = std::make_unique<ForLoop>(Next().line);
    if (!At(Tok::Ident) || IsReserved(Peek().text)) Expected("a loop variable");
    const std::string name = Next().text;
    // `for i = a to b by s` counts, and otherwise `for x in seq` walks a sequence.
    const bool counting = Accept(Tok::Assign);
    if (counting) {
      node->from = ParseExpr();
      ExpectWord("to");
      node->to = ParseExpr();
      SkipNewlines();
      if (AcceptWord("by")) node->by = ParseExpr();
    } else {
      ExpectWord("in");
      node->sequence = ParseExpr();
    }
    // The loop variable belongs to the loop.
    PushScope();
    // The loop variable is declared only after from, to, by or the sequence are parsed, so those
    // expressions still see any outer variable of the same name, while where and the body see the
    // loop variable.
    const int savedSlot = Current().nextSlot;
    node->slot = DeclareLocal(name);
    SkipNewlines();
    if (AcceptWord("where")) node->where = ParseExpr();
    SkipNewlines();
    // collect makes the loop gather its body's values; otherwise do is required.
    if (AcceptWord("collect")) {
      node->collect = true;
    } else if (!AcceptWord("do")) {
      Expected("\"do\" or \"collect\"");
    }
    SkipNewlines();
    node->body = ParseExpr();
    PopScope();
    Current().nextSlot = savedSlot;
    return node;
  }

  NodePtr ParseCase() {
    auto node = std::make_unique<Case>(Next().line);
    // Without a subject, `case of (...)` goes straight to the branches.
    if (!AtWord("of")) node->subject = ParseExpr();
    ExpectWord("of");
    SkipNewlines();
    Expect(Tok::LParen, "(");
    SkipSeparators();
    while (!Accept(Tok::RParen)) {
      if (At(Tok::End)) Expected(")");
      // `default:` sets the fallback, and a second default replaces the first.
      if (AtWord("default") && Peek(1).kind == Tok::Colon) {
        Next();
        Next();
        SkipNewlines();
        node->fallback = ParseExpr();
      } else {
        // Labels are single operands, optionally negated, so a label like `-1:` works.
        NodePtr label = At(Tok::Minus) ? ParseUnary() : ParseOperand();
        Expect(Tok::Colon, ":");
        SkipNewlines();
        node->branches.emplace_back(std::move(label), ParseExpr());
      }
      EndOfItem(Tok::RParen);
    }
    return node;
  }

  NodePtr ParseWhile() {
    auto node = std::make_unique<While>(Next().line);
    node->condition = ParseExpr();
    ExpectWord("do");
    SkipNewlines();
    node->body = ParseExpr();
    return node;
  }

  NodePtr ParseDoWhile() {
    // `do body while cond` reuses While with doFirst set.
    auto node = std::make_unique<While>(Next().line);
    node->doFirst = true;
    SkipNewlines();
    node->body = ParseExpr();
    ExpectWord("while");
    node->condition = ParseExpr();
    return node;
  }

  NodePtr ParseFunction() {
    const int line = Peek().line;
    // Refused rather than run as a plain function that would not map over arrays.
    if (AtWord("mapped")) Error("mapped functions are not supported");
    if (!AcceptWord("fn") && !AcceptWord("function")) Expected("\"fn\"");
    if (!At(Tok::Ident) || IsReserved(Peek().text)) Expected("a function name");
    const Token nameToken = Next();

    // Where the function is stored: decided before its body, so the body can call it.
    NodePtr target;
    // A nested function becomes a local of the enclosing function. At the top level its name
    // becomes a global and is recorded so that functions parsed later see it.
    if (Current().isFunction) {
      target = std::make_unique<LocalVar>(line, DeclareLocal(nameToken.text), nameToken.spelling);
    } else {
      topLevelGlobals.insert(nameToken.text);
      target = std::make_unique<GlobalVar>(line, &engine.Global(nameToken.spelling));
    }

    auto info = std::make_shared<FunctionInfo>();
    info->name = nameToken.spelling;
    // The body gets a fresh Context whose slots start at 0; the enclosing function's locals are
    // not searched by Lookup.
    contexts.push_back(Context{});
    Current().isFunction = true;
    Current().scopes.emplace_back();
    std::vector<std::pair<std::string, NodePtr>> keywordDefaults;
    while (!At(Tok::Assign)) {
      if (!At(Tok::Ident) || IsReserved(Peek().text)) Expected("a parameter name or =");
      const std::string param = Next().text;
      // The duplicate check covers both kinds of parameter, since both are declared in the one
      // parameter scope.
      if (Current().scopes.back().locals.count(param)) Error("parameter \"" + param + "\" given twice");
      if (Accept(Tok::Colon)) {
        // The slot is declared before the default is parsed, so names in the default, including
        // earlier parameters, resolve in the function's own context.
        const int slot = DeclareLocal(param);
        NodePtr fallback;
        // A keyword parameter without a default is followed directly by = or by the next `name:`.
        if (!At(Tok::Assign) && !(At(Tok::Ident) && Peek(1).kind == Tok::Colon)) {
          fallback = At(Tok::Minus) ? ParseUnary() : ParseOperand();
        }
        info->keywords.push_back({param, slot, std::move(fallback)});
      } else {
        // Positional parameters must come first, so they fill slots 0 to positionalCount-1 in
        // order.
        if (!info->keywords.empty()) Error("positional parameter \"" + param + "\" after keyword parameters");
        DeclareLocal(param);
        ++info->positionalCount;
      }
    }
    Next();
    SkipNewlines();
    info->body = ParseExpr();
    StripTailReturn(info->body);
    // frameSize holds the peak slot count of parameters and body locals together.
    info->frameSize = Current().frameSize;
    contexts.pop_back();
    return std::make_unique<FunctionDef>(line, std::move(info), std::move(target));
  }

  // A return in tail position is the function's value anyway: evaluating it plainly spares
  // the unwinding that a return from inside a loop needs.
  static void StripTailReturn(NodePtr& node) {
    if (auto* ret = dynamic_cast<Return*>(node.get())) {
      // A bare return becomes an undefined literal. With `fn f x = (if x then return 1 else 2)`,
      // the then branch ends up evaluating 1 directly.
      NodePtr value = ret->value ? std::move(ret->value) : std::make_unique<Literal>(ret->line, Value());
      node = std::move(value);
    } else if (auto* block = dynamic_cast<Block*>(node.get())) {
      // Only the last item of a block is in tail position.
      if (!block->items.empty()) StripTailReturn(block->items.back());
    } else if (auto* branch = dynamic_cast<If*>(node.get())) {
      StripTailReturn(branch->then);
      if (branch->otherwise) StripTailReturn(branch->otherwise);
    }
  }

  bool EndsExpression() const {
    // A return followed by any of these has no value, as in `if a then return else b`.
    return At(Tok::Newline) || At(Tok::Semicolon) || At(Tok::RParen) || At(Tok::End) || AtWord("else");
  }

  NodePtr ParseReturn() {
    const int line = Next().line;
    if (!Current().isFunction) throw ScriptError{"Syntax error", "return outside a function", line};
    NodePtr value = EndsExpression() ? nullptr : ParseExpr();
    return std::make_unique<Return>(line, std::move(value));
  }

  NodePtr ParseLoopExit() {
    const bool isContinue = Peek().text == "continue";
    const int line = Next().line;
    NodePtr value;
    // `exit with v` gives the loop a value; continue never takes one.
    if (!isContinue && AcceptWord("with")) value = ParseExpr();
    return std::make_unique<LoopExit>(line, isContinue, std::move(value));
  }

  NodePtr ParseTry() {
    auto node = std::make_unique<Try>(Next().line);
    SkipNewlines();
    node->body = ParseExpr();
    // catch may start on a later line; if it is missing, the syntax error points at the next
    // token.
    if (!AcceptWordAcrossLines("catch")) Expected("\"catch\"");
    SkipNewlines();
    node->handler = ParseExpr();
    return node;
  }

  NodePtr ParseDeclaration() {
    const bool isGlobal = Peek().text == "global";
    auto node = std::make_unique<Declaration>(Next().line);
    while (true) {
      if (!At(Tok::Ident) || IsReserved(Peek().text)) Expected("a variable name");
      const Token nameToken = Next();
      NodePtr init;
      if (Accept(Tok::Assign)) {
        SkipNewlines();
        // The initializer is parsed before the name is declared, so in `local x = x` the right
        // side reads the outer x.
        init = ParseExpr();
      }
      NodePtr target;
      if (isGlobal) {
        // Making a name global in this scope hides any local of that name declared in the same
        // scope, so later lookups return Global.
        Current().scopes.back().locals.erase(nameToken.text);
        Current().scopes.back().globals.insert(nameToken.text);
        if (!Current().isFunction) topLevelGlobals.insert(nameToken.text);
        target = std::make_unique<GlobalVar>(nameToken.line, &engine.Global(nameToken.spelling));
      } else {
        target = std::make_unique<LocalVar>(nameToken.line, DeclareLocal(nameToken.text), nameToken.spelling);
      }
      node->variables.emplace_back(std::move(target), std::move(init));
      if (!Accept(Tok::Comma)) return node;
      SkipNewlines();
    }
  }

  NodePtr ParseMaxCommand() {
    const int line = Next().line;
    // `max select all` becomes the command text "select all". Words arrive lower-cased and are
    // joined by single spaces, and the command ends at the first token that is not an identifier.
    std::string command;
    while (At(Tok::Ident)) command += (command.empty() ? "" : " ") + Next().text;
    if (command.empty()) throw ScriptError{"Syntax error", "expected a command after \"max\"", line};
    return std::make_unique<MaxCommand>(line, std::move(command));
  }
};

}  // namespace

Program Parse(Engine& engine, const std::string& text) {
  // Lex runs over the whole text first, so a lexical error is reported before any parsing starts.
  Parser parser(engine, Lex(text));
  return parser.ParseProgram();
}

}  // namespace script
