// The SHA-256 digests that the service's two kinds of signed address are made of (its own storage
// addresses and S3's SigV4), through OpenSSL.
#pragma once

#include <string>
#include <string_view>

// Raw digest bytes; empty when OpenSSL fails.
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view message);

// Two lower-case hex digits per byte, the form both signatures are written in.
std::string LowerHex(std::string_view bytes);
