#pragma once
// The HTTP client every outside service talks through. Services hold a `Client` so that
// tests can hand them a fake; `make_client` builds the real one over libcurl.
//
// The real client checks certificates against the system trust store, takes proxies from
// the usual environment variables (https_proxy, no_proxy, ...), stops every request at a
// total timeout, follows no redirect unless asked (a 3xx answer is returned as it is), and
// reads each body under the request's byte limit before holding it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  // Sent as is when present (POST, PUT, PATCH).
  std::optional<std::string> body;
  // The most body bytes the caller will hold; a longer answer body is given up.
  std::size_t max_body_bytes = 1024 * 1024;
};

struct Response;

struct Response {
  long status = 0;
  // The headers of the final answer, names as the server wrote them.
  std::vector<Header> headers;
  // The body, or nothing when it was given up (declared or grown past the request's
  // limit, or it broke off while being read). An empty body is an empty string.
  std::optional<std::string> body;
  // Why the body is missing: it passed the request's limit (declared or read), or it
  // broke off (a read error or the total timeout) before its end.
  enum class BodyLoss { None, TooLong, BrokenOff };
  BodyLoss body_loss = BodyLoss::None;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Streams a body instead of holding it: called once per received chunk, in order, with the
// final answer's status and headers already in `head`. Returning false stops the transfer
// (the body then counts as broken off). The request's byte limit still applies, declared
// or streamed; a streamed answer's `body` is an empty string.
using BodySink = std::function<bool(std::string_view chunk, const Response& head)>;

struct Error {
  enum Kind {
    InvalidRequest,  // not an absolute http(s) URL, not https (nor loopback http) on an https-only client, or a
                     // header that would break the request
    Timeout,         // the total timeout passed before the answer arrived
    Connect,         // name resolution or connection failed
    Tls,             // the TLS handshake or the certificate check failed
    Transport,       // anything else before the answer arrived
  };
  Kind kind;
  std::string detail;  // for diagnostics only
};

// Sends `host:port` to 127.0.0.1:`port` while keeping the URL, the Host header and the
// certificate's host check as they are.
struct LocalRoute {
  std::string host;
  std::uint16_t port = 443;  // the port in the URL
  std::uint16_t local_port = 0;
};

struct ClientOptions {
  std::chrono::milliseconds total_timeout{30'000};
  std::chrono::milliseconds connect_timeout{10'000};
  // 0: a redirect answer is returned as it is.
  unsigned max_redirects = 0;
  // Refuses every URL (and redirect target) that is not https, except plain http to this
  // machine's loopback interface (127.0.0.1, [::1], localhost), which never leaves it.
  bool https_only = true;
  // Empty: no User-Agent header is sent.
  std::string user_agent = "Yarno";
  // Set: a transfer that moves no byte for this long stops (a stall limit for long
  // downloads, usually with a generous total timeout).
  std::optional<std::chrono::milliseconds> stall_timeout;

  // Test seam: one more trusted CA (PEM) beside the system store, and routes of
  // host names to 127.0.0.1. With routes set, no proxy is used.
  std::optional<std::filesystem::path> extra_ca_file;
  std::vector<LocalRoute> local_routes;
};

class Client {
 public:
  virtual ~Client() = default;
  // Blocking; call it from the blocking pool.
  virtual Result<Response, Error> send(const Request& request) = 0;
  // Blocking, like `send`, but hands the body to `sink` as it arrives. The default holds the
  // body and then passes it as one chunk (for fakes).
  virtual Result<Response, Error> stream(const Request& request, const BodySink& sink) {
    auto response = send(request);
    if (response.ok() && response->body && !response->body->empty() && !sink(*response->body, *response)) {
      response->body.reset();
      response->body_loss = Response::BodyLoss::BrokenOff;
    }
    if (response.ok() && response->body) response->body->clear();
    return response;
  }
};

// Fails when the options cannot be used (the extra CA file cannot be read).
Result<std::shared_ptr<Client>, Error> make_client(ClientOptions options);

}  // namespace yarno::http
