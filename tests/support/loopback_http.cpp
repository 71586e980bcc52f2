#include "support/loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace yarno::testing {

namespace {

// Folds only A–Z to lower case and compares every other byte as is, so non-ASCII names must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Linear scan that returns the first match, so any repeat of a header is never seen. A missing
// header and one present with an empty value both give "".
std::string LoopbackReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

LoopbackHttp::LoopbackHttp(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed and fd_ is set to -1, which connected() and send_raw test.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The result is ignored. With the option set, small requests go out at once instead of waiting
  // on earlier segments' acknowledgements.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LoopbackHttp::~LoopbackHttp() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<LoopbackReply> LoopbackHttp::send(std::string_view method, std::string_view target,
                                                std::optional<std::string_view> body, std::string_view bearer) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!bearer.empty()) request += "Authorization: Bearer " + std::string(bearer) + "\r\n";
  if (body) {
    // Content-Length counts bytes, not characters; for example, the body {} gives Content-Length:
    // 2. Without a body the head just ends with its blank line and carries no Content-Type.
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n\r\n";
    request += *body;
  } else {
    request += "\r\n";
  }
  return send_raw(request);
}

std::optional<LoopbackReply> LoopbackHttp::send_raw(std::string_view bytes) {
  if (fd_ < 0) return std::nullopt;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a connection the peer closed return an error instead of
    // raising SIGPIPE in the test process. The loop handles partial writes.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return read_reply();
}

std::optional<LoopbackReply> LoopbackHttp::read_reply() {
  auto fill = [&]() -> bool {
    pollfd p{fd_, POLLIN, 0};
    // Each fill waits at most 10 s. A timeout, a poll error, end of stream or a recv error all
    // make read_reply give nothing, while bytes already buffered stay in buffer_.
    if (::poll(&p, 1, 10'000) <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  std::string_view head(buffer_.data(), head_end);
  LoopbackReply reply;
  // Needs "HTTP/1.1 " followed by at least three more bytes. The status is read from bytes 9 to
  // 11, so "HTTP/1.1 204 No Content" gives 204; non-digits leave it at 0.
  if (!head.starts_with("HTTP/1.1 ") || head.size() < 12) return std::nullopt;
  std::from_chars(head.data() + 9, head.data() + 12, reply.status);
  std::size_t line_start = head.find("\r\n");
  // Each header line begins after a CRLF. The loop stops when no CRLF follows. Lines without a
  // colon are skipped, and only the value's leading spaces are trimmed.
  while (line_start != std::string_view::npos && line_start + 2 < head.size()) {
    std::size_t next = head.find("\r\n", line_start + 2);
    std::string_view line = head.substr(line_start + 2, next == std::string_view::npos ? std::string_view::npos
                                                                                       : next - line_start - 2);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    line_start = next;
  }
  // With no Content-Length, or one that does not parse, the length stays 0 and the body is taken
  // as empty.
  std::size_t length = 0;
  std::string declared = reply.header("Content-Length");
  if (!declared.empty()) std::from_chars(declared.data(), declared.data() + declared.size(), length);
  // For example, a head ending at offset 100 with Content-Length 5 needs 100 + 4 + 5 = 109
  // buffered bytes.
  const std::size_t total = head_end + 4 + length;
  while (buffer_.size() < total) {
    if (!fill()) return std::nullopt;
  }
  reply.body = buffer_.substr(head_end + 4, length);
  // Only this reply's bytes are erased; anything after them stays for the next read_reply.
  buffer_.erase(0, total);
  return reply;
}

// Peeks so no data is consumed. Silence for 2 s, arriving data or a recv error all count as still
// open; only a zero-byte read means the server closed.
bool LoopbackHttp::closed_by_server() {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return false;
  char byte;
  return ::recv(fd_, &byte, 1, MSG_PEEK) == 0;
}

}  // namespace yarno::testing
