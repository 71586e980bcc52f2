#pragma once
// Reads an HTTP response body into memory without ever holding more than a byte limit.

#include <cstdint>
#include <optional>
#include <string>

namespace yarno::app {

// A response body as the HTTP client delivers it: an optional declared length and a
// sequence of frames (data or trailers).
class ResponseBody {
 public:
  struct Frame {
    bool trailers = false;
    std::string data;
  };
  virtual ~ResponseBody() = default;
  virtual std::optional<std::uint64_t> content_length() const = 0;
  // The next frame; nothing at the end of the body; false when reading failed.
  virtual bool next_frame(std::optional<Frame>& frame) = 0;
};

// The body's bytes, or nothing when the declared length is over `limit`, when the bytes
// received would pass it, or when reading fails. An empty body gives an empty string.
std::optional<std::string> bounded_response_bytes(ResponseBody& body, std::size_t limit);

}  // namespace yarno::app
