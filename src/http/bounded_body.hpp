#pragma once
// Reads a response body under a byte limit before any of it is held: a declared length
// over the limit is refused before the first byte, and a body without one is refused as
// soon as its total passes the limit. Memory never exceeds the limit plus one frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yarno::http {

class BoundedBody {
 public:
  explicit BoundedBody(std::size_t limit) : limit_(limit) {}

  // The declared Content-Length of the response, when it has one. False (and the body is
  // given up) when it is larger than the limit.
  bool declare_length(std::uint64_t length);
  // Appends one data frame. False (and the body is given up) once the total would pass
  // the limit.
  bool append(std::string_view frame);
  // Gives up the body: what was read is released.
  void give_up();

  bool given_up() const noexcept { return given_up_; }
  // True when the body was given up for passing the limit (declared or read).
  bool exceeded() const noexcept { return exceeded_; }
  // The bytes read, or nothing when the body was given up. An empty body is empty bytes.
  std::optional<std::string> take() &&;

 private:
  std::size_t limit_;
  std::string bytes_;
  bool given_up_ = false;
  bool exceeded_ = false;
};

}  // namespace yarno::http
