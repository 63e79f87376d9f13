// One request as it arrived on the wire, and its line in the local service's request log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using HeaderLine = std::pair<std::string, std::string>;  // name, value

struct RequestHead {
  std::string method;
  std::string path;                 // the request target without its query
  std::vector<HeaderLine> headers;  // in the order sent, duplicates kept
};

// Reads the request line and header lines from the raw bytes up to the blank line. Values lose
// their surrounding blanks. False when there is no request line.
bool ParseRequestHead(const std::string& raw, RequestHead* head);

// The head with every occurrence of a secret replaced by "[redacted]" in the path and the header
// values, also where it shows only once percent-decoded (the text is then shown decoded); the
// values of Authorization, Proxy-Authorization and Cookie replaced whole; a header of a name the
// service does not know shown as ["[other]", "[redacted]"]; a method that is not one of HTTP's
// shown as "other". Empty secrets are ignored.
RequestHead RedactedHead(const RequestHead& head, const std::vector<std::string>& secrets);

// The headers as a JSON array of [name, value] pairs, which keeps their order.
std::string HeaderLinesJson(const std::vector<HeaderLine>& headers);

// One compact JSON line with its final line feed:
// {"bodySize":N,"headers":[[name,value],...],"method":M,"path":P,"status":S}
// status is 0 when no answer was sent. Redact the head first. Bounded: the path to 512 bytes,
// names to 64, values to 256 (longer ones end in "[...]"), at most 64 headers.
std::string RequestLogLine(const RequestHead& head, uint64_t bodySize, int status);

// The same request as one line for a person, without its line feed: the time (UTC), the method,
// the path, the status ("-" when no answer was sent) and the body's size, e.g.
// "13:02:41 PUT /storage/3f2a 200 52133 bytes". Redact the head first. The path is bounded as in
// RequestLogLine, and its bytes outside printable ASCII, and spaces, are written as %XX, so
// that what a client sends can neither break the line nor reach the terminal as a control code.
std::string RequestTextLine(const RequestHead& head, uint64_t bodySize, int status, int64_t unixSeconds);
