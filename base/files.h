// The operating system's file functions that the system calls, over wide paths.
#pragma once

#include <cstdio>
#include <string>

// The user's temporary folder, always ending in a path separator: TMPDIR when set, else /tmp/.
std::wstring GetTempFolder();

// fopen with the path handed to the file system as UTF-8; nullptr on failure. Read-only modes
// ("r", "rb") open regular files only: a FIFO, a device or a folder gives nullptr at once.
FILE* OpenFile(const std::wstring& path, const char* mode);

// Appends the whole file's bytes; false with *error set to the system's reason when it cannot
// be opened (a regular file only, as OpenFile: "not a regular file" for a FIFO or a device) or
// read.
bool ReadWholeFile(const std::wstring& path, std::string* bytes, std::string* error);

// Writes the bytes as the whole content of the file; false when it cannot be created or written.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
