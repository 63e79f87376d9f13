/*
 * Builds presigned query-string addresses in the AWS Signature Version 4 scheme. PresignedUrl
 * checks the request, then PresignSignature derives a signing key from the secret, date, region
 * and service and signs the text from PresignStringToSign, which hashes the canonical request. The
 * canonical query, header names and date stamp are rebuilt from the same PresignRequest at each
 * step, so the signed text and the URL carry identical values. The payload is declared unsigned,
 * so the signature does not depend on the body.
 */
#include "app/local_service/sigv4_presign.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include "app/local_service/digests.h"

namespace {

const char kAlgorithm[] = "AWS4-HMAC-SHA256";
// The client streams the file; a presigned address cannot know its hash in advance.
const char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Header values are signed trimmed, with inner runs of spaces as one, as the store reads them.
std::string TrimmedValue(const std::string& value) {
  std::string out;
  bool space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A blank only marks a pending space, written before the next other character, so leading
      // and trailing blanks vanish: "  a \t b  " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Sorted by lower-case name; the host is always among them.
std::map<std::string, std::string> CanonicalHeaders(const PresignRequest& request) {
  // The map sorts by lowered name; a later duplicate overwrites an earlier one, and a signed
  // header named host replaces the request's host.
  std::map<std::string, std::string> headers;
  headers["host"] = request.host;
  for (const auto& header : request.signedHeaders) headers[Lower(header.first)] = TrimmedValue(header.second);
  return headers;
}

// Example: with content-type and x-amz-acl signed this yields "content-type;host;x-amz-acl".
std::string SignedHeaderNames(const PresignRequest& request) {
  std::string names;
  for (const auto& header : CanonicalHeaders(request)) names += (names.empty() ? "" : ";") + header.first;
  return names;
}

std::string DateStamp(int64_t time) { return AmzDate(time).substr(0, 8); }

std::string CredentialScope(const PresignRequest& request) {
  return DateStamp(request.time) + "/" + request.region + "/" + request.service + "/aws4_request";
}

// The query without the signature, sorted by name (the names below are already in order), with
// names and values encoded.
std::string CanonicalQuery(const PresignRequest& request) {
  const std::vector<std::pair<std::string, std::string>> parameters = {
      {"X-Amz-Algorithm", kAlgorithm},
      {"X-Amz-Credential", request.accessKeyId + "/" + CredentialScope(request)},
      {"X-Amz-Date", AmzDate(request.time)},
      {"X-Amz-Expires", std::to_string(request.expiresSeconds)},
      {"X-Amz-SignedHeaders", SignedHeaderNames(request)},
  };
  std::string query;
  for (const auto& parameter : parameters) {
    // Slashes are escaped too, so the credential scope's '/' appears as %2F; PresignedUrl appends
    // the signature after this query, which it signs.
    query += (query.empty() ? "" : "&") + UriEncode(parameter.first, false) + "=" + UriEncode(parameter.second, false);
  }
  return query;
}

}  // namespace

// Only letters, digits, "-_.~" and, with keepSlash, '/' stay as they are. Example: "a b/c" gives
// "a%20b/c" with keepSlash and "a%20b%2Fc" without.
std::string UriEncode(const std::string& text, bool keepSlash) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

// Example: time 0 gives "19700101T000000Z", whose first 8 characters, "19700101", are DateStamp.
std::string AmzDate(int64_t time) {
  const std::time_t seconds = static_cast<std::time_t>(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string PresignCanonicalRequest(const PresignRequest& request) {
  std::string headers;
  for (const auto& header : CanonicalHeaders(request)) headers += header.first + ":" + header.second + "\n";
  return request.method + "\n" + UriEncode(request.path, true) + "\n" + CanonicalQuery(request) + "\n" + headers +
         "\n" + SignedHeaderNames(request) + "\n" + kUnsignedPayload;
}

std::string PresignStringToSign(const PresignRequest& request) {
  return std::string(kAlgorithm) + "\n" + AmzDate(request.time) + "\n" + CredentialScope(request) + "\n" +
         LowerHex(Sha256(PresignCanonicalRequest(request)));
}

std::string PresignSignature(const PresignRequest& request) {
  // Each HMAC keys the next: "AWS4" plus the secret signs the date stamp, that key the region,
  // then the service, then "aws4_request", and the final key signs the string to sign. An empty
  // date key, signing key or signature gives "".
  const std::string dateKey = HmacSha256("AWS4" + request.secretAccessKey, DateStamp(request.time));
  const std::string regionKey = HmacSha256(dateKey, request.region);
  const std::string serviceKey = HmacSha256(regionKey, request.service);
  const std::string signingKey = HmacSha256(serviceKey, "aws4_request");
  const std::string signature = HmacSha256(signingKey, PresignStringToSign(request));
  if (dateKey.empty() || signingKey.empty() || signature.empty()) return "";
  return LowerHex(signature);
}

std::string PresignedUrl(const PresignRequest& request) {
  // A missing host or credential, or a path not starting with '/', yields "", on which the store's
  // HEAD and GET make no request.
  if (request.host.empty() || request.accessKeyId.empty() || request.secretAccessKey.empty() || request.path.empty() ||
      request.path[0] != '/') {
    return "";
  }
  const std::string signature = PresignSignature(request);
  if (signature.empty()) return "";
  return request.scheme + "://" + request.host + UriEncode(request.path, true) + "?" + CanonicalQuery(request) +
         "&X-Amz-Signature=" + signature;
}
