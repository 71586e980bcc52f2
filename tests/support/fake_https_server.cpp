// The Debian build of cpp-httplib is compiled with these three options; the class layouts
// seen here must match it.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/fake_https_server.hpp"
#include "support/test_certificates.hpp"

namespace yarno::testing {
namespace {

// Lengths must be equal; characters are compared after ASCII lowercasing through unsigned char, so
// "content-type" matches "Content-Type".
bool iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fake HTTPS server: ") + what);
}

}  // namespace

// Scans in received order and returns the first match, so a repeated header yields only its first
// value; a missing header gives "", the same as one sent empty.
std::string FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequal(key, name)) return value;
  return {};
}

struct FakeHttpsServer::Impl {
  std::vector<std::string> hosts;
  std::unique_ptr<TestCertificates> certificates;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  // Guards stopping, handlers and log, which the serving threads and the test thread share.
  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> handlers;
  std::vector<FakeRequest> log;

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
      // Logged before routing, so unmatched requests are recorded too, and a request whose handler
      // blocks is visible before it is answered.
      log.push_back(request);
      auto it = handlers.find({req.method, req.path});
      // The handler is copied out and called after the lock is dropped, so a handler may block or
      // call on() and requests() without deadlocking.
      if (it != handlers.end()) handler = it->second;
    }
    if (!handler) {
      res.status = 404;
      return;
    }
    FakeResponse answer = handler(request);
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex);
      // Waits on stopping_cv rather than sleeping, so the destructor cuts the delay short.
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
    // Each call writes at most chunk bytes from the given offset: a 10-byte body with chunk 4 goes
    // out as 4, 4 and 2 bytes, then done(). The shared_ptr keeps the body alive after serve()
    // returns.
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
  impl_->certificates = std::make_unique<TestCertificates>(impl_->hosts);
  impl_->server = std::make_unique<httplib::SSLServer>(impl_->certificates->server_certificate(),
                                                       impl_->certificates->server_key());
  require(impl_->server->is_valid(), "TLS set-up");
  auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
  // Every path is accepted for the five methods so routing by exact method and path happens in
  // serve(), which gives its own 404.
  impl_->server->Get(".*", serve).Post(".*", serve).Put(".*", serve).Patch(".*", serve).Delete(".*", serve);
  impl_->server->set_keep_alive_timeout(1);
  // Binds to loopback only, on a port the system chooses; a failed bind gives a non-positive value
  // that the next check rejects.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  require(impl_->port > 0, "bind");
  // The thread uses the raw Impl pointer, which the destructor keeps alive until the thread is
  // joined.
  impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpsServer::~FakeHttpsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // stopping is set under the mutex before the notify, so a delayed answer checking it cannot
    // miss the wake-up.
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  // Delayed answers are woken before the stop, so they finish instead of waiting out their delay;
  // the join comes before impl_ is destroyed because serve() still uses it.
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeHttpsServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

std::uint16_t FakeHttpsServer::port() const { return static_cast<std::uint16_t>(impl_->port); }

std::string FakeHttpsServer::url(std::string_view path, std::string_view host) const {
  // An explicit host is used as given and need not be one of the certificate's names.
  return "https://" + std::string(host.empty() ? std::string_view(impl_->hosts.front()) : host) + std::string(path);
}

const std::filesystem::path& FakeHttpsServer::ca_file() const { return impl_->certificates->ca_file(); }

http::ClientOptions FakeHttpsServer::client_options() const {
  return impl_->certificates->client_options(impl_->hosts, port());
}

std::vector<FakeRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Answers a copy, so later requests do not change what the caller holds.
  return impl_->log;
}

}  // namespace yarno::testing
