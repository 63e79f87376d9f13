#include "client/address_rule.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartDeleter {
  void operator()(char* part) const { curl_free(part); }
};
using UrlPart = std::unique_ptr<char, PartDeleter>;

// One component of the address as libcurl itself reads it, so the check sees what the transfer
// will connect to.
UrlPart Part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK) return UrlPart(nullptr);
  return UrlPart(text);
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "[::1]") return true;
  in_addr v4{};
  // inet_pton takes only the dotted-quad form; libcurl reads shorter forms ("127.1") the same
  // way, so refusing them here costs nothing but an unusual spelling.
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

bool IsSecureOrLoopbackAddress(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  UrlPart scheme = Part(url.get(), CURLUPART_SCHEME);
  UrlPart host = Part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return false;
  const std::string schemeText = scheme.get();  // libcurl gives it in lower case
  if (schemeText == "https") return true;
  return schemeText == "http" && IsLoopbackHost(host.get());
}
