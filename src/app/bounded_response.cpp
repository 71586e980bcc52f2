/*
 * Gathers the body's data frames into one string, skipping trailers, and never holds more than the
 * limit.
 */
#include "app/bounded_response.hpp"

namespace yarno::app {

std::optional<std::string> bounded_response_bytes(ResponseBody& body, std::size_t limit) {
  if (auto declared = body.content_length(); declared && *declared > limit) return std::nullopt;
  std::string bytes;
  while (true) {
    std::optional<ResponseBody::Frame> frame;
    if (!body.next_frame(frame)) return std::nullopt;
    if (!frame) return bytes;
    if (frame->trailers) continue;
    // bytes never exceeds limit, so this subtraction cannot wrap: with limit 10 and 7 bytes held,
    // a 4-byte frame fails.
    if (frame->data.size() > limit - bytes.size()) return std::nullopt;
    bytes += frame->data;
  }
}

}  // namespace yarno::app
