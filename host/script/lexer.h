// Script text into tokens. Line ends are tokens: they end an expression where it could end.
#pragma once

#include <string>
#include <vector>

namespace script {

enum class Tok {
  End,
  Newline,
  Int,
  Float,
  String,
  Name,
  Ident,
  Path,
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  HashParen,
  HashBrace,
  Comma,
  Semicolon,
  Colon,
  Dot,
  DotDot,
  Assign,
  PlusAssign,
  MinusAssign,
  TimesAssign,
  DivAssign,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Plus,
  Minus,
  Times,
  Divide,
  Power
};

struct Token {
  Tok kind = Tok::End;
  std::string text;      // identifiers in lower case; the text of strings, names and paths
  std::string spelling;  // identifiers and names as written
  long long intValue = 0;
  double floatValue = 0;
  int line = 1;
  bool spaceBefore = false;  // white space or a line start before it: `f [1,2]` against `a[1]`
};

// Throws ScriptError ("Syntax error") for an unterminated string or comment, a character the
// language has no use for, or a number out of range.
std::vector<Token> Lex(const std::string& text);
std::string TokenText(const Token& token);

}  // namespace script
