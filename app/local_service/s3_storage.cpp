/*
 * Builds the object store's presigned addresses and checks objects there with libcurl. OpenS3Store
 * validates the options once into an S3Store. Every later call turns that store into a
 * PresignRequest through BaseRequest and gets a presigned URL; S3HeadObject and S3GetObject send
 * it under BoundRequest's limits and classify the answer by status. Calls share no state: each
 * request creates and cleans up its own curl handle.
 */
#include "app/local_service/s3_storage.h"

#include <curl/curl.h>

#include <ctime>

#include "app/local_service/sigv4_presign.h"
#include "client/http_transfer.h"

namespace {

// Long enough for a HEAD to reach a busy store, short enough that a stolen one is soon useless.
const int kReadLifetimeSeconds = 60;

// Path-style: the bucket is the first path segment and the key follows it, so an empty key gives
// "/bucket", addressing the bucket itself.
PresignRequest BaseRequest(const S3Store& store, const std::string& method, const std::string& key, int64_t now) {
  PresignRequest request;
  request.method = method;
  request.scheme = store.scheme;
  request.host = store.host;
  request.path = "/" + store.bucket + (key.empty() ? "" : "/" + key);
  request.region = store.region;
  request.accessKeyId = store.accessKeyId;
  request.secretAccessKey = store.secretAccessKey;
  request.time = now;
  return request;
}

// Example: "scene.glb" passes; "../x" fails on its '/', ".." by itself, a 201-byte name on length,
// a name with a tab or DEL on the control-byte test.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Discards whatever body a HEAD answer carries instead of letting libcurl write it to standard
// output.
size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

struct BoundedBody {
  std::string* bytes;
  uint64_t maxBytes;
};

// Returning less than was given ends the transfer with a write error.
size_t KeepBody(char* data, size_t size, size_t count, void* target) {
  BoundedBody& body = *static_cast<BoundedBody*>(target);
  const size_t length = size * count;
  // The bound applies to the size after appending, so a body of exactly maxBytes is kept and one
  // byte more stops the transfer; curl_easy_perform then fails and the caller's status stays 0.
  if (body.bytes->size() + length > body.maxBytes) return 0;
  body.bytes->append(data, length);
  return length;
}

// What every request to the store shares: bounded waiting, and the configured endpoint only.
void BoundRequest(CURL* curl, long wholeSeconds) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // called on the service's worker threads
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, wholeSeconds);
  // The store's answer is final: a redirect would leave the configured endpoint.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
}

}  // namespace

bool OpenS3Store(const S3StorageOptions& options, S3Store* store, std::string* error) {
  const std::string& endpoint = options.endpoint;
  const size_t schemeEnd = endpoint.find("://");
  const std::string scheme = schemeEnd == std::string::npos ? "" : endpoint.substr(0, schemeEnd);
  std::string host = schemeEnd == std::string::npos ? "" : endpoint.substr(schemeEnd + 3);
  if (!host.empty() && host.back() == '/') host.pop_back();
  if ((scheme != "http" && scheme != "https") || host.empty() || host.find_first_of("/?#@ ") != std::string::npos) {
    *error = "--s3-endpoint needs an address http(s)://HOST[:PORT]";
    return false;
  }
  if (options.bucket.empty() || options.bucket.find('/') != std::string::npos) {
    *error = "--s3-bucket needs a bucket name";
    return false;
  }
  if (options.accessKeyId.empty() || options.secretAccessKey.empty()) {
    *error = "S3 storage needs AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY in the environment";
    return false;
  }
  store->scheme = scheme;
  store->host = host;
  store->bucket = options.bucket;
  store->region = options.region.empty() ? "us-east-1" : options.region;
  store->accessKeyId = options.accessKeyId;
  store->secretAccessKey = options.secretAccessKey;
  return true;
}

// Only the file name is checked by PlainName; fileId is used as given. Example: Scene, "ab12",
// "../x" gives "scenes/ab12/file".
std::string S3ObjectKey(SlotKind kind, const std::string& fileId, const std::string& fileName) {
  return std::string(kind == SlotKind::Scene ? "scenes/" : "assets/") + fileId + "/" +
         (PlainName(fileName) ? fileName : "file");
}

std::string S3PutAddress(const S3Store& store, const std::string& key, const std::string& contentType,
                         const std::string& acl, int64_t now, int lifetimeSeconds) {
  PresignRequest request = BaseRequest(store, "PUT", key, now);
  request.expiresSeconds = lifetimeSeconds;
  request.signedHeaders = {{"content-type", contentType}, {"x-amz-acl", acl}};
  return PresignedUrl(request);
}

std::string S3ReadAddress(const S3Store& store, const std::string& key, const std::string& method, int64_t now) {
  PresignRequest request = BaseRequest(store, method, key, now);
  request.expiresSeconds = kReadLifetimeSeconds;
  return PresignedUrl(request);
}

ObjectCheck S3HeadObject(const S3Store& store, const std::string& key) {
  ObjectCheck check;
  const std::string url = S3ReadAddress(store, key, "HEAD", static_cast<int64_t>(std::time(nullptr)));
  // An empty URL means presigning refused the request; no handle is created and the check stays
  // Unreachable with status 0.
  CURL* curl = url.empty() ? nullptr : curl_easy_init();
  if (curl == nullptr) return check;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // HEAD: the size comes in Content-Length
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DropBody);
  BoundRequest(curl, 20L);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_off_t length = -1;
  // Status and length are read only after a completed exchange. A failed one keeps status 0,
  // neither 404 nor success, so the store counts as Unreachable. A Found answer without a length
  // leaves size at -1.
  if (result == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  }
  curl_easy_cleanup(curl);
  check.status = static_cast<int>(status);
  if (status == 404) {
    check.state = StoredState::Missing;
  } else if (IsSuccessStatus(status)) {
    check.state = StoredState::Found;
    check.size = static_cast<int64_t>(length);
  }
  return check;
}

bool S3GetObject(const S3Store& store, const std::string& key, uint64_t maxBytes, std::string* bytes) {
  const std::string url = S3ReadAddress(store, key, "GET", static_cast<int64_t>(std::time(nullptr)));
  CURL* curl = url.empty() ? nullptr : curl_easy_init();
  if (curl == nullptr) return false;
  BoundedBody body{bytes, maxBytes};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  BoundRequest(curl, 120L);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  if (result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Any status outside success, 404 included, gives false, so a missing object and a failed
  // transfer look the same to the caller.
  return IsSuccessStatus(status);
}
