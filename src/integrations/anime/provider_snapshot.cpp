/*
 * Builds a stored snapshot of provider media, either from a title and fields or from full details,
 * writes it as compact JSON, and reads it back. Reading is all or nothing: any wrong type makes
 * from_json give none. Unknown keys are ignored, and missing keys keep their defaults.
 * summary_from_json builds on from_json and turns every failure into an empty summary. It keeps
 * only an episode count in range and a cover URL that the given check accepts.
 */
#include "integrations/anime/provider_snapshot.hpp"

#include <exception>

#include "core/json.hpp"

namespace yarno::integrations::anime {

namespace {

// Absent values are written as JSON null, so the key is still present.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json optional_number(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(nullptr); }

// A text or null; anything else is a wrong type.
bool read_optional_text(const Json& value, std::optional<std::string>& out) {
  // Null clears the field, so a null in stored JSON reads back as absent.
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read_optional_u32(const Json& value, std::optional<std::uint32_t>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  auto number = json::as_u32(value);
  if (!number.ok()) return false;
  out = *number;
  return true;
}

bool read_title(const Json& value, ProviderMediaSnapshotTitle& out) {
  if (!value.is_object()) return false;
  // Keys other than the four titles are ignored, and a key that is not present leaves its field as
  // it was.
  for (const auto& [key, item] : value.items()) {
    bool ok = true;
    if (key == "primary") ok = read_optional_text(item, out.primary);
    else if (key == "romaji") ok = read_optional_text(item, out.romaji);
    else if (key == "english") ok = read_optional_text(item, out.english);
    else if (key == "native") ok = read_optional_text(item, out.native);
    if (!ok) return false;
  }
  return true;
}

bool read_genres(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  // The list is cleared first so that only the stored list remains. A non-text item stops the
  // read, and from_json then discards the whole snapshot.
  out.clear();
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

// These are display labels, not the wire codes: TV_SHORT becomes "TV short". none gives no label,
// so the snapshot's format is absent.
std::optional<std::string> media_format_label(MediaFormat format) {
  switch (format) {
    case MediaFormat::tv: return "TV";
    case MediaFormat::tv_short: return "TV short";
    case MediaFormat::movie: return "Movie";
    case MediaFormat::special: return "Special";
    case MediaFormat::ova: return "OVA";
    case MediaFormat::ona: return "ONA";
    case MediaFormat::music: return "Music";
    case MediaFormat::none: break;
  }
  return std::nullopt;
}

ProviderMediaSnapshotTitle ProviderMediaSnapshotTitle::from_media_title(const MediaTitle& title) {
  return {title.primary, title.romaji, title.english, title.native};
}

ProviderMediaSnapshot ProviderMediaSnapshot::from_media_fields(const MediaTitle& title, MediaFormat format,
                                                               std::optional<std::uint32_t> episode_count,
                                                               const std::optional<CoverImageUrl>& cover_image_url) {
  ProviderMediaSnapshot snapshot;
  snapshot.title = ProviderMediaSnapshotTitle::from_media_title(title);
  snapshot.format = media_format_label(format);
  snapshot.episodes = episode_count;
  // Only the URL text is kept. A snapshot made from search fields has no description, genres or
  // other detail fields.
  if (cover_image_url) snapshot.cover_image_url = cover_image_url->text();
  return snapshot;
}

ProviderMediaSnapshot ProviderMediaSnapshot::from_media_details(const MediaDetails& details) {
  ProviderMediaSnapshot snapshot =
      from_media_fields(details.title, details.format, details.episode_count, details.cover_image_url);
  snapshot.description = details.description;
  snapshot.genres = details.genres;
  snapshot.average_score = details.average_score;
  snapshot.season_year = details.season_year;
  snapshot.duration_minutes = details.duration_minutes;
  snapshot.status = details.status;
  return snapshot;
}

Result<std::string> ProviderMediaSnapshot::to_json() const {
  Json out = Json::object();
  Json title_object = Json::object();
  title_object["primary"] = optional_text(title.primary);
  title_object["romaji"] = optional_text(title.romaji);
  title_object["english"] = optional_text(title.english);
  title_object["native"] = optional_text(title.native);
  out["title"] = std::move(title_object);
  // The title, format, episodes and cover keys are always written, as null when absent. The detail
  // keys below appear only when set. An empty genre list is left out, and from_json reads it back
  // as empty.
  out["format"] = optional_text(format);
  out["episodes"] = optional_number(episodes);
  out["coverImageUrl"] = optional_text(cover_image_url);
  if (description) out["description"] = *description;
  if (!genres.empty()) out["genres"] = genres;
  if (average_score) out["averageScore"] = *average_score;
  if (season_year) out["seasonYear"] = *season_year;
  if (duration_minutes) out["durationMinutes"] = *duration_minutes;
  if (status) out["status"] = *status;
  // An indent of -1 writes compact JSON with no line breaks. The strict handler throws on text
  // that is not UTF-8, and that exception becomes ProviderUnavailable instead of escaping.
  try {
    // Strict: text that is not UTF-8 fails instead of being silently replaced.
    return out.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    return AppError::ProviderUnavailable;
  }
}

std::optional<ProviderMediaSnapshot> ProviderMediaSnapshot::from_json(std::string_view text) {
  // The store holds at most 32,768 bytes; anything longer cannot be a stored snapshot.
  if (text.size() > kMaxSnapshotBytes) return std::nullopt;
  // Only an object is a snapshot; an array or a scalar at the top level gives none.
  auto parsed = json::parse_strict(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  ProviderMediaSnapshot snapshot;
  for (const auto& [key, value] : parsed->items()) {
    bool ok = true;
    if (key == "title") ok = read_title(value, snapshot.title);
    else if (key == "format") ok = read_optional_text(value, snapshot.format);
    else if (key == "episodes") ok = read_optional_u32(value, snapshot.episodes);
    else if (key == "coverImageUrl") ok = read_optional_text(value, snapshot.cover_image_url);
    else if (key == "description") ok = read_optional_text(value, snapshot.description);
    else if (key == "genres") ok = read_genres(value, snapshot.genres);
    else if (key == "averageScore") ok = read_optional_u32(value, snapshot.average_score);
    else if (key == "seasonYear") ok = read_optional_u32(value, snapshot.season_year);
    else if (key == "durationMinutes") ok = read_optional_u32(value, snapshot.duration_minutes);
    else if (key == "status") ok = read_optional_text(value, snapshot.status);
    if (!ok) return std::nullopt;
  }
  return snapshot;
}

ProviderMediaSnapshotSummary ProviderMediaSnapshot::summary_from_json(const std::optional<std::string>& text,
                                                                      const CoverImageCheck& cover_check) {
  ProviderMediaSnapshotSummary summary;
  // Missing text, text that is too long or unparsable, and a wrong type all give the empty
  // summary; nothing here fails.
  if (!text) return summary;
  auto snapshot = from_json(*text);
  if (!snapshot) return summary;
  summary.format = snapshot->format;
  // Out-of-range counts are dropped, not clamped: 0 and 100001 give no count, while 12 is kept.
  if (snapshot->episodes && *snapshot->episodes >= 1 && *snapshot->episodes <= 100000)
    summary.episode_count = snapshot->episodes;
  // Without a check the cover is never kept. With one, the URL survives only if the check returns
  // true.
  if (cover_check && snapshot->cover_image_url && cover_check(*snapshot->cover_image_url))
    summary.cover_image_url = snapshot->cover_image_url;
  return summary;
}

}  // namespace yarno::integrations::anime
