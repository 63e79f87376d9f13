#include "app/local_service/storage_signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <vector>

namespace {

std::string Hex(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

std::string StorageSignature(const std::string& secret, const std::string& method, const std::string& path,
                             int64_t expires) {
  const std::string message = method + "\n" + path + "\n" + std::to_string(expires);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length) == nullptr) {
    return "";
  }
  return Hex(digest, length);
}

std::string SignedStorageQuery(const std::string& secret, const std::string& method, const std::string& path,
                               int64_t expires) {
  return "?expires=" + std::to_string(expires) + "&signature=" + StorageSignature(secret, method, path, expires);
}

bool StorageSignatureMatches(const std::string& secret, const std::string& method, const std::string& path,
                             int64_t expires, const std::string& signature) {
  const std::string expected = StorageSignature(secret, method, path, expires);
  return !expected.empty() && signature.size() == expected.size() &&
         CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

std::string RandomHex(int bytes) {
  std::vector<unsigned char> random(static_cast<size_t>(bytes));
  if (RAND_bytes(random.data(), bytes) != 1) return "";
  return Hex(random.data(), random.size());
}

std::string RandomSecret() { return RandomHex(32); }
