/*
 * Builds a two-level chain with OpenSSL: a self-signed P-256 CA and a server certificate it signs
 * for the given host names and 127.0.0.1. Only the CA goes to disk, as PEM in a fresh temporary
 * folder. The server key and certificate stay in memory for an SSL_CTX, and client_options points
 * the HTTP client at the CA file. Every failed step that is checked throws std::runtime_error
 * through require.
 */
#include "support/test_certificates.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

namespace yarno::testing {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// Issuer and subject are set on the context so that values such as "hash" and "keyid:always" can
// be worked out from the keys.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  require(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial) {
  X509* cert = X509_new();
  require(cert != nullptr, "X509_new");
  // The version is zero-based, so 2 means X.509 v3, the version that can carry extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago for a week, so a small clock difference does not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // With no issuer, the certificate names itself as issuer, making it self-signed.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& host_names) {
  require(!host_names.empty(), "no host name");
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder actually made.
  std::string pattern = (std::filesystem::temp_directory_path() / "yarno-test-ca-XXXXXX").string();
  require(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  dir_ = pattern;
  ca_path_ = dir_ / "ca.pem";

  // The CA key is freed when the constructor ends; only the server key is kept.
  std::unique_ptr<EVP_PKEY, KeyFree> ca_key(EVP_EC_gen("P-256"));
  key_.reset(EVP_EC_gen("P-256"));
  require(ca_key && key_, "key generation");
  std::unique_ptr<X509, CertFree> ca(make_certificate(ca_key.get(), "Yarno Test CA", nullptr, 1));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  cert_.reset(make_certificate(key_.get(), host_names.front(), ca.get(), 2));
  std::string names;
  for (const auto& host : host_names) names += "DNS:" + host + ",";
  names += "IP:127.0.0.1";
  add_extension(cert_.get(), ca.get(), NID_subject_alt_name, names);
  add_extension(cert_.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert_.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert_.get(), ca.get(), NID_subject_key_identifier, "hash");
  add_extension(cert_.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  require(X509_sign(cert_.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

  FILE* file = std::fopen(ca_path_.c_str(), "wb");
  require(file != nullptr, "cannot write the CA file");
  // The result of the PEM write is not checked.
  PEM_write_X509(file, ca.get());
  std::fclose(file);
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(dir_, ignored);
}

http::ClientOptions TestCertificates::client_options(const std::vector<std::string>& host_names,
                                                     std::uint16_t port) const {
  http::ClientOptions options;
  options.extra_ca_file = ca_path_;
  options.total_timeout = std::chrono::seconds(10);
  for (const auto& host : host_names) options.local_routes.push_back({host, 443, port});
  return options;
}

}  // namespace yarno::testing
