/*
 * Turns script text into a vector of tokens in one forward pass. Lex builds a Lexer over the text,
 * and Run alternates between skipping white space and comments and handing the next character to
 * the reader for numbers, strings, paths, names or punctuation. Each reader advances p and appends
 * through Push. Along the way the lexer tracks the current line and whether white space came
 * before each token, which the parser uses to tell `f [1,2]` from `a[1]`. Any error throws a
 * ScriptError at once, so no partial list is returned; TokenText turns a token back into text for
 * messages.
 */
#include "host/script/lexer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "host/script/engine.h"

namespace script {
namespace {

// Lexing stops at the first error. The line given is where the problem starts, such as the opening
// quote of an unclosed string.
[[noreturn]] void SyntaxError(int line, const std::string& message) {
  throw ScriptError{"Syntax error", message, line};
}

// Any byte with the high bit set counts as a letter, so multi-byte characters can appear in names
// without being decoded.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Lexer {
  // Borrowed, not owned: the text must outlive the Lexer, which Lex ensures by running it to
  // completion inside its own call.
  const std::string& s;
  size_t p = 0;
  int line = 1;
  std::vector<Token> out;
  // True at the start of the text and after white space, a comment or a line end. Push copies it
  // into the token and then clears it.
  bool space = true;

  // Reads k characters ahead and returns '\0' past the end, so look-ahead tests need no bounds
  // check.
  char At(size_t k) const { return p + k < s.size() ? s[p + k] : '\0'; }

  void Push(Tok kind, std::string text = {}) {
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    t.line = line;
    t.spaceBefore = space;
    out.push_back(std::move(t));
    space = false;
  }

  // Consecutive line ends, including blank lines and lines holding only a comment, collapse into
  // one Newline token, while line still counts every one.
  void Newline() {
    if (out.empty() || out.back().kind != Tok::Newline) Push(Tok::Newline);
    ++line;
    space = true;
  }

  // Skips white space and comments; line ends become tokens.
  void SkipSpace() {
    while (p < s.size()) {
      const char c = s[p];
      if (c == '\n') {
        ++p;
        Newline();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++p;
        space = true;
      } else if (c == '-' && At(1) == '-') {
        while (p < s.size() && s[p] != '\n') ++p;
        // A -- comment runs to the line end but leaves the '\n' for the next pass, so that line
        // end still becomes a token.
        space = true;
      } else if (c == '/' && At(1) == '*') {
        // Line ends inside a block comment advance line but emit no Newline, so a comment spanning
        // lines does not end an expression. An unclosed comment is reported at the line where it
        // opened.
        const int startLine = line;
        p += 2;
        while (p < s.size() && !(s[p] == '*' && At(1) == '/')) {
          if (s[p] == '\n') ++line;
          ++p;
        }
        if (p >= s.size()) SyntaxError(startLine, "comment not closed with */");
        p += 2;
        space = true;
      } else if (c == '\\' && (At(1) == '\n' || (At(1) == '\r' && At(2) == '\n'))) {
        // A backslash at a line end joins the next line to this one.
        p += At(1) == '\n' ? 2 : 3;
        // The joined line end still counts for line numbers, but it emits no Newline token.
        ++line;
        space = true;
      } else {
        return;
      }
    }
  }

  void Number() {
    const size_t start = p;
    bool isFloat = false;
    // Hex digits are read by strtoll in base 16. Overflow sets errno, and "0x" with no digits
    // leaves p at start+2; both are errors. The token gets no text, so TokenText prints the
    // decimal value: 0xFF shows as 255.
    if (At(0) == '0' && (At(1) == 'x' || At(1) == 'X')) {
      p += 2;
      while (std::isxdigit(static_cast<unsigned char>(At(0)))) ++p;
      errno = 0;
      const long long value = std::strtoll(s.c_str() + start + 2, nullptr, 16);
      if (errno != 0 || p == start + 2) SyntaxError(line, "bad hexadecimal number");
      Push(Tok::Int);
      out.back().intValue = value;
      return;
    }
    while (IsDigit(At(0))) ++p;
    // "3..5" is a range, not the float "3." followed by ".5".
    if (At(0) == '.' && At(1) != '.') {
      isFloat = true;
      ++p;
      while (IsDigit(At(0))) ++p;
    }
    // An exponent is taken only when digits follow: "1e5" and "2E-3" are floats, but in "1ex" the
    // e is left to start an identifier.
    if ((At(0) == 'e' || At(0) == 'E') && (IsDigit(At(1)) || ((At(1) == '-' || At(1) == '+') && IsDigit(At(2))))) {
      isFloat = true;
      p += 2;
      while (IsDigit(At(0))) ++p;
    }
    // The literal is kept as written for TokenText, so "1.50" stays "1.50" although floatValue is
    // 1.5.
    const std::string text = s.substr(start, p - start);
    errno = 0;
    if (isFloat) {
      Push(Tok::Float, text);
      out.back().floatValue = std::strtod(text.c_str(), nullptr);
    } else {
      const long long value = std::strtoll(text.c_str(), nullptr, 10);
      if (errno == ERANGE) SyntaxError(line, "number too large: " + text);
      Push(Tok::Int, text);
      out.back().intValue = value;
    }
  }

