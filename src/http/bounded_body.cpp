/*
 * Buffers a response body while keeping it within limit_. Once give_up runs, bytes_ is released
 * and every later call refuses.
 */
#include "http/bounded_body.hpp"

namespace yarno::http {

bool BoundedBody::declare_length(std::uint64_t length) {
  if (given_up_) return false;
  if (length > limit_) {
    exceeded_ = true;
    give_up();
    return false;
  }
  bytes_.reserve(static_cast<std::size_t>(length));
  return true;
}

bool BoundedBody::append(std::string_view frame) {
  if (given_up_) return false;
  // This is compared as remaining room, which cannot overflow because bytes_.size() never exceeds
  // limit_.
  if (frame.size() > limit_ - bytes_.size()) {
    exceeded_ = true;
    give_up();
    return false;
  }
  bytes_.append(frame);
  return true;
}

void BoundedBody::give_up() {
  given_up_ = true;
  // Swapping with an empty string frees the capacity, which clear() would keep.
  std::string().swap(bytes_);
}

std::optional<std::string> BoundedBody::take() && {
  if (given_up_) return std::nullopt;
  return std::move(bytes_);
}

}  // namespace yarno::http
