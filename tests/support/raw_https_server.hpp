#pragma once
// An HTTPS server on 127.0.0.1 that answers every request with fixed bytes, for answers a
// regular server library will not write: chunked bodies with trailer fields, bodies cut
// short, or a header block followed by silence. Uses the same throwaway CA as
// FakeHttpsServer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.hpp"

namespace yarno::testing {

class RawHttpsServer {
 public:
  // After reading a request's head, writes `answer` as is; then closes the connection, or
  // with `hold_open` waits until the client closes it.
  explicit RawHttpsServer(std::string answer, bool hold_open = false,
                          std::vector<std::string> host_names = {"api.example.test"});
  ~RawHttpsServer();
  RawHttpsServer(const RawHttpsServer&) = delete;
  RawHttpsServer& operator=(const RawHttpsServer&) = delete;

  std::string url(std::string_view path) const;
  http::ClientOptions client_options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace yarno::testing
