// The host's log: entries with a type (error, warning, information) that plug-ins write and the
// host shows to its user. A plug-in tells the user what has no message box of its own here.
#pragma once

#include <functional>
#include <string>
#include <vector>

constexpr unsigned SYSLOG_ERROR = 1;
constexpr unsigned SYSLOG_WARN = 2;
constexpr unsigned SYSLOG_INFO = 4;

struct LogRecord {
  unsigned type;  // one of SYSLOG_ERROR, SYSLOG_WARN, SYSLOG_INFO
  std::wstring text;
};

class LogSys {
 public:
  // Appends one entry and shows it through the host's observer, if any.
  void LogEntry(unsigned type, const std::wstring& text);

  const std::vector<LogRecord>& Entries() const { return entries_; }
  bool HasErrors() const;
  void Clear() { entries_.clear(); }

  // How the host shows each entry as it arrives (the headless host prints it).
  std::function<void(const LogRecord&)> observer;

 private:
  std::vector<LogRecord> entries_;
};
