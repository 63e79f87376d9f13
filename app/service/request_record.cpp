/*
 * Turns the raw head of an HTTP request into its method, its path without the query, and
 * name/value header pairs. RedactedHead returns a copy in which credential headers and every
 * occurrence of the given secrets read "[redacted]". RequestLogLine and HeaderLinesJson write a
 * head exactly as given, so redacting comes first whenever a head is logged.
 */
#include "app/service/request_record.h"

#include <json/value.h>
#include <strings.h>

#include "service/json_text.h"

namespace {

const char kRedacted[] = "[redacted]";

// Only spaces and tabs are stripped; a value made only of those becomes empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // An empty secret is skipped, because find would match it at every position.
    if (secret.empty()) continue;
    // The search resumes just past the inserted marker, so a secret found inside "[redacted]" is
    // never matched again. For example, "a=XY&b=XY" with secret XY becomes "a=[redacted]&b=XY",
    // and the next search starts at 12 and finds XY at 14.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + sizeof kRedacted - 1)) {
      text.replace(at, secret.size(), kRedacted);
    }
  }
  return text;
}

bool CarriesCredentials(const std::string& name) {
  for (const char* credential : {"Authorization", "Proxy-Authorization", "Cookie"}) {
    // Header names are compared without regard to case.
    if (strcasecmp(name.c_str(), credential) == 0) return true;
  }
  return false;
}

Json::Value HeaderArray(const std::vector<HeaderLine>& headers) {
  Json::Value array(Json::arrayValue);
  for (const HeaderLine& header : headers) {
    Json::Value pair(Json::arrayValue);
    pair.append(header.first);
    pair.append(header.second);
    array.append(pair);
  }
  return array;
}

}  // namespace

bool ParseRequestHead(const std::string& raw, RequestHead* head) {
  size_t lineEnd = raw.find("\r\n");
  // The request line must end in CRLF and must not be empty.
  if (lineEnd == std::string::npos || lineEnd == 0) return false;
  const std::string requestLine = raw.substr(0, lineEnd);
  const size_t methodEnd = requestLine.find(' ');
  if (methodEnd == std::string::npos) return false;
  const size_t targetEnd = requestLine.find(' ', methodEnd + 1);
  // Without a second space, targetEnd is npos and the target runs to the end of the line. For
  // example, "GET /a?x=1 HTTP/1.1" gives method "GET" and path "/a".
  const std::string target = requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1);
  head->method = requestLine.substr(0, methodEnd);
  head->path = target.substr(0, target.find('?'));
  head->headers.clear();
  // A last line with no CRLF runs to the end of raw.
  for (size_t start = lineEnd + 2; start < raw.size(); start = lineEnd + 2) {
    lineEnd = raw.find("\r\n", start);
    if (lineEnd == std::string::npos) lineEnd = raw.size();
    if (lineEnd == start) break;  // the blank line ends the head
    const std::string line = raw.substr(start, lineEnd - start);
    const size_t colon = line.find(':');
    // A line without a colon is skipped rather than refused.
    if (colon == std::string::npos) continue;
    head->headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
  }
  return true;
}

RequestHead RedactedHead(const RequestHead& head, const std::vector<std::string>& secrets) {
  RequestHead redacted = head;
  redacted.path = WithoutSecrets(head.path, secrets);
  for (HeaderLine& header : redacted.headers) {
    // A credential header's value is replaced whole; any other value has only its secrets
    // replaced.
    header.second = CarriesCredentials(header.first) ? kRedacted : WithoutSecrets(header.second, secrets);
  }
  return redacted;
}

std::string HeaderLinesJson(const std::vector<HeaderLine>& headers) {
  return StyledJsonText(HeaderArray(headers));
}

std::string RequestLogLine(const RequestHead& head, uint64_t bodySize, int status) {
  Json::Value line(Json::objectValue);
  line["method"] = head.method;
  line["path"] = head.path;
  line["headers"] = HeaderArray(head.headers);
  // The body size is stored as a 64-bit unsigned JSON value, so it is not narrowed.
  line["bodySize"] = Json::UInt64(bodySize);
  line["status"] = status;
  return CompactJsonText(line);
}
