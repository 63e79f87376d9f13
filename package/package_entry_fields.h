// The per-entry choices of the scene package archive: how an entry is named, whether it is
// stored or deflated, and the date, timestamp and attribute fields taken from its source file.
// Private to the package writer; kept apart so each rule reads on its own.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

// The entry name as stored: UTF-8 with every backslash turned into a forward slash.
// Empty when the name is empty or is no valid Unicode text.
std::string ArchiveEntryName(const std::wstring& name);

// True when the name's text from its last dot is one of the suffixes of already compressed
// archives (".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"), in any letter case:
// such entries are stored, every other entry is deflated. The content is never looked at.
bool IsStoredEntryName(const std::string& name);

// MS-DOS date (high 16 bits) and time (low 16 bits) of a Unix time, taken in UTC. The format
// counts seconds in twos, so an odd second becomes the even one below; times outside
// 1980..2107 are clamped to the first or last moment the format can hold.
uint32_t DosDateTime(time_t time);

// When the open file was made: its birth time where the file system keeps one, else (as on
// file systems without it) the inode change time, the nearest this platform has.
time_t CreationTime(int fd, const struct stat& info);

// The "UT" extended timestamp extra fields (tag 0x5455, flags 7): the local header carries the
// last-write, last-access and creation times, the central directory the last-write time only.
std::string LocalTimestampField(const struct stat& info, time_t created);
std::string CentralTimestampField(const struct stat& info);

// External attributes: the MS-DOS attribute byte (archive, plus read-only when the owner may not
// write; hidden and system do not exist here) and the Unix mode of a regular file in the upper
// 16 bits, owner read and write, or owner read only.
uint32_t ExternalAttributes(const struct stat& info);
