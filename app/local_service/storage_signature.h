// Signed storage addresses: the local service hands out "/storage/<fileId>?expires=E&signature=S"
// and accepts a PUT there only with a matching, unexpired signature. The signature is an
// HMAC-SHA256, in lower-case hex, over "METHOD\nPATH\nEXPIRES" with the service's secret.
#pragma once

#include <cstdint>
#include <string>

std::string StorageSignature(const std::string& secret, const std::string& method, const std::string& path,
                             int64_t expires);

// "?expires=<expires>&signature=<StorageSignature(...)>".
std::string SignedStorageQuery(const std::string& secret, const std::string& method, const std::string& path,
                               int64_t expires);

// Compares in constant time, so the answer's timing tells nothing about the right signature.
bool StorageSignatureMatches(const std::string& secret, const std::string& method, const std::string& path,
                             int64_t expires, const std::string& signature);

// 32 bytes from the system's random source, in hex; empty when the source fails.
std::string RandomSecret();

// `bytes` random bytes in lower-case hex; empty when the source fails.
std::string RandomHex(int bytes);
