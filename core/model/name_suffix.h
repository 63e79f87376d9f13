// Generated names: a base name and one or two counter values, each zero-padded to four digits.
#pragma once

#include <string>

// base + "_%04d": 7 gives "_0007", 10000 gives "_10000".
std::wstring WithSuffix(const std::wstring& base, int value);
// base + "_%04d_%04d".
std::wstring WithSuffix(const std::wstring& base, int first, int second);
