#pragma once
// A fake HTTPS server on 127.0.0.1 for the tests of outside services. It makes a throwaway
// CA and a certificate for the host names it plays, so the client under test keeps its
// https URLs, its certificate checks and its host rules: `client_options()` trusts the CA
// and routes those host names to the server's port.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/client.hpp"

namespace yarno::testing {

struct FakeRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent, with the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored), or "".
  std::string header(std::string_view name) const;
};

struct FakeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "application/json";
  std::string body;
  // Sends the body without a length, in chunks of this many bytes (0: with a length).
  std::size_t chunk_size = 0;
  // Waits this long before answering (ends early when the server stops).
  std::chrono::milliseconds delay{0};
};

class FakeHttpsServer {
 public:
  using Handler = std::function<FakeResponse(const FakeRequest&)>;

  explicit FakeHttpsServer(std::vector<std::string> host_names = {"api.example.test"});
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  // Answers `method` on the exact `path`; other requests get 404.
  void on(std::string method, std::string path, Handler handler);

  std::uint16_t port() const;
  // "https://" + host + path; the host defaults to the first name.
  std::string url(std::string_view path, std::string_view host = {}) const;
  const std::filesystem::path& ca_file() const;
  // Trusts the test CA and routes every host name to this server.
  http::ClientOptions client_options() const;
  // Every request received so far, in order.
  std::vector<FakeRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace yarno::testing
