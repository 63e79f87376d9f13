// Entries of the core module in the host's log: what a run tells its user besides (or instead
// of) its message box.
#pragma once

#include <string>

#include "sdk/host.h"

// Nothing without a host.
inline void WriteHostLog(unsigned type, const std::wstring& text) {
  if (Interface* host = GetCOREInterface()) host->Log()->LogEntry(type, text);
}
