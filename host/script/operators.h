// What the evaluator asks of the operators besides ast.h's Arithmetic and Convert
// (operators.cpp).
#pragma once

#include <cstdint>

#include "host/script/value.h"

namespace script {

// A bit array's index, 1 up to the bound of a dense bit array; a runtime error otherwise.
int64_t BitIndex(const Value& v, int line);

// "-v": numbers and points; a runtime error for anything else.
Value Negated(const Value& v, int line);

}  // namespace script
