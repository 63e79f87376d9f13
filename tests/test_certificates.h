// Throwaway TLS material for tests: a certificate authority and a server certificate it signed.
#pragma once

#include <string>

struct TestCertificates {
  std::string authorityFile;    // the CA certificate, PEM
  std::string certificateFile;  // the server certificate, PEM
  std::string keyFile;          // the server's private key, PEM
};

// Writes a fresh CA and a server certificate for the IP address `serverAddress` (its only
// subject alternative name) into folder; false when any step fails.
bool MakeTestCertificates(const std::string& folder, const std::string& serverAddress, TestCertificates* out);
