/*
 * Answers the attribute query with stat: a directory, something normal, or invalid for an empty
 * path or a failed stat.
 */
#include "base/file_attributes.h"

#include <sys/stat.h>

#include "base/text.h"

DWORD GetFileAttributesW(const std::wstring& path) {
  std::string utf8 = WideToUtf8(path);
  struct stat status;
  if (utf8.empty() || stat(utf8.c_str(), &status) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
