// Presigned addresses for S3-compatible object stores: AWS Signature Version 4 carried in the
// query string. The address itself is the authorisation, so the service can hand it to a client
// that never learns the store's credentials, and the store checks every part of it (method, path,
// expiry and the headers named as signed) before it takes a byte.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PresignRequest {
  std::string method = "PUT";
  std::string scheme = "http";  // "http" or "https"
  std::string host;             // as the client sends it in "Host": "127.0.0.1:7480", no default port
  std::string path;             // not yet encoded, e.g. "/bucket/scenes/ab12/room.zip"
  // Headers the client must send with exactly these values ("x-amz-acl", "content-type"); the
  // host header is always signed. Names in any case.
  std::vector<std::pair<std::string, std::string>> signedHeaders;
  std::string region = "us-east-1";
  std::string service = "s3";
  std::string accessKeyId;
  std::string secretAccessKey;
  int64_t time = 0;              // seconds since 1970, UTC: when the address is made
  int64_t expiresSeconds = 900;  // the store allows 1 to 604800
};

// RFC 3986 encoding as the signature needs it: letters, digits and "-._~" stay, every other byte
// becomes %XY (upper-case hex); '/' stays only when keepSlash (object key paths).
std::string UriEncode(const std::string& text, bool keepSlash);

// "20130524T000000Z" for the time.
std::string AmzDate(int64_t time);

// The steps, for tests and for reading the store's complaints: the canonical request, the string
// to sign and the signature in lower-case hex.
std::string PresignCanonicalRequest(const PresignRequest& request);
std::string PresignStringToSign(const PresignRequest& request);
std::string PresignSignature(const PresignRequest& request);

// The whole address: scheme://host/encoded-path?X-Amz-Algorithm=...&X-Amz-Signature=...; empty
// when the request cannot be signed (no host, no credentials, a path without its leading '/').
std::string PresignedUrl(const PresignRequest& request);
