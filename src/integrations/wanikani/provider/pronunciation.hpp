#pragma once
// The choice of the one pronunciation recording kept for a vocabulary subject, and the rule
// every recording URL meets (when it is chosen and again before it is fetched).

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::wanikani::provider {

// The hosts WaniKani serves recordings from.
inline constexpr std::string_view kWaniKaniFileHost = "files.wanikani.com";
inline constexpr std::string_view kWaniKaniAudioCdnHost = "cdn.wanikani.com";
inline constexpr std::size_t kMaxPronunciationUrlBytes = 2048;
inline constexpr std::size_t kMaxPronunciationAudios = 32;

struct PronunciationAudio {
  std::string url;
  std::string content_type;  // "audio/mpeg", "audio/ogg" or "audio/webm"

  friend bool operator==(const PronunciationAudio&, const PronunciationAudio&) = default;
};

// https, port 443, no user info, one of the two hosts, at most 2,048 bytes.
Status validate_pronunciation_url(std::string_view url);

// Prefers MPEG, then Ogg, then WebM; the first listed among equals. None when the value is
// not an array or holds no supported recording. Writes no diagnostic line.
Result<std::optional<PronunciationAudio>> preferred_pronunciation_audio(const Json* value);

}  // namespace yarno::integrations::wanikani::provider
