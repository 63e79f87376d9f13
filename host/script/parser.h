// Tokens into the tree of ast.h, with every variable resolved:
// - `local` declares in the enclosing block (or loop, or function); `global` names the global;
// - a name assigned inside a function that is neither a local, a declared global, nor a global
//   known when the text is parsed (defined already, or assigned at the top level earlier in the
//   text) becomes a local of the block it is assigned in;
// - at the top level an undeclared name is global;
// - a function sees its own locals and the globals, not the locals of the code around it;
// - `fn` at the top level (also inside top-level blocks) defines a global, inside a function a
//   local of that function.
#pragma once

#include <string>

#include "host/script/ast.h"

namespace script {

// The whole text or a ScriptError ("Syntax error") with the line of the first fault. Nesting
// deeper than kMaxNesting is a syntax error too.
Program Parse(Engine& engine, const std::string& text);

}  // namespace script
