/*
 * Keeps every log entry in arrival order, hands each new one to the observer, and answers whether
 * any is an error.
 */
#include "sdk/log.h"

void LogSys::LogEntry(unsigned type, const std::wstring& text) {
  entries_.push_back(LogRecord{type, text});
  if (observer) observer(entries_.back());
}

bool LogSys::HasErrors() const {
  for (const LogRecord& entry : entries_) {
    if (entry.type == SYSLOG_ERROR) return true;
  }
  return false;
}
