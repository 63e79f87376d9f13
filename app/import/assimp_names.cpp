#include <assimp/types.h>

#include "app/import/assimp_scene.h"
#include "base/text.h"

std::wstring NameText(const std::string& bytes) {
  std::wstring text = Utf8ToWide(bytes);
  if (!text.empty() || bytes.empty()) return text;
  // Not UTF-8: every byte is the Latin-1 character of the same value.
  text.reserve(bytes.size());
  for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

std::wstring NameText(const aiString& name) {
  const size_t length = name.length < MAXLEN ? name.length : MAXLEN - 1;
  return NameText(std::string(name.data, length));
}
