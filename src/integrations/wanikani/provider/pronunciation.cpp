/*
 * Chooses the one pronunciation recording of a subject and checks recording URLs.
 * preferred_pronunciation_audio ranks each entry by content type and validates the URL of every
 * supported entry, not only the winner's. One bad supported URL therefore refuses the subject even
 * when a better entry exists.
 */
#include "integrations/wanikani/provider/pronunciation.hpp"

#include "http/url.hpp"
#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

// A lower rank is preferred; −1 marks an unsupported type.
int rank_of(std::string_view content_type) {
  if (content_type == "audio/mpeg") return 0;
  if (content_type == "audio/ogg") return 1;
  if (content_type == "audio/webm") return 2;
  return -1;
}

}  // namespace

Status validate_pronunciation_url(std::string_view url) {
  // The length is checked before the URL is parsed.
  if (url.size() > kMaxPronunciationUrlBytes) return AppError::ProviderUnavailable;
  auto parts = http::parse_url(url);
  if (!parts || parts->scheme != "https" || parts->port != 443 || !parts->user.empty() || parts->password)
    return AppError::ProviderUnavailable;
  if (parts->host != kWaniKaniFileHost && parts->host != kWaniKaniAudioCdnHost) return AppError::ProviderUnavailable;
  return {};
}

Result<std::optional<PronunciationAudio>> preferred_pronunciation_audio(const Json* value) {
  // Absent, null or any non-array gives none rather than a refusal. Over 32 entries is refused
  // before any entry is read.
  if (!value || !value->is_array()) return std::optional<PronunciationAudio>{};
  if (value->size() > kMaxPronunciationAudios) return AppError::ProviderUnavailable;
  std::optional<PronunciationAudio> best;
  // Starting above every supported rank lets the first supported entry win. With ogg, mpeg, mpeg,
  // ogg wins first, then the first mpeg replaces it, and the second mpeg is not lower, so it is
  // ignored.
  int best_rank = 3;
  for (const auto& entry : *value) {
    const Json* content_type = member(entry, "content_type");
    if (!content_type || !content_type->is_string()) return AppError::ProviderUnavailable;
    const auto& type = content_type->get_ref<const std::string&>();
    int rank = rank_of(type);
    if (rank < 0) continue;  // an unsupported recording; its URL is not read
    const Json* url = member(entry, "url");
    if (!url || !url->is_string()) return AppError::ProviderUnavailable;
    YARNO_TRY(validate_pronunciation_url(url->get_ref<const std::string&>()));
    // Every supported entry is checked; the first of the best rank wins.
    if (rank < best_rank) {
      best_rank = rank;
      best = PronunciationAudio{url->get<std::string>(), type};
    }
  }
  return best;
}

}  // namespace yarno::integrations::wanikani::provider
