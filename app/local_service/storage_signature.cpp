/*
 * Makes and checks HMAC-SHA256 signatures over a method, a path and an expiry, wraps them in a
 * query suffix, and draws random hex from OpenSSL's generator for ids and secrets.
 * StorageSignature is the only place the signature is built, and both SignedStorageQuery and
 * StorageSignatureMatches call it.
 */
#include "app/local_service/storage_signature.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "app/local_service/digests.h"

std::string StorageSignature(const std::string& secret, const std::string& method, const std::string& path,
                             int64_t expires) {
  // Newlines keep the three fields apart: "PUT", "/a" and expiry 5 give "PUT\n/a\n5". An empty
  // digest gives an empty signature.
  const std::string digest = HmacSha256(secret, method + "\n" + path + "\n" + std::to_string(expires));
  return digest.empty() ? "" : LowerHex(digest);
}

std::string SignedStorageQuery(const std::string& secret, const std::string& method, const std::string& path,
                               int64_t expires) {
  return "?expires=" + std::to_string(expires) + "&signature=" + StorageSignature(secret, method, path, expires);
}

bool StorageSignatureMatches(const std::string& secret, const std::string& method, const std::string& path,
                             int64_t expires, const std::string& signature) {
  const std::string expected = StorageSignature(secret, method, path, expires);
  // An empty expected signature never matches, not even an empty one. The size check comes first
  // because CRYPTO_memcmp compares a fixed length.
  return !expected.empty() && signature.size() == expected.size() &&
         CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

std::string RandomHex(int bytes) {
  std::string random(static_cast<size_t>(bytes), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), bytes) != 1) return "";
  return LowerHex(random);
}

std::string RandomSecret() { return RandomHex(32); }
