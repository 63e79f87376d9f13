#include "tests/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for subjectKey named commonName, valid from a minute ago for a day; self-signed
// when issuer is null.
Certificate NewCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer) {
  Certificate certificate(X509_new(), X509_free);
  X509* c = certificate.get();
  X509_NAME* name = X509_get_subject_name(c);
  const bool ok = X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
                  X509_gmtime_adj(X509_getm_notBefore(c), -60) != nullptr &&
                  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 60 * 60) != nullptr &&
                  X509_set_pubkey(c, subjectKey) == 1 &&
                  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1 &&
                  X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
  if (!ok) certificate.reset();
  return certificate;
}

bool WritePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = certificate != nullptr
                           ? PEM_write_X509(file, certificate) == 1
                           : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(file) == 0 && written;
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, const std::string& serverAddress, TestCertificates* out) {
  Key authorityKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Key serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!authorityKey || !serverKey) return false;

  Certificate authority = NewCertificate(authorityKey.get(), "Orvane Test Authority", 1, nullptr);
  if (!authority || !AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) == 0) {
    return false;
  }

  Certificate server = NewCertificate(serverKey.get(), serverAddress.c_str(), 2, authority.get());
  const std::string alternativeName = "IP:" + serverAddress;
  if (!server || !AddExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(server.get(), authority.get(), NID_subject_alt_name, alternativeName.c_str()) ||
      !AddExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid") ||
      X509_sign(server.get(), authorityKey.get(), EVP_sha256()) == 0) {
    return false;
  }

  out->authorityFile = folder + "/authority.pem";
  out->certificateFile = folder + "/server.pem";
  out->keyFile = folder + "/server.key";
  return WritePem(out->authorityFile, authority.get(), nullptr) &&
         WritePem(out->certificateFile, server.get(), nullptr) && WritePem(out->keyFile, nullptr, serverKey.get());
}
