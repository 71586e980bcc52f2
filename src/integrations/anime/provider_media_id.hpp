#pragma once
// A provider's media id, held as checked text: 1 to 128 printable ASCII bytes.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::anime {

class ProviderMediaId {
 public:
  // ProviderUnavailable for an empty text, one over 128 bytes, or a byte outside 0x20..0x7E.
  static Result<ProviderMediaId> create(std::string_view text);

  const std::string& text() const { return text_; }
  friend bool operator==(const ProviderMediaId&, const ProviderMediaId&) = default;

 private:
  explicit ProviderMediaId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace yarno::integrations::anime
