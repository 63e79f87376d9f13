/*
 * Wraps OpenSSL's one-shot SHA-256 and HMAC-SHA-256 as functions that return the raw digest bytes
 * in a string, and adds a lower-case hex encoder for writing them out.
 */
#include "app/local_service/digests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

std::string Sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length) == nullptr) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string LowerHex(std::string_view bytes) {
  // Each byte becomes its high nibble, then its low nibble; 0xA7 gives "a7".
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}
