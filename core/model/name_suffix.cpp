/*
 * Formats one or two counters with swprintf onto a base name; two ints of at most eleven
 * characters each fit the buffer.
 */
#include "core/model/name_suffix.h"

#include <cwchar>

std::wstring WithSuffix(const std::wstring& base, int value) {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L"_%04d", value);
  return base + suffix;
}

std::wstring WithSuffix(const std::wstring& base, int first, int second) {
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L"_%04d_%04d", first, second);
  return base + suffix;
}
