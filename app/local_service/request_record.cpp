/*
 * Turns the raw head a connection recorded into a RequestHead and renders it for the request log.
 * ParseRequestHead splits the request line and header lines in the order sent. RedactedHead then
 * replaces secrets, credential values, unknown header names and unusual methods. RequestLogLine or
 * RequestTextLine format the redacted head with body size and status, cutting each field to a
 * bound. The anonymous namespace holds the header allow-list, the bounds and the markers these
 * steps share.
 */
#include "app/local_service/request_record.h"

#include <json/value.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "base/text.h"
#include "package/json_text.h"

namespace {

const char kRedacted[] = "[redacted]";
// A header name the service does not know is shown as this: a client can put anything in a name,
// a token included.
const char kOtherHeader[] = "[other]";

// Bounds of one log line: a path, a header value, the number of headers.
constexpr size_t kMaxPathBytes = 512;
constexpr size_t kMaxValueBytes = 256;
constexpr size_t kMaxHeaders = 64;
// Appended after a cut, so a bounded field can be five bytes longer than its limit: a 600-byte
// path logs as 512 bytes plus "[...]".
const char kCut[] = "[...]";

// The headers that clients of the protocol send (curl's own, the upload's), and those of common
// tools; anything else is shown only as kOtherHeader.
const char* const kKnownHeaders[] = {"Host",
                                     "User-Agent",
                                     "Accept",
                                     "Accept-Encoding",
                                     "Accept-Language",
                                     "Content-Type",
                                     "Content-Length",
                                     "Content-Encoding",
                                     "Transfer-Encoding",
                                     "Expect",
                                     "Connection",
                                     "Keep-Alive",
                                     "Cache-Control",
                                     "Pragma",
                                     "Origin",
                                     "Referer",
                                     "Range",
                                     "If-Match",
                                     "If-None-Match",
                                     "If-Modified-Since",
                                     "Date",
                                     "Upgrade",
                                     "TE",
                                     "Access-Control-Allow-Origin",
                                     "x-amz-acl",
                                     "Authorization",
                                     "Proxy-Authorization",
                                     "Cookie"};

bool IsKnownHeader(const std::string& name) {
  for (const char* known : kKnownHeaders) {
    if (strcasecmp(name.c_str(), known) == 0) return true;
  }
  return false;
}

std::string Bounded(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  return text.substr(0, limit) + kCut;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The search resumes just past the inserted marker, so a secret that occurs inside "[redacted]" is
// not found again there and the loop ends. Empty secrets are skipped because find("") would match
// at every position.
std::string ReplacedSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + sizeof kRedacted - 1)) {
      text.replace(at, secret.size(), kRedacted);
    }
  }
  return text;
}

// Secrets replaced; a text that holds one only once percent-decoded (the server decodes paths
// before it uses them, so "%74oken" is the token) is shown decoded with the secret replaced.
// Decoding repeats a few times so that layered encodings cannot hide one either.
std::string WithoutSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  // Example: with the secret "token", "/%74oken" decodes in the first round to "/token", which
  // changes under replacement, so "/[redacted]" is returned. A round that decodes to the same text
  // stops the loop; when no round reveals a secret, the undecoded text comes back with only its
  // literal occurrences replaced.
  std::string decoded = text;
  for (int round = 0; round < 4 && decoded.find('%') != std::string::npos; ++round) {
    const std::string next = PercentDecoded(decoded);
    if (ReplacedSecrets(next, secrets) != next) return ReplacedSecrets(next, secrets);
    if (next == decoded) break;
    decoded = next;
  }
  return ReplacedSecrets(text, secrets);
}

bool CarriesCredentials(const std::string& name) {
  for (const char* credential : {"Authorization", "Proxy-Authorization", "Cookie"}) {
    if (strcasecmp(name.c_str(), credential) == 0) return true;
  }
  return false;
}

// An array of pairs rather than a JSON object, which could not hold two headers of one name nor
// keep the order they were sent in.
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

