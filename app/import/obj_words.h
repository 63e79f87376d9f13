// Words of OBJ and MTL lines, shared by both readers. What counts as a blank differs by file, as
// Assimp reads each: OBJ statements break words at spaces and tabs only (their ends also drop
// NUL), MTL lines at carriage returns and NUL as well.
#pragma once

#include <cctype>
#include <cstring>
#include <string_view>

inline bool IsObjBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsObjEnd(char c) { return IsObjBlank(c) || c == '\0'; }
inline bool IsMtlBlank(char c) { return IsObjBlank(c) || c == '\r' || c == '\0'; }

template <typename Blank>
std::string_view TrimWhere(std::string_view text, Blank isBlank) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The word at the start of text (after blanks), and text moved past it.
template <typename Blank>
std::string_view NextWordWhere(std::string_view& text, Blank isBlank) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !isBlank(text[end])) ++end;
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

// Whether text starts with prefix, either in any case.
inline bool StartsNoCase(std::string_view text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}