  // Reads a double-quoted string from its opening quote and decodes the escapes below. The token
  // carries the line of the opening quote even when the string spans several lines.
  void StringLiteral() {
    const int startLine = line;
    ++p;
    std::string text;
    while (true) {
      if (p >= s.size()) SyntaxError(startLine, "string not closed with \"");
      const char c = s[p++];
      if (c == '"') break;
      if (c == '\n') ++line;
      if (c != '\\') {
        text += c;
        continue;
      }
      const char e = At(0);
      ++p;
      switch (e) {
        case '"':
          text += '"';
          break;
        case '\\':
          text += '\\';
          break;
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case 'r':
          text += '\r';
          break;
        case '%':
          text += '%';
          break;
        // A backslash as the last character of the text reads '\0' from At, which means the string
        // never closes.
        case '\0':
          SyntaxError(startLine, "string not closed with \"");
        default:
          // An unknown escape keeps its backslash: "C:\temp\x" stays as typed.
          text += '\\';
          // Steps back so the character after the backslash is read again by the loop as an
          // ordinary one, which also counts it if it is a line end.
          --p;
      }
    }
    Push(Tok::String, std::move(text));
    out.back().line = startLine;
  }

  // @"C:\temp\new": no escapes, so Windows paths read as typed.
  void VerbatimString() {
    const int startLine = line;
    p += 2;
    std::string text;
    while (p < s.size() && s[p] != '"') {
      if (s[p] == '\n') ++line;
      text += s[p++];
    }
    if (p >= s.size()) SyntaxError(startLine, "string not closed with \"");
    ++p;
    Push(Tok::String, std::move(text));
    out.back().line = startLine;
  }

  // Two forms of $ name: $'...' quoted up to a closing quote on the same line, or a run of name
  // characters plus the wildcards * and ?. A bare $ yields a Path with empty text.
  void PathName() {
    ++p;
    std::string text;
    if (At(0) == '\'') {
      ++p;
      while (p < s.size() && s[p] != '\'' && s[p] != '\n') text += s[p++];
      if (At(0) != '\'') SyntaxError(line, "path name not closed with '");
      ++p;
    } else {
      while (IsIdentChar(At(0)) || At(0) == '*' || At(0) == '?') text += s[p++];
    }
    Push(Tok::Path, std::move(text));
  }

  void Run() {
    while (true) {
      SkipSpace();
      if (p >= s.size()) break;
      const char c = s[p];
      // A leading '.' starts a number only where no operand ends just before it. In `x .5` or
      // `f(.5)` it reads 0.5, while in `a.5` it becomes a Dot after the identifier.
      if (IsDigit(c) || (c == '.' && IsDigit(At(1)) && (space || out.empty() || !EndsOperand(out.back().kind)))) {
        Number();
      } else if (IsIdentStart(c)) {
        const size_t start = p;
        while (IsIdentChar(At(0))) ++p;
        std::string word = s.substr(start, p - start);
        // text is lower-cased for keyword tests and scope lookups; spelling keeps the case as
        // written for messages and global cells.
        Push(Tok::Ident, Lower(word));
        out.back().spelling = std::move(word);
      } else if (c == '"') {
        StringLiteral();
      } else if (c == '@' && At(1) == '"') {
        VerbatimString();
      } else if (c == '$') {
        PathName();
      } else if (c == '#') {
        if (At(1) == '(') {
          p += 2;
          Push(Tok::HashParen);
        } else if (At(1) == '{') {
          p += 2;
          Push(Tok::HashBrace);
        } else if (IsIdentStart(At(1))) {
          // For #name the text excludes the '#'; TokenText adds it back.
          const size_t start = ++p;
          while (IsIdentChar(At(0))) ++p;
          Push(Tok::Name, s.substr(start, p - start));
        } else {
          SyntaxError(line, "'#' must start a name, #( or #{");
        }
      } else {
        Punctuation(c);
      }
    }
    // End is always the last token, so the parser can look past the end and still find End.
    Push(Tok::End);
  }