// Example: "GET /a?b=1 HTTP/1.1\r\nHost: x \r\n\r\n" gives method "GET", path "/a" and the header
// ("Host", "x"). An empty first line, or one without a space, yields false with *head untouched;
// without a second space the target runs to the line's end.
bool ParseRequestHead(const std::string& raw, RequestHead* head) {
  size_t lineEnd = raw.find("\r\n");
  if (lineEnd == std::string::npos || lineEnd == 0) return false;
  const std::string requestLine = raw.substr(0, lineEnd);
  const size_t methodEnd = requestLine.find(' ');
  if (methodEnd == std::string::npos) return false;
  const size_t targetEnd = requestLine.find(' ', methodEnd + 1);
  const std::string target = requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1);
  head->method = requestLine.substr(0, methodEnd);
  head->path = target.substr(0, target.find('?'));
  head->headers.clear();
  // A head cut off before its blank line ends when the last line reaches raw.size(), which moves
  // start past the end. Lines without a colon are skipped, and names keep their blanks; only
  // values are trimmed.
  for (size_t start = lineEnd + 2; start < raw.size(); start = lineEnd + 2) {
    lineEnd = raw.find("\r\n", start);
    if (lineEnd == std::string::npos) lineEnd = raw.size();
    if (lineEnd == start) break;  // the blank line ends the head
    const std::string line = raw.substr(start, lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    head->headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
  }
  return true;
}

RequestHead RedactedHead(const RequestHead& head, const std::vector<std::string>& secrets) {
  RequestHead redacted = head;
  // A method is any word a client sends: anything but HTTP's own may be a secret.
  static const char* const kMethods[] = {"GET",     "HEAD",  "POST",    "PUT",  "DELETE",
                                         "OPTIONS", "PATCH", "CONNECT", "TRACE"};
  // The comparison is case-sensitive, so "PROPFIND", "get" or a token sent in the method's place
  // are all logged as "other".
  if (std::find(std::begin(kMethods), std::end(kMethods), head.method) == std::end(kMethods)) redacted.method = "other";
  redacted.path = WithoutSecrets(head.path, secrets);
  // Each header keeps its position, so the redacted list matches the sent one in count and order.
  // Credential headers are also known names, so they reach the second branch and lose their whole
  // value.
  for (HeaderLine& header : redacted.headers) {
    if (!IsKnownHeader(header.first)) {
      header = {kOtherHeader, kRedacted};
    } else if (CarriesCredentials(header.first)) {
      header.second = kRedacted;
    } else {
      header.second = WithoutSecrets(header.second, secrets);
    }
  }
  return redacted;
}

std::string HeaderLinesJson(const std::vector<HeaderLine>& headers) { return StyledJsonText(HeaderArray(headers)); }

// The method is cut to 16 bytes and each name to 64; headers past the 64th are dropped. Nothing is
// redacted here.
std::string RequestLogLine(const RequestHead& head, uint64_t bodySize, int status) {
  Json::Value line(Json::objectValue);
  line["method"] = Bounded(head.method, 16);
  line["path"] = Bounded(head.path, kMaxPathBytes);
  std::vector<HeaderLine> headers;
  for (size_t i = 0; i < head.headers.size() && i < kMaxHeaders; ++i) {
    headers.emplace_back(Bounded(head.headers[i].first, 64), Bounded(head.headers[i].second, kMaxValueBytes));
  }
  line["headers"] = HeaderArray(headers);
  line["bodySize"] = Json::UInt64(bodySize);
  line["status"] = status;
  return CompactJsonText(line);
}

std::string RequestTextLine(const RequestHead& head, uint64_t bodySize, int status, int64_t unixSeconds) {
  // Bytes 0x21 to 0x7E are copied; every other byte, the space included, becomes %XX in upper-case
  // hex, e.g. a space as "%20", an escape byte as "%1B". escaped holds those three characters and
  // the NUL. The limit counts input bytes, so the output can be up to three times longer.
  const auto printable = [](const std::string& text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c > 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += escaped;
      }
    }
    if (text.size() > limit) out += kCut;
    return out;
  };
  // gmtime_r gives UTC whatever the process's time zone; "HH:MM:SS" takes 8 of the 16 bytes. A
  // bodySize of exactly 1 reads "1 byte", any other "N bytes".
  const std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  gmtime_r(&when, &parts);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &parts);
  return std::string(clock) + " " + printable(head.method, 16) + " " + printable(head.path, kMaxPathBytes) + " " +
         (status == 0 ? std::string("-") : std::to_string(status)) + " " + std::to_string(bodySize) +
         (bodySize == 1 ? " byte" : " bytes");
}
