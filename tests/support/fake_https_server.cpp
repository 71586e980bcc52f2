// The Debian build of cpp-httplib is compiled with these three options; the class layouts
// seen here must match it.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/fake_https_server.hpp"

namespace yarno::testing {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fake HTTPS server: ") + what);
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  require(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                      long serial) {
  Cert cert(X509_new());
  require(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  FILE* file = fopen(path.c_str(), "wb");
  require(file != nullptr, "cannot write the CA file");
  PEM_write_X509(file, cert);
  fclose(file);
}

}  // namespace

std::string FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequal(key, name)) return value;
  return {};
}

struct FakeHttpsServer::Impl {
  std::vector<std::string> hosts;
  std::filesystem::path dir;
  std::filesystem::path ca_path;
  Key key;
  Cert cert;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> handlers;
  std::vector<FakeRequest> log;

  void make_certificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarno-test-ca-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    dir = pattern;
    ca_path = dir / "ca.pem";

    Key ca_key(EVP_EC_gen("P-256"));
    key.reset(EVP_EC_gen("P-256"));
    require(ca_key && key, "key generation");
    Cert ca = make_certificate(ca_key.get(), "Yarno Test CA", nullptr, nullptr, 1);
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

    cert = make_certificate(key.get(), hosts.front(), ca.get(), ca_key.get(), 2);
    std::string names;
    for (const auto& host : hosts) names += "DNS:" + host + ",";
    names += "IP:127.0.0.1";
    add_extension(cert.get(), ca.get(), NID_subject_alt_name, names);
    add_extension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    require(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");
    write_pem(ca_path, ca.get());
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    FakeRequest request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    request.body = req.body;
    for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
    Handler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      auto it = handlers.find({req.method, req.path});
      if (it != handlers.end()) handler = it->second;
    }
    if (!handler) {
      res.status = 404;
      return;
    }
    FakeResponse answer = handler(request);
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex);
      stopping_cv.wait_for(lock, answer.delay, [&] { return stopping; });
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (answer.chunk_size == 0) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(std::move(answer.body));
    std::size_t chunk = answer.chunk_size;
    res.set_chunked_content_provider(answer.content_type, [body, chunk](size_t offset, httplib::DataSink& sink) {
      if (offset < body->size()) {
        std::size_t n = std::min(chunk, body->size() - offset);
        sink.write(body->data() + offset, n);
      } else {
        sink.done();
      }
      return true;
    });
  }
};

FakeHttpsServer::FakeHttpsServer(std::vector<std::string> host_names) : impl_(std::make_unique<Impl>()) {
  require(!host_names.empty(), "no host name");
  impl_->hosts = std::move(host_names);
  impl_->make_certificates();
  impl_->server = std::make_unique<httplib::SSLServer>(impl_->cert.get(), impl_->key.get());
  require(impl_->server->is_valid(), "TLS set-up");
  auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
  impl_->server->Get(".*", serve).Post(".*", serve).Put(".*", serve).Patch(".*", serve).Delete(".*", serve);
  impl_->server->set_keep_alive_timeout(1);
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  require(impl_->port > 0, "bind");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpsServer::~FakeHttpsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(impl_->dir, ignored);
}

void FakeHttpsServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

std::uint16_t FakeHttpsServer::port() const { return static_cast<std::uint16_t>(impl_->port); }

std::string FakeHttpsServer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host.empty() ? std::string_view(impl_->hosts.front()) : host) + std::string(path);
}

const std::filesystem::path& FakeHttpsServer::ca_file() const { return impl_->ca_path; }

http::ClientOptions FakeHttpsServer::client_options() const {
  http::ClientOptions options;
  options.extra_ca_file = impl_->ca_path;
  options.total_timeout = std::chrono::seconds(10);
  for (const auto& host : impl_->hosts) options.local_routes.push_back({host, 443, port()});
  return options;
}

std::vector<FakeRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace yarno::testing
