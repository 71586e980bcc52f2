#pragma once
// A plain HTTP/1.1 client over one kept-alive TCP connection to 127.0.0.1, for driving the
// account service byte by byte: several requests on one connection, raw malformed heads,
// and the benchmarks' request loops (libcurl would open a connection per request here).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yarno::testing {

struct LoopbackReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored), or "".
  std::string header(std::string_view name) const;
};

class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::uint16_t port);
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends one request (JSON body when given) and reads its answer; nothing when the
  // connection broke or the answer is not HTTP/1.1 with a length.
  std::optional<LoopbackReply> send(std::string_view method, std::string_view target,
                                    std::optional<std::string_view> body = std::nullopt,
                                    std::string_view bearer = {});
  // Writes bytes as they are and reads one answer.
  std::optional<LoopbackReply> send_raw(std::string_view bytes);
  // True when the server has closed the connection (reads end of stream within 2 s).
  bool closed_by_server();

 private:
  std::optional<LoopbackReply> read_reply();
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace yarno::testing
