/*
 * Implements the anime detail helpers: a guard that registers one in-flight request per kind and
 * media id in a shared set and removes it when destroyed; the reply record's JSON form; the
 * conversion from provider details and characters into that record; and a check that rejects a
 * character page naming one id twice. The set sits behind a lock that can report itself unusable.
 * In that case `acquire` fails, and the destructor leaves the set as it is.
 */
#include "integrations/anilist/commands/detail.hpp"

#include <utility>

namespace yarno::integrations::anilist::commands {

namespace {

// An empty optional becomes JSON null and a present one becomes its converted value, so every
// optional field keeps its key in the reply.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Result<AnimeDetailRequestGuard> AnimeDetailRequestGuard::acquire(std::shared_ptr<DetailRequests> requests,
                                                                std::string_view kind,
                                                                std::string_view provider_media_id) {
  // A missing set is treated like a key that is already held.
  if (requests == nullptr) return AppError::Busy;
  // Example: kind "series" and id "123" give the key "series:123". The id is used exactly as
  // received, so two spellings of one id get separate keys.
  std::string key = std::string(kind) + ":" + std::string(provider_media_id);
  {
    // The lock is held only inside this block and is released before the guard is built; a lock
    // failure is returned as `lock()` reports it.
    YARNO_TRY_ASSIGN(auto held, requests->lock());
    // `insert` reports false for a key already present, which means the same request is already in
    // flight.
    if (!held->insert(key).second) return AppError::Busy;
  }
  return AnimeDetailRequestGuard(std::move(requests), std::move(key));
}

// A moved-from shared_ptr is null, so the source guard's destructor erases nothing and the key is
// removed exactly once.
AnimeDetailRequestGuard::AnimeDetailRequestGuard(AnimeDetailRequestGuard&& other) noexcept
    : requests_(std::move(other.requests_)), key_(std::move(other.key_)) {}

AnimeDetailRequestGuard::~AnimeDetailRequestGuard() {
  // A moved-from guard has no set and owns no key.
  if (requests_ == nullptr) return;
  // An unusable set stays as it is: every later request is busy anyway.
  auto held = requests_->lock();
  if (held.ok()) (*held)->erase(key_);
}

Json AnimeSeriesDetailPresentation::to_json() const {
  Json characters_json = Json::array();
  for (const auto& character : characters) {
    Json entry = Json::object();
    entry["displayName"] = character.display_name;
    entry["providerRole"] = or_null(character.provider_role);
    characters_json.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["providerKey"] = "anilist";
  out["providerMediaId"] = provider_media_id;
  out["title"] = title;
  out["format"] = or_null(format);
  out["episodeCount"] = or_null(episode_count);
  out["coverImageUrl"] = or_null(cover_image_url);
  out["description"] = or_null(description);
  out["genres"] = genres;
  out["averageScore"] = or_null(average_score);
  out["seasonYear"] = or_null(season_year);
  out["durationMinutes"] = or_null(duration_minutes);
  out["status"] = or_null(status);
  out["characters"] = std::move(characters_json);
  return out;
}

AnimeSeriesDetailPresentation anime_series_detail_presentation(anime::MediaDetails details,
                                                               std::vector<anime::CharacterMetadata> characters) {
  AnimeSeriesDetailPresentation out;
  out.provider_media_id = std::move(details.provider_media_id);
  out.title = std::move(details.title.primary);
  // The format is stored as its display label, not as the raw enum value.
  out.format = anime::media_format_label(details.format);
  out.episode_count = details.episode_count;
  if (details.cover_image_url) out.cover_image_url = details.cover_image_url->text();
  out.description = std::move(details.description);
  out.genres = std::move(details.genres);
  out.average_score = details.average_score;
  out.season_year = details.season_year;
  out.duration_minutes = details.duration_minutes;
  out.status = std::move(details.status);
  // Characters keep their input order. The role is always converted to text, so `provider_role` is
  // set on every entry built here, even though the field is optional.
  for (auto& character : characters)
    out.characters.push_back({std::move(character.name), std::string(anime::character_role_text(character.role))});
  return out;
}

Status reject_repeated_characters(const std::vector<anime::CharacterMetadata>& characters) {
  // The set holds views into the input's ids, which stay valid for the whole call.
  std::set<std::string_view> seen;
  for (const auto& character : characters)
    if (!seen.insert(character.provider_character_id).second) return AppError::ProviderUnavailable;
  return {};
}

}  // namespace yarno::integrations::anilist::commands
