// Stand-in for the file-attribute query: what lies at a path, if anything.
#pragma once

#include <cstdint>
#include <string>

using DWORD = uint32_t;

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for anything else that exists;
// INVALID_FILE_ATTRIBUTES when nothing of that name can be reached.
DWORD GetFileAttributesW(const std::wstring& path);
