#pragma once
// The text sent to the AniList search: a clean title, never a raw release file name.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::anime {

// True when the text still carries release-name debris: brackets, resolution or codec
// words, or an 8-digit hexadecimal checksum.
bool looks_like_raw_release_stem(std::string_view text);

class MediaSearchQuery {
 public:
  // The trimmed text (1 to 100 characters, no control character, no slash or backslash,
  // no media or subtitle extension, not a raw release name), otherwise InvalidImport.
  static Result<MediaSearchQuery> create(std::string_view text);

  const std::string& text() const { return text_; }
  friend bool operator==(const MediaSearchQuery&, const MediaSearchQuery&) = default;

 private:
  explicit MediaSearchQuery(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace yarno::integrations::anime