  // The token kinds after which an unspaced '.' continues the operand rather than starting a
  // number; see Run.
  static bool EndsOperand(Tok k) {
    return k == Tok::Ident || k == Tok::Int || k == Tok::Float || k == Tok::String || k == Tok::RParen ||
           k == Tok::RBracket || k == Tok::Path || k == Tok::Name;
  }

  void Punctuation(char c) {
    const char n = At(1);
    auto two = [&](Tok kind) {
      p += 2;
      Push(kind);
    };
    auto one = [&](Tok kind) {
      p += 1;
      Push(kind);
    };
    switch (c) {
      case '(':
        return one(Tok::LParen);
      case ')':
        return one(Tok::RParen);
      case '[':
        return one(Tok::LBracket);
      case ']':
        return one(Tok::RBracket);
      case '{':
        return one(Tok::LBrace);
      case '}':
        return one(Tok::RBrace);
      case ',':
        return one(Tok::Comma);
      case ';':
        return one(Tok::Semicolon);
      case ':':
        return one(Tok::Colon);
      case '.':
        return n == '.' ? two(Tok::DotDot) : one(Tok::Dot);
      case '=':
        return n == '=' ? two(Tok::Eq) : one(Tok::Assign);
      case '!':
        // A lone '!' has no meaning and falls through to the error below.
        if (n == '=') return two(Tok::Ne);
        break;
      case '<':
        return n == '=' ? two(Tok::Le) : one(Tok::Lt);
      case '>':
        return n == '=' ? two(Tok::Ge) : one(Tok::Gt);
      case '+':
        return n == '=' ? two(Tok::PlusAssign) : one(Tok::Plus);
      case '-':
        return n == '=' ? two(Tok::MinusAssign) : one(Tok::Minus);
      case '*':
        return n == '=' ? two(Tok::TimesAssign) : one(Tok::Times);
      case '/':
        return n == '=' ? two(Tok::DivAssign) : one(Tok::Divide);
      case '^':
        return one(Tok::Power);
      default:
        break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    // Control characters are shown by their code, since printing them as they are would garble the
    // message.
    SyntaxError(line, u < 32 ? "unexpected control character " + std::to_string(u)
                             : std::string("unexpected character '") + c + "'");
  }
};

}  // namespace

std::vector<Token> Lex(const std::string& text) {
  Lexer lexer{text, 0, 1, {}, true};
  lexer.Run();
  // Moving the token vector out is fine because the Lexer ends here.
  return std::move(lexer.out);
}

std::string TokenText(const Token& t) {
  switch (t.kind) {
    case Tok::End:
      return "end of script";
    case Tok::Newline:
      return "end of line";
    case Tok::Ident:
      return t.spelling;
    case Tok::Int:
    case Tok::Float:
      // Only hex integers have empty text; see Number.
      return t.text.empty() ? std::to_string(t.intValue) : t.text;
    case Tok::String:
      return "\"" + t.text + "\"";
    case Tok::Name:
      return "#" + t.text;
    case Tok::Path:
      return "$" + t.text;
    case Tok::LParen:
      return "(";
    case Tok::RParen:
      return ")";
    case Tok::LBracket:
      return "[";
    case Tok::RBracket:
      return "]";
    case Tok::LBrace:
      return "{";
    case Tok::RBrace:
      return "}";
    case Tok::HashParen:
      return "#(";
    case Tok::HashBrace:
      return "#{";
    case Tok::Comma:
      return ",";
    case Tok::Semicolon:
      return ";";
    case Tok::Colon:
      return ":";
    case Tok::Dot:
      return ".";
    case Tok::DotDot:
      return "..";
    case Tok::Assign:
      return "=";
    case Tok::PlusAssign:
      return "+=";
    case Tok::MinusAssign:
      return "-=";
    case Tok::TimesAssign:
      return "*=";
    case Tok::DivAssign:
      return "/=";
    case Tok::Eq:
      return "==";
    case Tok::Ne:
      return "!=";
    case Tok::Lt:
      return "<";
    case Tok::Gt:
      return ">";
    case Tok::Le:
      return "<=";
    case Tok::Ge:
      return ">=";
    case Tok::Plus:
      return "+";
    case Tok::Minus:
      return "-";
    case Tok::Times:
      return "*";
    case Tok::Divide:
      return "/";
    case Tok::Power:
      return "^";
  }
  return "?";
}

}  // namespace script
