/*
 * Wraps C stdio for wide-character paths: each path converts to UTF-8 before fopen, and
 * WriteWholeFile opens, writes and closes through OpenFile.
 */
#include "sdk/files.h"

#include <cstdlib>

#include "sdk/text.h"

std::wstring GetTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::wstring folder = (dir != nullptr && *dir != '\0') ? Utf8ToWide(dir) : L"";
  if (folder.empty()) folder = L"/tmp";
  // A trailing slash lets callers append a file name: TMPDIR=/var/tmp gives /var/tmp/.
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

FILE* OpenFile(const std::wstring& path, const char* mode) {
  std::string utf8 = WideToUtf8(path);
  if (utf8.empty()) return nullptr;
  return std::fopen(utf8.c_str(), mode);
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}
