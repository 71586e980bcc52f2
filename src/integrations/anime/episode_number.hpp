#pragma once
// The canonical episode number text: digits without a leading zero (a lone "0" is allowed),
// optionally a point and a fraction that does not end in zero; 1 to 16 bytes.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::anime {

class ProgressEpisodeNumber {
 public:
  // The trimmed text when it is canonical, otherwise AppError::InvalidImport.
  static Result<ProgressEpisodeNumber> create(std::string_view text);

  const std::string& text() const { return text_; }
  friend bool operator==(const ProgressEpisodeNumber&, const ProgressEpisodeNumber&) = default;

 private:
  explicit ProgressEpisodeNumber(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace yarno::integrations::anime
