/*
 * Runs a TLS server on a background thread that serves one connection at a time. The constructor
 * makes the certificates, the SSL_CTX and a listener on a kernel-chosen loopback port, then starts
 * the thread in run(). Each accepted connection is served to the end before the next accept. The
 * destructor sets stopping, and wait_readable polls in 50 ms slices so the thread notices it soon.
 * The thread holds a raw Impl pointer, which stays valid because the destructor joins before impl_
 * is freed.
 */
#include "support/raw_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/test_certificates.hpp"

namespace yarno::testing {

struct RawHttpsServer::Impl {
  std::vector<std::string> hosts;
  std::string answer;
  bool hold_open = false;
  std::unique_ptr<TestCertificates> certificates;
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;

  // Waits for the socket to be readable; false once the server stops.
  bool wait_readable(int fd) {
    // A poll error returns false at once, which ends run() or the current connection.
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, 50);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  void serve_one(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      // Reads only until the head's blank line, or up to about 64 KiB, and never looks at its
      // content; any request body is left unread.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        // SSL_pending covers decrypted bytes OpenSSL already holds, which the socket no longer
        // shows as readable.
        if (!wait_readable(fd) && SSL_pending(ssl) == 0) break;
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      // The same answer goes out for every request, whatever was read, and the write result is
      // ignored.
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      // Drains and discards input until the client closes, a read fails, or the server stops, so
      // the client sees a header block and then silence.
      if (hold_open)
        while (wait_readable(fd) && SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(fd);
  }

  void run() {
    while (wait_readable(listener)) {
      // A failed accept is skipped and the loop waits again.
      int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) serve_one(fd);
    }
  }
};

RawHttpsServer::RawHttpsServer(std::string answer, bool hold_open, std::vector<std::string> host_names)
    : impl_(std::make_unique<Impl>()) {
  impl_->hosts = std::move(host_names);
  impl_->answer = std::move(answer);
  impl_->hold_open = hold_open;
  // The certificates are made before the context that uses them and are owned by Impl, so they
  // outlive the SSL_CTX.
  impl_->certificates = std::make_unique<TestCertificates>(impl_->hosts);
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  if (!impl_->ctx || SSL_CTX_use_certificate(impl_->ctx, impl_->certificates->server_certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(impl_->ctx, impl_->certificates->server_key()) != 1)
    throw std::runtime_error("raw HTTPS server: TLS set-up");

  impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero so the kernel picks a free one; getsockname reads it back below.
  socklen_t length = sizeof address;
  if (impl_->listener < 0 || bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(impl_->listener, 8) != 0 ||
      getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("raw HTTPS server: listen");
  impl_->port = ntohs(address.sin_port);
  // The thread starts last, once every field it reads is set.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

RawHttpsServer::~RawHttpsServer() {
  // Joining waits for the connection being served; the hold_open drain also checks stopping, so it
  // ends within one poll slice.
  impl_->stopping = true;
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->listener >= 0) close(impl_->listener);
  SSL_CTX_free(impl_->ctx);
}

std::string RawHttpsServer::url(std::string_view path) const {
  // No port goes in the URL: client_options routes each host's port 443 to the listener.
  return "https://" + impl_->hosts.front() + std::string(path);
}

http::ClientOptions RawHttpsServer::client_options() const {
  return impl_->certificates->client_options(impl_->hosts, impl_->port);
}

}  // namespace yarno::testing
