#pragma once
// A throwaway CA and a server certificate for the given host names (and 127.0.0.1), made
// with OpenSSL when a test server starts. The CA is written as PEM into a temporary folder
// that goes away with the object.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/client.hpp"

namespace yarno::testing {

class TestCertificates {
 public:
  explicit TestCertificates(const std::vector<std::string>& host_names);
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::filesystem::path& ca_file() const { return ca_path_; }
  X509* server_certificate() const { return cert_.get(); }
  EVP_PKEY* server_key() const { return key_.get(); }

  // Trusts the CA and routes every host name to 127.0.0.1:`port`.
  http::ClientOptions client_options(const std::vector<std::string>& host_names, std::uint16_t port) const;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  std::filesystem::path dir_;
  std::filesystem::path ca_path_;
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
  std::unique_ptr<X509, CertFree> cert_;
};

}  // namespace yarno::testing
